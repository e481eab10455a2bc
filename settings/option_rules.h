// Decisions of the Profile page's option rules, on choice item numbers and the output type the scanner
// last reported. The frame reads its choices, asks here, and shows, hides or enables the controls.
#pragma once

#include <string>

// Item numbers of the Profile page's choices that the rules and the configuration document look at.
namespace option_items {
constexpr int kImageOutput = 0;   // m_pdOutputFormat: images
constexpr int kPdfOutput = 1;     // m_pdOutputFormat: single-page colour PDF
constexpr int kColorBW = 3;       // m_pdColor: the only colour mode of PDF output
constexpr int kNoSkip = 0;        // m_pdBlankPage: PDF output skips no blank page
constexpr int kNone = 0;          // m_pdBS, m_pdFB, m_pdBalMode: what PDF output resets advanced to
constexpr int kAdvanced = 2;      // m_pdBS, m_pdFB, m_pdBalMode: the mode with an aggressiveness slider
constexpr int kManual = 3;        // m_pdBalMode: the mode with the red, blue and green sliders
constexpr int kPredominant = 6;   // m_pdCDO
constexpr int kMultiple = 7;      // m_pdCDO
constexpr int kThresholding = 0;  // m_pdBinMode: the mode with a contrast slider
}  // namespace option_items

// Any output format item but the PDF one counts as image output, no selection included.
bool isPdfOutput(int outputFormatItem);

// An advanced mode is refused while PDF output is chosen.
bool advancedModeRefused(int item, bool pdfOutput);

// The colour drop-out items that have an aggressiveness.
bool dropOutHasAggressiveness(int item);

enum class ButtonChange
{
    keep,
    enable,
    disable
};

// Delete One Image follows the output type only while a session is open and where the page's choice and
// the type the scanner last reported ("Images", "PDF", or empty before any read) agree.
ButtonChange deleteOneImageChange(bool sessionOpen, bool pdfChosen, const std::string& reportedType);

// The output format item a declined change goes back to.
int outputFormatPutBack(int shownItem);
