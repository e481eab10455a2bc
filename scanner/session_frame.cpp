/*
 * Drives the session from the frame: it takes the scanner address, opens and ends the session,
 * refreshes scanner and session status, and switches the buttons to match. The shared flag is
 * b_connected. On_StartSession_Click sets it only after a 200 reply with an id, EndSession clears
 * it before its request, and both timers act only while it is set and no poll box is open. Replies
 * are read by the session_json readers, and statuses other than 200 go to displayhttpcode.
 */
#include "app/PlenorMain.h"

#include <wx/log.h>
#include <wx/msgdlg.h>

#include "app/globals.h"
#include "app/locale_text.h"
#include "app/messagebox.h"
#include "forms/pictures.h"
#include "scanner/poll_boxes.h"
#include "scanner/scanner_calls.h"
#include "scanner/session_json.h"
#include "scanner/session_steps.h"

namespace {

void showStatusPicture(PlenorFrame& f, const wxString& path) { f.m_sbmpScannerStatus->SetBitmap(loadPicture(path)); }

// The session and scanner fields, emptied in this order by the Idle state and by the session end.
void emptyStatusFields(PlenorFrame& f)
{
    f.m_txtStatusImagesScanned->SetValue("");
    f.m_txtPaperDetected->SetValue("");
    f.m_txtImagesStored->SetValue("");
    f.m_txtMemory->SetValue("");
    f.m_txtScannerName->SetValue("");
    f.m_txtStatus->SetValue("");
    f.m_txtLastError->SetValue("");
}

void emptySessionIdFields(PlenorFrame& f)
{
    f.m_txtConnSessionID->SetValue("");
    f.m_txtSessionID->SetValue("");
}

}  // namespace

// ---- address fields ----

bool takeScannerAddress(wxTextCtrl* from, wxTextCtrl* copyTo, const wxString& caption, long icon)
{
    // The other address field is synced first, and s_ipaddress is set even when the text is empty,
    // so a refused address also empties the global.
    copyTo->SetValue(from->GetValue());
    s_ipaddress = localeText(from->GetValue());
    if (!s_ipaddress.empty())
        return true;
    showMessage(ss_empty_IP, caption, wxOK | icon);
    return false;
}

// The two address fields mirror each other when Enter is pressed.
void PlenorFrame::On_SIPAdd_Enter(wxCommandEvent&) { m_CIpAdd->SetValue(m_SIPAdd->GetValue()); }

void PlenorFrame::On_CIpAdd_Enter(wxCommandEvent&) { m_SIPAdd->SetValue(m_CIpAdd->GetValue()); }

// ---- forwarding handlers ----

void PlenorFrame::On_StopScan_Click(wxCommandEvent&) { StopScan(); }

void PlenorFrame::On_EndSession_Click(wxCommandEvent&) { EndSession(); }

void PlenorFrame::On_Connect_Click(wxCommandEvent&) { GetScannerStatus(); }

// ---- timers: act only while a session is open and no box of theirs is still open ----

void PlenorFrame::OnTimer2Start(wxTimerEvent&)
{
    // b_connected is false until a session opens and again after EndSession, so neither poll runs
    // outside a session.
    if (b_connected && !pollBoxOpen())
        GetScanStatus();
}

void PlenorFrame::OnTimerStart(wxTimerEvent&)
{
    if (b_connected && !pollBoxOpen())
        GetSession();
}

// ---- session ----

