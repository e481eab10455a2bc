/*
 * Pure decisions on the option_items choice numbers, which the frame asks before it sets its
 * Profile controls.
 */
#include "settings/option_rules.h"

using namespace option_items;

bool isPdfOutput(int outputFormatItem) { return outputFormatItem == kPdfOutput; }

bool advancedModeRefused(int item, bool pdfOutput) { return item == kAdvanced && pdfOutput; }

bool dropOutHasAggressiveness(int item) { return item == kPredominant || item == kMultiple; }

ButtonChange deleteOneImageChange(bool sessionOpen, bool pdfChosen, const std::string& reportedType)
{
    if (!sessionOpen)
        return ButtonChange::keep;
    // A reported type that is empty or does not match the choice keeps the button as it is.
    if (pdfChosen && reportedType == "PDF")
        return ButtonChange::disable;
    if (!pdfChosen && reportedType == "Images")
        return ButtonChange::enable;
    return ButtonChange::keep;
}

// When images are shown, PDF is put back; any other item, no selection included, puts back images,
// so 1 gives 0.
int outputFormatPutBack(int shownItem) { return shownItem == kImageOutput ? kPdfOutput : kImageOutput; }
