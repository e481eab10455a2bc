/*
 * Binds each profile option to its global and to its control on the Profile page, then moves a
 * whole ProfileValues between the globals, the page and a value struct. profileOptionBindings
 * builds the table once, and the four converters walk it row by row, reaching the field through
 * its member pointer. The row itself decides which control is read or set.
 */
#include "settings/profile_options_frame.h"

#include <algorithm>

#include "app/globals.h"
#include "forms/choice_select.h"

const std::array<ProfileOptionBinding, kProfileOptionCount>& profileOptionBindings()
{
    using V = ProfileValues;
    using F = GUIFrame;
    // Built on the first call and returned by reference after that. Each row sets exactly one of
    // choice or slider: the first eleven rows are choices and the last eight are sliders. The
    // converters pick the control by testing choice alone.
    static const std::array<ProfileOptionBinding, kProfileOptionCount> bindings = {{
        {&V::color, &g_color, &F::m_pdColor, nullptr},
        {&V::dpi, &g_dpi, &F::m_pdDPI, nullptr},
        {&V::scanningSide, &g_scanning_side, &F::m_pdSide, nullptr},
        {&V::skipBlankPage, &g_skillblankpage, &F::m_pdBlankPage, nullptr},
        {&V::outputFormat, &g_outputformat, &F::m_pdOutputFormat, nullptr},
        {&V::colorAutoBrightness, &g_colorautobrightness, &F::m_pdAutoBright, nullptr},
        {&V::binarizationMode, &g_binarizationmode, &F::m_pdBinMode, nullptr},
        {&V::backgroundSmoothing, &g_backgroundsmoothing, &F::m_pdBS, nullptr},
        {&V::foregroundBoldness, &g_foregroundboldness, &F::m_pdFB, nullptr},
        {&V::colorDropOut, &g_colordropout, &F::m_pdCDO, nullptr},
        {&V::colorBalanceMode, &g_colorbalancemode, &F::m_pdBalMode, nullptr},
        {&V::slBackgroundSmoothing, &g_slbackgroundsmoothing, nullptr, &F::m_slBSAgg},
        {&V::slForegroundBoldness, &g_slforegroundboldness, nullptr, &F::m_slFBAgg},
        {&V::slColorDropOut, &g_slcolordropout, nullptr, &F::m_slCDOAgg},
        {&V::slBalAgress, &g_slbalagress, nullptr, &F::m_slBalAgg},
        {&V::slBalRed, &g_slbalred, nullptr, &F::m_slBalRed},
        {&V::slBalBlue, &g_slbalblue, nullptr, &F::m_slBalBlue},
        {&V::slBalGreen, &g_slbalgreen, nullptr, &F::m_slBalGreen},
        {&V::binarizationContrast, &g_slbinarizationcontrast, nullptr, &F::m_slContrast},
    }};
    return bindings;
}

ProfileValues profileFromGlobals()
{
    // Every one of the 19 fields has a row, so each is overwritten and none of the zero defaults
    // survives.
    ProfileValues values;
    for (const ProfileOptionBinding& b : profileOptionBindings())
        values.*b.value = *b.global;
    return values;
}

void profileToGlobals(const ProfileValues& values)
{
    for (const ProfileOptionBinding& b : profileOptionBindings())
        *b.global = values.*b.value;
}

ProfileValues profileShownOn(const GUIFrame& frame)
{
    ProfileValues values;
    // A choice with no selection gives -1 here, so the values can hold -1 even though the loaded
    // globals were passed through NoZero.
    for (const ProfileOptionBinding& b : profileOptionBindings())
        values.*b.value = b.choice ? (frame.*b.choice)->GetSelection() : (frame.*b.slider)->GetValue();
    return values;
}

void showProfileOn(GUIFrame& frame, const ProfileValues& values)
{
    for (const ProfileOptionBinding& b : profileOptionBindings()) {
        const int value = values.*b.value;
        if (b.choice) {
            selectOrNone(frame.*b.choice, value);
        } else {
            wxSlider* slider = frame.*b.slider;
            // Out-of-range stored values are pinned rather than refused. For example, with a range
            // of 0..100, 150 shows as 100 and -5 shows as 0.
            slider->SetValue(std::clamp(value, slider->GetMin(), slider->GetMax()));
        }
    }
}
