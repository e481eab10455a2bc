#include <initializer_list>

#include <wx/choice.h>

#include "app/PlenorMain.h"
#include "forms/choice_select.h"
#include "app/globals.h"
#include "app/messagebox.h"
#include "settings/option_rules.h"

using namespace option_items;

// The Profile page's option rules. They change only what the page shows; nothing reaches the scanner
// before Apply. Setting a selection here raises no selection event, so no rule starts another.

namespace {

// Label first, then its slider; hiding keeps the slider's value and the row's space.
void showAll(std::initializer_list<wxWindow*> windows, bool shown)
{
    for (wxWindow* w : windows)
        w->Show(shown);
}

// An option whose advanced mode shows its aggressiveness slider. With PDF output that mode is refused:
// the box when asked, the loaded profile's item back, and the slider hidden again even when that item is
// the advanced mode itself.
void applyAdvancedMode(wxChoice* choice, wxWindow* label, wxWindow* slider, bool pdfOutput, int profileItem, bool show)
{
    const int item = choice->GetSelection();
    showAll({label, slider}, item == kAdvanced);
    if (!advancedModeRefused(item, pdfOutput))
        return;
    if (show)
        showMessage(ss_not_allow_setting, ss_error, wxOK | wxICON_ERROR);
    selectOrNone(choice, profileItem);
    showAll({label, slider}, false);
}

}  // namespace

void PlenorFrame::OFCheck(bool)
{
    const bool pdfOutput = isPdfOutput(m_pdOutputFormat->GetSelection());
    if (pdfOutput) {
        m_pdBlankPage->SetSelection(kNoSkip);
        m_pdBlankPage->Enable(false);
        m_pdColor->SetSelection(kColorBW);
        m_pdColor->Enable(false);
    } else {
        m_pdBlankPage->Enable(true);
        m_pdColor->Enable(true);
    }
    switch (deleteOneImageChange(b_connected, pdfOutput, g_scanneroutputformat)) {
    case ButtonChange::enable:
        m_bpDelete1Image->Enable(true);
        break;
    case ButtonChange::disable:
        m_bpDelete1Image->Enable(false);
        break;
    case ButtonChange::keep:
        break;
    }
}

void PlenorFrame::FBCheck(bool show)
{
    applyAdvancedMode(m_pdFB, m_stFBAgg, m_slFBAgg, isPdfOutput(m_pdOutputFormat->GetSelection()), g_foregroundboldness,
                      show);
}

void PlenorFrame::BSCheck(bool show)
{
    applyAdvancedMode(m_pdBS, m_stBSAgg, m_slBSAgg, isPdfOutput(m_pdOutputFormat->GetSelection()),
                      g_backgroundsmoothing, show);
}

void PlenorFrame::CDOCheck(bool)
{
    const bool shown = dropOutHasAggressiveness(m_pdCDO->GetSelection());
    showAll({m_stCDOAgg, m_slCDOAgg}, shown);
    if (shown) {
        m_stCDOAgg->Enable(true);
        m_slCDOAgg->Enable(true);
    }
}

void PlenorFrame::CBMCheck(bool show)
{
    applyAdvancedMode(m_pdBalMode, m_stBalAgg, m_slBalAgg, isPdfOutput(m_pdOutputFormat->GetSelection()),
                      g_colorbalancemode, show);
    // "Manual" is allowed with either output; read after any restore.
    showAll({m_stBalRed, m_slBalRed, m_stBalBlue, m_slBalBlue, m_stBalGreen, m_slBalGreen},
            m_pdBalMode->GetSelection() == kManual);
}

void PlenorFrame::HideShowControl()
{
    OFCheck(false);
    BSCheck(false);
    FBCheck(false);
    CDOCheck(false);
    CBMCheck(false);
}

void PlenorFrame::On_pdOutputFormat_Change(wxCommandEvent&)
{
    // Pages scanned and not fetched yet go with the old format; No keeps that format.
    if (b_scanned) {
        if (askYesNo(ss_ConfirmDeleteimg, ss_info))
            DeleteallImage();
        else
            m_pdOutputFormat->SetSelection(outputFormatPutBack(m_pdOutputFormat->GetSelection()));
    }

    if (isPdfOutput(m_pdOutputFormat->GetSelection())) {
        // The advanced modes go back to "None" without a box; "Manual" and the rest stay.
        if (m_pdBS->GetSelection() == kAdvanced) {
            m_pdBS->SetSelection(kNone);
            showAll({m_stBSAgg, m_slBSAgg}, false);
        }
        if (m_pdFB->GetSelection() == kAdvanced) {
            m_pdFB->SetSelection(kNone);
            showAll({m_stFBAgg, m_slFBAgg}, false);
        }
        if (m_pdBalMode->GetSelection() == kAdvanced) {
            m_pdBalMode->SetSelection(kNone);
            showAll(
                {m_stBalRed, m_slBalRed, m_stBalBlue, m_slBalBlue, m_stBalGreen, m_slBalGreen, m_stBalAgg, m_slBalAgg},
                false);
        }
        m_pdColor->SetSelection(kColorBW);
        m_pdColor->Enable(false);
        m_pdBlankPage->SetSelection(kNoSkip);
        m_pdBlankPage->Enable(false);
    } else {
        m_pdColor->Enable(true);
        m_pdBlankPage->Enable(true);
    }

    OFCheck(false);
}

void PlenorFrame::On_pdBS_Change(wxCommandEvent&) { BSCheck(true); }

void PlenorFrame::On_pdFB_Change(wxCommandEvent&) { FBCheck(true); }

void PlenorFrame::On_pdCDO_Change(wxCommandEvent&) { CDOCheck(true); }

void PlenorFrame::On__pdBalMode_Change(wxCommandEvent&) { CBMCheck(true); }