void PlenorFrame::On_StartSession_Click(wxCommandEvent&)
{
    // A click while connected does nothing.
    if (b_connected)
        return;
    // A null login name is sent as an empty name.
    const std::string body = sessionRequestBody(c_logonname ? c_logonname : "");

    // An empty address shows ss_empty_IP and stops here, before any request.
    if (!takeScannerAddress(m_SIPAdd, m_CIpAdd, ss_exclamation, wxICON_EXCLAMATION))
        return;

    const auto reply = requestOpenSession(body, FailureReport::Box);
    if (!reply)
        return;
    // Any status but 200 shows the offline picture and the status text, and the session stays
    // closed.
    if (reply->status != 200) {
        showStatusPicture(*this, si_offline);
        displayhttpcode(reply->status);
        return;
    }

    const auto opened = readSessionOpened(reply->body);
    // A 200 reply without a string SessionId is reported as a bad reply and changes nothing.
    if (!opened) {
        showBadReply(ss_error);
        return;
    }
    const wxString id = wxString::FromUTF8(opened->sessionId);
    m_txtSessionID->SetValue(id);
    m_txtConnSessionID->SetValue(id);
    showStatusPicture(*this, si_online);
    // The flag is set before the follow-up reads, which run in this order: scanner status,
    // ApplyConfig(false), then GetConfig.
    b_connected = true;
    m_bpEndSession->Enable(true);
    m_bpStartScan->Enable(true);
    m_bpStopScan->Enable(true);
    m_bpGet1Image->Enable(true);
    OFCheck(false);
    m_bpSettingOK->Enable(true);
    m_bpConnect->Enable(true);
    m_bpGetStatus->Enable(true);
    m_bpApply->Enable(true);
    m_bpGetLog->Enable(true);
    GetScannerStatus();
    ApplyConfig(false);
    GetConfig();
    m_bpGetAllImage->Enable(true);
    m_bpDeleteallImage->Enable(true);
}

void PlenorFrame::GetScannerStatus() { readScannerState(*this, FailureReport::Logged); }

std::string readScannerState(PlenorFrame& frame, ReportAt report)
{
    // Copies m_CIpAdd into m_SIPAdd, the reverse of On_StartSession_Click. An empty address
    // returns an empty state.
    if (!takeScannerAddress(frame.m_CIpAdd, frame.m_SIPAdd, ss_error, wxICON_ERROR))
        return "";

    const auto reply = requestScannerStatus(report);
    if (!reply)
        return "";

    // The reply is read whatever its status.
    const auto status = readScannerStatus(reply->body);
    // A body of the wrong shape is logged with ss_bad_reply at the caller's place, whatever the
    // report form.
    if (!status) {
        wxLogger(wxLOG_Message, report.file, report.line, report.function, wxLOG_COMPONENT).Log("%s", ss_bad_reply);
        return "";
    }
    frame.m_txtStatus->SetValue(wxString::FromUTF8(status->scannerState));
    frame.m_txtScannerName->SetValue(wxString::FromUTF8(status->model));
    // For an Idle scanner, the state and name just written are emptied again along with the other
    // status fields and the session id fields; b_connected is left as it is.
    if (status->scannerState == "Idle") {
        emptyStatusFields(frame);
        showStatusPicture(frame, si_offline);
        emptySessionIdFields(frame);
    }
    // The state is returned even when Idle, although the fields are now empty.
    return status->scannerState;
}

void PlenorFrame::GetSession()
{
    // Every box this refresh opens counts; no timer fires outside one.
    PollBoxScope box;
    // FixedCaptionBox shows transfer failures under the caption "Error".
    const auto reply = requestSessionStatus(sessionIdOf(*this), FailureReport::FixedCaptionBox);
    if (!reply)
        return;
    if (reply->status != 200) {
        displayhttpcode(reply->status);
        return;
    }
    const auto state = readSessionState(reply->body);
    if (!state) {
        showBadReply("Error");
        return;
    }
    // Only the state field changes; the other status fields are left as they are.
    m_txtStatus->SetValue(wxString::FromUTF8(*state));
}

void PlenorFrame::EndSession()
{
    // The flag drops before the request, so the timers stop even when the request fails and the
    // fields stay filled.
    b_connected = false;

    // Only a failed transfer returns early; any status, 200 or not, clears the window.
    if (!requestEndSession(sessionIdOf(*this), FailureReport::Box))
        return;

    // Whatever the status, the session is over for this program.
    emptyStatusFields(*this);
    showStatusPicture(*this, si_offline);
    emptySessionIdFields(*this);
    m_bpEndSession->Enable(false);
    m_bpStartScan->Enable(false);
    m_bpStopScan->Enable(false);
    m_bpGet1Image->Enable(false);
    m_bpDelete1Image->Enable(false);
    m_bpGetAllImage->Enable(false);
    m_bpDeleteallImage->Enable(false);
    m_bpSettingOK->Enable(false);
    m_bpConnect->Enable(false);
    m_bpGetStatus->Enable(false);
    m_bpApply->Enable(false);
    // Get Log stays enabled, since its request uses no session id.
    m_bpGetLog->Enable(true);
}
