/*
 * Wraps each scanner request in a function that builds an HttpRequest, hands it to exchange and
 * returns the reply or nothing. exchange points the request's text or memory sink at a fresh
 * ScannerReply, runs httpExchange and, on failure, reports through reportFailure in the form the
 * caller's ReportAt names, unless it is a file error that the caller asked to receive. Addresses
 * are built by scannerUrl from whatever s_ipaddress holds at the time of the call, and the session
 * calls add the session id.
 */
#include "scanner/scanner_calls.h"

#include <wx/log.h>

#include "app/globals.h"
#include "app/locale_text.h"
#include "app/messagebox.h"
#include "forms/GUIFrame.h"

namespace {

// Shows or logs the transfer's error text as report.form says. PleaseConnect ignores that text and
// shows the connect message instead. Logged writes at the caller's file, line and function, so the
// log entry points at the request site rather than at this helper.
void reportFailure(const HttpResult& result, const ReportAt& report)
{
    const wxString text(result.errorText());
    switch (report.form) {
    case FailureReport::Box:
        showMessage(text, ss_error, wxOK | wxICON_ERROR);
        break;
    case FailureReport::FixedCaptionBox:
        showMessage(text, "Error", wxOK | wxICON_ERROR);
        break;
    case FailureReport::Logged:
        wxLogger(wxLOG_Message, report.file, report.line, report.function, wxLOG_COMPONENT).Log("%s", text);
        break;
    case FailureReport::PleaseConnect:
        showMessage(ss_pls_conn_scanner, ss_error, wxOK | wxICON_ERROR);
        break;
    }
}

// Says whether a text reply's body is stored in ScannerReply::body; with Dropped the request is
// given no reply sink.
enum class ReplyBody
{
    Kept,
    Dropped,  // read, bounded like the rest, and not kept
};

// Sends the request into the reply's own sinks; a failed transfer is reported and gives nothing.
std::optional<ScannerReply> exchange(HttpRequest& request, ReportAt report, ReplyBody body = ReplyBody::Kept,
                                     int* fileError = nullptr)
{
    ScannerReply reply;
    // Only string gets, posts and puts have a text body to keep. GetMemory fills the block
    // instead. Delete and GetFile get no sink here, and the page file is set by requestPage.
    const bool textReply =
        request.kind == RequestKind::GetString || request.kind == RequestKind::Post || request.kind == RequestKind::Put;
    if (textReply && body == ReplyBody::Kept)
        request.reply = &reply.body;
    if (request.kind == RequestKind::GetMemory)
        request.block = &reply.block;
    // request.reply and request.block point into this local reply, so they are valid only until
    // this function returns.
    const HttpResult result = httpExchange(request);
    // The file error is written whatever the outcome, so a caller that passes a pointer always
    // gets the value from this transfer.
    if (fileError)
        *fileError = result.fileError;
    // A failed page write with a nonzero file error belongs to the caller that asked for it, so
    // nothing is reported here.
    if (!result.ok() && fileError && result.fileError != 0)
        return std::nullopt;
    if (!result.ok()) {
        // The page, preview and picture requests make no exchange without a handle; only the picture
        // says so, in its usual words.
        if (result.handleMade || request.globalInit || report.form == FailureReport::PleaseConnect)
            reportFailure(result, report);
        return std::nullopt;
    }
    // Status and content type are filled only for a completed transfer. A non-200 status still
    // counts as a reply and is left to the caller to judge.
    reply.status = result.status;
    reply.contentType = result.contentType;
    return reply;
}

// Only kind and url are set; every other field keeps what HttpRequest starts with, and each
// request function overrides what it needs.
HttpRequest requestTo(RequestKind kind, const std::string& url)
{
    HttpRequest request;
    request.kind = kind;
    request.url = url;
    return request;
}

std::optional<ScannerReply> get(const std::string& url, ReportAt report)
{
    HttpRequest request = requestTo(RequestKind::GetString, url);
    return exchange(request, report);
}

// The body goes out as given; requestStopScan sends an empty one.
std::optional<ScannerReply> send(RequestKind kind, const std::string& url, const std::string& body, ReportAt report)
{
    HttpRequest request = requestTo(kind, url);
    request.body = body;
    return exchange(request, report);
}

// The address comes from the current s_ipaddress, with the session id added by scannerUrl.
std::string sessionUrl(const std::string& path, const std::string& sessionId)
{
    return scannerUrl(s_ipaddress, path, sessionId);
}

}  // namespace

