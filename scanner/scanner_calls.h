// One call per request the program makes of the scanner, over httpExchange. Each builds its URL from the
// scanner address last stored (s_ipaddress) and the path, sends the request, and reports a failed
// transfer in the form its caller names. A call gives back the reply whatever its status, or nothing when
// no reply came (the failure is then already reported).
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "scanner/http_exchange.h"

class GUIFrame;

// How a failed transfer is reported.
enum class FailureReport
{
    Box,              // the library's text in an error box, caption ss_error
    FixedCaptionBox,  // the same box with the caption "Error" in every language
    Logged,           // the library's text logged at message level; nothing shown
    PleaseConnect,    // ss_pls_conn_scanner in an error box, caption ss_error
};

// The report form with the place of the call, taken where a FailureReport is passed, so a logged failure
// names the operation's own file, line and function.
struct ReportAt
{
    ReportAt(FailureReport form, const char* file = __builtin_FILE(), int line = __builtin_LINE(),
             const char* function = __builtin_FUNCTION())
        : form(form), file(file), line(line), function(function)
    {}
    FailureReport form;
    const char* file;
    int line;
    const char* function;
};

struct ScannerReply
{
    long status = 0;
    std::string body;         // text replies
    MemoryBlock block;        // previews and the scanner picture
    std::string contentType;  // empty when the reply named none
};

// The session id as the Scan page shows it, in the locale's encoding, for paths ending in "?SessionId=".
std::string sessionIdOf(const GUIFrame& frame);
// The URL of page `number` of the session.
std::string pageUrl(const std::string& sessionId, int number);

std::optional<ScannerReply> requestScannerStatus(ReportAt report);
std::optional<ScannerReply> requestOpenSession(const std::string& body, ReportAt report);
std::optional<ScannerReply> requestSessionStatus(const std::string& sessionId, ReportAt report);
std::optional<ScannerReply> requestEndSession(const std::string& sessionId, ReportAt report);
// The reply of Start Scan is read and dropped, that of Stop Scan kept but not read.
std::optional<ScannerReply> requestStartScan(const std::string& sessionId, ReportAt report);
std::optional<ScannerReply> requestStopScan(const std::string& sessionId, ReportAt report);
std::optional<ScannerReply> requestConfiguration(const std::string& sessionId, ReportAt report);
std::optional<ScannerReply> sendConfiguration(const std::string& sessionId, const std::string& body, ReportAt report);
// A page into memory (its block), into an open file, or deleted; the URL from pageUrl. When no handle can
// be made the page requests make no exchange and say nothing. Inside an ExchangeBatch the downloads and
// deletes go over the batch's one connection. A transfer that ends because the file refused a write is
// not reported: `fileError` gets the system's error (errno) for the caller to report with the file's
// path; otherwise it is 0.
std::optional<ScannerReply> requestPreview(const std::string& url, ReportAt report);
std::optional<ScannerReply> requestPage(const std::string& url, FILE* file, ReportAt report, int& fileError);
std::optional<ScannerReply> requestPageDelete(const std::string& url, ReportAt report);
std::optional<ScannerReply> requestScannerLog(ReportAt report);
std::optional<ScannerReply> requestScannerPicture(ReportAt report);

class wxString;
class wxTextCtrl;

// Takes the scanner address from a field: copies its text into the other address field, stores it in
// s_ipaddress and, when it is empty, says so in a box with the given caption and icon; true when not empty.
bool takeScannerAddress(wxTextCtrl* from, wxTextCtrl* copyTo, const wxString& caption, long icon);

// A reply that could not be read, in the current language, in a modal error box with the given caption.
void showBadReply(const wxString& caption);
