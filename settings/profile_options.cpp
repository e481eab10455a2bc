/*
 * Holds the table that ties each Profile control to its ProfileValues field, its kind of control,
 * the configuration key it travels under and, for choices, the wire value of each item. Item lists
 * are in choice-item order, matching option_items: OutputFormat item 1, kPdfOutput, is
 * "SinglePageColorPDFPlus2TIFs", and ColorBalanceMode item 3, kManual, is "Manual". Some slider
 * rows also name a choice field and one item of it: the red, blue and green balance sliders name
 * colorBalanceMode and kManual.
 */
#include "settings/profile_options.h"

#include "settings/option_rules.h"

using namespace option_items;
using V = ProfileValues;

// The size is fixed by kProfileOptionCount. A brace list with fewer rows would value-initialise
// the rest, and one with more rows does not compile, so the count must change along with the rows.
const std::array<ProfileOption, kProfileOptionCount>& profileOptions()
{
    // Each row reads: control name, field, kind, configuration key, item values, and then for some
    // sliders the governing choice field and item. Items may be numbers as well as strings, so DPI
    // item 0 sends 300 and item 1 sends 200.
    constexpr OptionControl choice = OptionControl::choice;
    constexpr OptionControl slider = OptionControl::slider;
    // Built on first use, so that a caller during static initialisation still finds it.
    static const std::array<ProfileOption, kProfileOptionCount> options = {{
        {"Color", &V::color, choice, "ColorMode", {"Color", "Gray", "BW", "Color_BW"}},
        {"DPI", &V::dpi, choice, "DPI", {300, 200}},
        {"ScanningSide", &V::scanningSide, choice, "ScanSide", {"Duplex", "Simplex"}},
        // The one raw index on the wire: whatever the choice shows, none (-1) included.
        {"SkillBlankPage", &V::skipBlankPage, choice, "SkipBlankPages", {}},
        {"OutputFormat", &V::outputFormat, choice, "OutputType", {"Images", "SinglePageColorPDFPlus2TIFs"}},
        {"ColorAutoBrightness", &V::colorAutoBrightness, choice, "ColorAutoBrightnessMode", {"None", "Automatic"}},
        {"BinarizationMode", &V::binarizationMode, choice, "BinarizationMode", {"iThresholding", "None"}},
        {"BackgroundSmoothing",
         &V::backgroundSmoothing,
         choice,
         "BackgroundSmoothingMode",
         {"None", "Automatic", "AutomaticAdvanced"}},
        {"ForegroundBoldness",
         &V::foregroundBoldness,
         choice,
         "ForegroundBoldnessMode",
         {"None", "Automatic", "AutomaticAdvanced"}},
        {"ColorDropOut",
         &V::colorDropOut,
         choice,
         "ColorDropOut",
         {"None", "Red", "Green", "Blue", "Orange", "OrangeAndRed", "Predominant", "Multiple"}},
        {"ColorBalanceMode",
         &V::colorBalanceMode,
         choice,
         "ColorBalanceMode",
         {"None", "Automatic", "AutomaticAdvanced", "Manual"}},
        {"SLBackgroundSmoothing",
         &V::slBackgroundSmoothing,
         slider,
         "BackgroundSmoothingAggressiveness",
         {},
         &V::backgroundSmoothing,
         kAdvanced},
        {"SLForegroundBoldness",
         &V::slForegroundBoldness,
         slider,
         "ForegroundBoldnessAggressiveness",
         {},
         &V::foregroundBoldness,
         kAdvanced},
        // The drop-out strength travels whatever the colour, even when its slider is hidden.
        {"SLColorDropOut", &V::slColorDropOut, slider, "ColorDropOutAggressiveness", {}},
        {"SLBalAgress", &V::slBalAgress, slider, "ColorBalanceAggressiveness", {}, &V::colorBalanceMode, kAdvanced},
        {"SLBalRed", &V::slBalRed, slider, "ColorBalanceRed", {}, &V::colorBalanceMode, kManual},
        {"SLBalBlue", &V::slBalBlue, slider, "ColorBalanceBlue", {}, &V::colorBalanceMode, kManual},
        {"SLBalGreen", &V::slBalGreen, slider, "ColorBalanceGreen", {}, &V::colorBalanceMode, kManual},
        {"BinarizationContrast",
         &V::binarizationContrast,
         slider,
         "BinarizationContrast",
         {},
         &V::binarizationMode,
         kThresholding},
    }};
    // The same array is returned by reference on every call.
    return options;
}
