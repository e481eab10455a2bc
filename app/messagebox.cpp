/*
 * Shows every message and question through one modal wxMessageDialog without a parent window;
 * askYesNo is true only when the answer id is wxID_YES.
 */
#include "app/messagebox.h"

#include <wx/msgdlg.h>

int showMessage(const wxString& text, const wxString& caption, long style)
{
    wxMessageDialog box(nullptr, text, caption, style);
    return box.ShowModal();
}

int askQuestion(const wxString& text, const wxString& caption)
{
    return showMessage(text, caption, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
}

bool askYesNo(const wxString& text, const wxString& caption) { return askQuestion(text, caption) == wxID_YES; }
