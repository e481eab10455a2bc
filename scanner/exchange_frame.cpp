#include "app/PlenorMain.h"

#include <wx/msgdlg.h>

#include "app/globals.h"
#include "app/messagebox.h"
#include "scanner/scanner_calls.h"
#include "scanner/session_json.h"
#include "scanner/status_messages.h"

void showBadReply(const wxString& caption) { showMessage(ss_bad_reply, caption, wxOK | wxICON_ERROR); }

void PlenorFrame::displayhttpcode(long status)
{
    // The box is shown also for a code without a text: then it is empty.
    const wxString text =
        status == 405 ? return405msg(g_http405response) : httpStatusMessage(status, g_http405response);
    showMessage(text, ss_error, wxOK | wxICON_ERROR);
}

void PlenorFrame::displayerrmsg(std::string& message) { showMessage(wxString(message), ss_error, wxOK | wxICON_ERROR); }

wxString PlenorFrame::return405msg(std::string body) { return message405(body); }
