// The one way the program shows a message box and asks a yes/no question: modal, without parent.
#pragma once

#include <wx/string.h>

// Shows text with caption and style (e.g. wxOK | wxICON_ERROR); returns the dialog's answer id.
int showMessage(const wxString& text, const wxString& caption, long style);

// Asks a question with Yes and No, No the default, question icon; returns the dialog's answer id.
int askQuestion(const wxString& text, const wxString& caption);
// The same question; true when the answer is Yes.
bool askYesNo(const wxString& text, const wxString& caption);