// The id is read from the frame's field on each call, so once m_txtSessionID is cleared, later
// session calls go out with an empty id.
std::string sessionIdOf(const GUIFrame& frame) { return localeText(frame.m_txtSessionID->GetValue()); }

std::string pageUrl(const std::string& sessionId, int number)
{
    return sessionUrl(imagePath(s_image, number), sessionId);
}

std::optional<ScannerReply> requestScannerStatus(ReportAt report)
{
    return get(scannerUrl(s_ipaddress, s_scannerstatus), report);
}

// Opens the session against the scanner address alone; the reply carries the id that the session
// calls then use.
std::optional<ScannerReply> requestOpenSession(const std::string& body, ReportAt report)
{
    return send(RequestKind::Post, scannerUrl(s_ipaddress, s_session), body, report);
}

std::optional<ScannerReply> requestSessionStatus(const std::string& sessionId, ReportAt report)
{
    return get(sessionUrl(s_sessionid, sessionId), report);
}

std::optional<ScannerReply> requestEndSession(const std::string& sessionId, ReportAt report)
{
    HttpRequest request = requestTo(RequestKind::Delete, sessionUrl(s_sessionid, sessionId));
    return exchange(request, report);
}

// The start reply's body is not kept, so the caller gets only the status and content type.
std::optional<ScannerReply> requestStartScan(const std::string& sessionId, ReportAt report)
{
    HttpRequest request = requestTo(RequestKind::Post, sessionUrl(s_startscan, sessionId));
    return exchange(request, report, ReplyBody::Dropped);
}

std::optional<ScannerReply> requestStopScan(const std::string& sessionId, ReportAt report)
{
    return send(RequestKind::Post, sessionUrl(s_stopscan, sessionId), "", report);
}

std::optional<ScannerReply> requestConfiguration(const std::string& sessionId, ReportAt report)
{
    return get(sessionUrl(s_configuration, sessionId), report);
}

std::optional<ScannerReply> sendConfiguration(const std::string& sessionId, const std::string& body, ReportAt report)
{
    return send(RequestKind::Put, sessionUrl(s_configuration, sessionId), body, report);
}

// The picture lands in reply.block. globalInit is false, so a failure is reported only when a
// handle was made or the caller chose PleaseConnect.
std::optional<ScannerReply> requestPreview(const std::string& url, ReportAt report)
{
    HttpRequest request = requestTo(RequestKind::GetMemory, url);
    request.replyKind = ReplyKind::Picture;
    request.globalInit = false;
    return exchange(request, report);
}

// Streams the page into the caller's open file and keeps the connection open. fileError receives
// the transfer's file error, and a failure carrying one is not reported here.
std::optional<ScannerReply> requestPage(const std::string& url, FILE* file, ReportAt report, int& fileError)
{
    HttpRequest request = requestTo(RequestKind::GetFile, url);
    request.replyKind = ReplyKind::Page;
    request.file = file;
    request.globalInit = false;
    request.keepConnection = true;
    return exchange(request, report, ReplyBody::Kept, &fileError);
}

// Keeps the connection open, as requestPage does.
std::optional<ScannerReply> requestPageDelete(const std::string& url, ReportAt report)
{
    HttpRequest request = requestTo(RequestKind::Delete, url);
    request.keepConnection = true;
    return exchange(request, report);
}

// The log comes back as text, with replyKind Log.
std::optional<ScannerReply> requestScannerLog(ReportAt report)
{
    HttpRequest request = requestTo(RequestKind::GetString, scannerUrl(s_ipaddress, s_scannerlog));
    request.replyKind = ReplyKind::Log;
    return exchange(request, report);
}

// Works like requestPreview, but on the scanner's own picture address; a caller passing
// PleaseConnect gets its message even when no handle was made.
std::optional<ScannerReply> requestScannerPicture(ReportAt report)
{
    HttpRequest request = requestTo(RequestKind::GetMemory, scannerUrl(s_ipaddress, s_scannerimage));
    request.replyKind = ReplyKind::Picture;
    request.globalInit = false;
    return exchange(request, report);
}
