#include "app/PlenorMain.h"

#include <optional>

#include <wx/msgdlg.h>

#include "app/globals.h"
#include "scanner/poll_boxes.h"
#include "scanner/scanner_calls.h"
#include "scanner/session_json.h"

namespace {

// The session status request shared by the poll and the Scan Status button: the reply when it came with
// status 200 and could be read; every failure is reported in a box, counted as the poll's when asked.
std::optional<SessionStatus> readSessionStatusFromScanner(PlenorFrame& f, bool countBoxes)
{
    std::optional<PollBoxScope> box;
    if (countBoxes)
        box.emplace();
    const auto reply = requestSessionStatus(sessionIdOf(f), FailureReport::Box);
    if (!reply)
        return std::nullopt;
    if (reply->status != 200) {
        f.displayhttpcode(reply->status);
        return std::nullopt;
    }
    auto status = readSessionStatus(reply->body);
    if (!status)
        showBadReply(ss_error);
    return status;
}

// The fields that the poll and the Scan Status button both fill.
void showSessionCounters(PlenorFrame& f, const SessionStatus& status)
{
    const wxString scanned = wxString::FromUTF8(status.imagesScanned);
    f.m_txtStatusImagesScanned->SetValue(scanned);
    f.m_txtImagesScanned->SetValue(scanned);
    f.m_txtImagesStored->SetValue(wxString::FromUTF8(status.imagesStored));
    f.m_txtMemory->SetValue(wxString::FromUTF8(status.memory));
    f.m_txtPaperDetected->SetValue(wxString::FromUTF8(status.paperDetected));
    f.m_txtLastError->SetValue(wxString::FromUTF8(status.lastError));
    g_state = status.state;
}

}  // namespace

void PlenorFrame::On_StartScan_Click(wxCommandEvent&)
{
    b_allimagedelete = false;
    GetScannerStatus();
    if (m_txtStatus->GetValue() == "Scanning")
        return;

    const auto reply = requestStartScan(sessionIdOf(*this), FailureReport::Box);
    if (!reply)
        return;
    if (reply->status == 200) {
        b_scanned = true;
    } else {
        b_scanned = false;
        displayhttpcode(reply->status);
    }
}

void PlenorFrame::StopScan()
{
    if (!takeScannerAddress(m_CIpAdd, m_SIPAdd, ss_exclamation, wxICON_EXCLAMATION))
        return;

    const auto reply = requestStopScan(sessionIdOf(*this), FailureReport::Logged);
    if (reply && reply->status != 200)
        displayhttpcode(reply->status);
}

bool PlenorFrame::GetScanStatus()
{
    const auto status = readSessionStatusFromScanner(*this, true);
    if (!status)
        return false;
    showSessionCounters(*this, *status);
    g_imagescanned = status->imagesScannedCount;
    g_imagesstored = status->imagesStoredCount;
    m_txtStatus->SetValue(wxString::FromUTF8(status->state));
    return true;
}

// The hidden Scan Status button: the poll without the stored count and the state field.
void PlenorFrame::On_GetStatus_Click(wxCommandEvent&)
{
    const auto status = readSessionStatusFromScanner(*this, false);
    if (!status)
        return;
    showSessionCounters(*this, *status);
}
