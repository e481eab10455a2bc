// How an operation reports a failed exchange or a reply it could not read (shown by exchange_frame.cpp),
// and the count of boxes opened by the poll or the session refresh that are still open.
#pragma once

#include <wx/string.h>
#include <wx/textctrl.h>

#include "app/globals.h"
#include "scanner/http_exchange.h"

// The library's text for a failed transfer in a modal error box, caption ss_error.
void showTransportFailure(const HttpResult& result);
// The same box with the caption "Error" in every language.
void showTransportFailureFixedCaption(const HttpResult& result);
// A reply that could not be read, in the current language, in a modal error box with the given caption.
void showBadReply(const wxString& caption);

// Takes the scanner address from a field: copies its text into the other address field, stores it in
// s_ipaddress and, when it is empty, says so in a box with the given caption and icon; true when not empty.
bool takeScannerAddress(wxTextCtrl* from, wxTextCtrl* copyTo, const wxString& caption, long icon);

// Counts a box that the poll or the session refresh opens while it is open; while any is open the
// timers start no exchange, so a scanner that went away yields one box at a time.
class PollBoxScope
{
public:
    PollBoxScope() { ++i_pollboxesopen; }
    ~PollBoxScope() { --i_pollboxesopen; }
    PollBoxScope(const PollBoxScope&) = delete;
    PollBoxScope& operator=(const PollBoxScope&) = delete;
};
inline bool pollBoxOpen()
{
    return i_pollboxesopen > 0;
}
