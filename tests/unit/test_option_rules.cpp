/*
 * Checks the option rules as tables of input and expected result. The tables cover when the
 * delete-one-image button changes, which list items mean PDF output, which carry an aggressiveness
 * or refuse an advanced mode, and which format a declined change goes back to. Button changes are
 * compared by name so that a failure prints a readable value.
 */
#include <string>

#include <gtest/gtest.h>

#include "settings/option_rules.h"

namespace {

struct DeleteOneCase
{
    bool sessionOpen;
    bool pdfChosen;
    const char* reported;
    ButtonChange expected;
};

const char* nameOf(ButtonChange c)
{
    switch (c) {
    case ButtonChange::keep:
        return "keep";
    case ButtonChange::enable:
        return "enable";
    case ButtonChange::disable:
        return "disable";
    }
    // Reached only for a value outside the three cases, so the failure message still has something
    // to print.
    return "?";
}

}  // namespace

TEST(OptionRules, DeleteOneImageFollowsOnlyWhereChoiceAndScannerAgree)
{
    // Only two rows change the button: an open session where the chosen format and the reported
    // one agree. The report must match exactly, so "images" keeps it as it is.
    const DeleteOneCase cases[] = {
        {false, false, "Images", ButtonChange::keep}, {false, true, "PDF", ButtonChange::keep},
        {false, false, "PDF", ButtonChange::keep},    {false, true, "Images", ButtonChange::keep},
        {false, false, "", ButtonChange::keep},       {true, false, "Images", ButtonChange::enable},
        {true, true, "PDF", ButtonChange::disable},   {true, false, "PDF", ButtonChange::keep},
        {true, true, "Images", ButtonChange::keep},   {true, false, "", ButtonChange::keep},
        {true, true, "", ButtonChange::keep},         {true, false, "images", ButtonChange::keep},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(nameOf(deleteOneImageChange(c.sessionOpen, c.pdfChosen, c.reported)), nameOf(c.expected))
            << "session " << c.sessionOpen << ", PDF chosen " << c.pdfChosen << ", reported \"" << c.reported << "\"";
}

TEST(OptionRules, ItemsThatMatter)
{
    // Output format: only item 1 is PDF; no selection counts as images.
    for (int item : {-1, 0, 2})
        EXPECT_FALSE(isPdfOutput(item)) << item;
    EXPECT_TRUE(isPdfOutput(1));

    // Drop-out: only "Predominant" and "Multiple" have an aggressiveness.
    for (int item = -1; item <= 8; ++item)
        EXPECT_EQ(dropOutHasAggressiveness(item), item == 6 || item == 7) << item;

    // Advanced modes: refused only with PDF output.
    for (int item = -1; item <= 3; ++item) {
        EXPECT_FALSE(advancedModeRefused(item, false)) << item;
        EXPECT_EQ(advancedModeRefused(item, true), item == 2) << item;
    }
}

TEST(OptionRules, DeclinedFormatChangeGoesBackToTheOtherFormat)
{
    // With two formats, a declined change swaps 0 and 1.
    EXPECT_EQ(outputFormatPutBack(0), 1);
    EXPECT_EQ(outputFormatPutBack(1), 0);
}
