/*
 * Connects the Apply and Setting OK buttons and the configuration read to the scanner's
 * configuration calls. ApplyConfig sends the full set built from the Profile and Scan pages'
 * controls, and On_SettingOK_Click sends only AutoStart and Max Doc Length. Both then call
 * GetConfig, so the grid shows what the scanner reports back. When no reply comes, each returns at
 * once without a re-read. A status other than 200 keeps the reply body in g_http405response and
 * shows the code.
 */
#include "app/PlenorMain.h"

#include <wx/grid.h>
#include <wx/msgdlg.h>

#include "app/globals.h"
#include "app/messagebox.h"
#include "scanner/config_document.h"
#include "scanner/scanner_calls.h"
#include "settings/profile_options_frame.h"

namespace {

ConfigControlState controlState(const GUIFrame& f)
{
    ConfigControlState s;
    s.profile = profileShownOn(f);
    s.autoStart = f.m_pdAutoStart->GetSelection();
    s.maxDocLength = f.m_slMaxDocLength->GetValue();
    return s;
}

void confirmSent() { showMessage(ss_configuration_data_send, ss_info, wxOK); }

}  // namespace

void PlenorFrame::ApplyConfig(bool show)
{
    const std::string body = configurationBody(fullConfiguration(controlState(*this)));
    // ChangeValue sets the text without raising a text event.
    m_txtConnHidden->ChangeValue(wxString::FromUTF8(body));

    const auto reply = sendConfiguration(sessionIdOf(*this), body, FailureReport::Box);
    if (!reply)
        return;
    if (reply->status != 200) {
        g_http405response = reply->body;
        displayhttpcode(reply->status);
    } else if (show) {
        confirmSent();
    }
    // The re-read follows a refused send too, so the grid shows the scanner's state and not the
    // controls'.
    GetConfig();
    OFCheck(false);
}

void PlenorFrame::On_SettingOK_Click(wxCommandEvent&)
{
    const std::string body =
        configurationBody(shortConfiguration(m_pdAutoStart->GetSelection(), m_slMaxDocLength->GetValue()));

    const auto reply = sendConfiguration(sessionIdOf(*this), body, FailureReport::Box);
    if (!reply)
        return;
    if (reply->status == 200) {
        confirmSent();
    } else {
        g_http405response = reply->body;
        displayhttpcode(reply->status);
    }
    GetConfig();
}

void PlenorFrame::GetConfig()
{
    const auto reply = requestConfiguration(sessionIdOf(*this), FailureReport::Box);
    if (!reply)
        return;
    if (reply->status != 200) {
        displayhttpcode(reply->status);
        return;
    }

    // A reply that is not the expected document leaves the grid as the last good read left it.
    const auto configuration = parseConfigurationReply(reply->body);
    if (!configuration) {
        showMessage(ss_unreadable_config, ss_error, wxOK | wxICON_ERROR);
        return;
    }
    // Each label word goes through LangConfigConvert, and the rows are written in order from grid
    // row 0.
    const auto rows =
        configurationRows(*configuration, [this](const std::string& word) { return LangConfigConvert(word); });
    for (size_t i = 0; i < rows.size(); ++i) {
        const int row = static_cast<int>(i);
        m_gridSetting->SetCellValue(row, 0, rows[i].label);
        m_gridSetting->SetCellValue(row, 1, rows[i].value);
    }
}

void PlenorFrame::On_Apply_Click(wxCommandEvent&)
{
    // The profile is stored even when the send then fails.
    SaveJSON();
    // show is true, so a successful send is confirmed with a box.
    ApplyConfig(true);
}
