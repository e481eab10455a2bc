#include "app/PlenorMain.h"

#include <wx/log.h>
#include <wx/msgdlg.h>

#include "app/globals.h"
#include "app/locale_text.h"
#include "scanner/exchange_reports.h"
#include "scanner/http_exchange.h"
#include "scanner/session_json.h"

namespace {

std::string sessionUrl(PlenorFrame& f, const std::string& path)
{
    return scannerUrl(s_ipaddress, path, localeText(f.m_txtSessionID->GetValue()));
}

// The session status request shared by the poll and the Scan Status button: the reply when it came with
// status 200 and could be read; every failure is reported in the poll's box.
std::optional<SessionStatus> readSessionStatusFromScanner(PlenorFrame& f, bool countBoxes)
{
    std::string reply;
    HttpRequest request;
    request.kind = RequestKind::GetString;
    request.url = sessionUrl(f, s_sessionid);
    request.reply = &reply;
    const HttpResult result = httpExchange(request);

    std::optional<PollBoxScope> box;
    if (!result.ok()) {
        if (countBoxes)
            box.emplace();
        showTransportFailure(result);
        return std::nullopt;
    }
    if (result.status != 200) {
        if (countBoxes)
            box.emplace();
        f.displayhttpcode(result.status);
        return std::nullopt;
    }
    auto status = readSessionStatus(reply);
    if (!status) {
        if (countBoxes)
            box.emplace();
        showBadReply(ss_error);
    }
    return status;
}

}  // namespace

void PlenorFrame::On_StartScan_Click(wxCommandEvent&)
{
    b_allimagedelete = false;
    GetScannerStatus();
    if (m_txtStatus->GetValue() == "Scanning")
        return;

    HttpRequest request;
    request.kind = RequestKind::Post;
    request.url = sessionUrl(*this, s_startscan);
    const HttpResult result = httpExchange(request);
    if (!result.ok()) {
        showTransportFailure(result);
        return;
    }
    if (result.status == 200) {
        b_scanned = true;
    } else {
        b_scanned = false;
        displayhttpcode(result.status);
    }
}

void PlenorFrame::StopScan()
{
    if (!takeScannerAddress(m_CIpAdd, m_SIPAdd, ss_exclamation, wxICON_EXCLAMATION))
        return;

    std::string reply;
    HttpRequest request;
    request.kind = RequestKind::Post;
    request.url = sessionUrl(*this, s_stopscan);
    request.reply = &reply;
    const HttpResult result = httpExchange(request);
    if (!result.ok()) {
        wxLogMessage("%s", wxString(result.errorText()));
        return;
    }
    if (result.status != 200)
        displayhttpcode(result.status);
}

bool PlenorFrame::GetScanStatus()
{
    const auto status = readSessionStatusFromScanner(*this, true);
    if (!status)
        return false;
    const wxString scanned = wxString::FromUTF8(status->imagesScanned);
    m_txtStatusImagesScanned->SetValue(scanned);
    m_txtImagesScanned->SetValue(scanned);
    g_imagescanned = status->imagesScannedCount;
    m_txtImagesStored->SetValue(wxString::FromUTF8(status->imagesStored));
    m_txtMemory->SetValue(wxString::FromUTF8(status->memory));
    m_txtPaperDetected->SetValue(wxString::FromUTF8(status->paperDetected));
    m_txtLastError->SetValue(wxString::FromUTF8(status->lastError));
    g_state = status->state;
    m_txtStatus->SetValue(wxString::FromUTF8(status->state));
    return true;
}

// The hidden Scan Status button: the poll without the stored count and the state field.
void PlenorFrame::On_GetStatus_Click(wxCommandEvent&)
{
    const auto status = readSessionStatusFromScanner(*this, false);
    if (!status)
        return;
    const wxString scanned = wxString::FromUTF8(status->imagesScanned);
    m_txtStatusImagesScanned->SetValue(scanned);
    m_txtImagesScanned->SetValue(scanned);
    m_txtImagesStored->SetValue(wxString::FromUTF8(status->imagesStored));
    m_txtMemory->SetValue(wxString::FromUTF8(status->memory));
    m_txtPaperDetected->SetValue(wxString::FromUTF8(status->paperDetected));
    m_txtLastError->SetValue(wxString::FromUTF8(status->lastError));
    g_state = status->state;
}
