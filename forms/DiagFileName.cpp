/*
 * Builds a small dialog on one grid-bag row: a label, a text field at least 200 pixels wide, and a
 * standard button sizer holding only an OK button. The widgets are public members, so the caller
 * reads the entered name from m_txtNewFilename after the dialog ends.
 */
#include "forms/DiagFileName.h"

#include <wx/gbsizer.h>

DiagFileName::DiagFileName(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                           const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style, "dialog")
{
    SetSizeHints(wxDefaultSize, wxDefaultSize);

    // No gaps between cells; all spacing comes from the 5-pixel borders of each item.
    wxGridBagSizer* sizer = new wxGridBagSizer(0, 0);
    sizer->SetFlexibleDirection(wxBOTH);
    sizer->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);

    m_stNewFilename = new wxStaticText(this, wxID_ANY, "New Filename", wxDefaultPosition, wxDefaultSize, 0);
    m_stNewFilename->Wrap(-1);
    // The row starts at row 2, column 1; with zero gaps the empty rows and column before it take
    // no room.
    sizer->Add(m_stNewFilename, wxGBPosition(2, 1), wxGBSpan(1, 1), wxALL, 5);

    m_txtNewFilename = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0);
    m_txtNewFilename->SetMinSize(wxSize(200, -1));
    sizer->Add(m_txtNewFilename, wxGBPosition(2, 2), wxGBSpan(1, 1), wxALL, 5);

    // Without a Cancel button, Escape and the close box press OK: the toolkit falls back to the affirmative
    // button when it finds no wxID_CANCEL.
    m_sdbSizer = new wxStdDialogButtonSizer();
    m_sdbSizerOK = new wxButton(this, wxID_OK);
    m_sdbSizer->AddButton(m_sdbSizerOK);
    // Realize arranges the buttons in the platform's order and must run after the last AddButton.
    m_sdbSizer->Realize();
    sizer->Add(m_sdbSizer, wxGBPosition(2, 3), wxGBSpan(1, 1), wxEXPAND, 5);

    SetSizer(sizer);
    Layout();
    Centre(wxBOTH);
}

DiagFileName::~DiagFileName() = default;
