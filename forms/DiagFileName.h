// The "New Filename" dialog: asks for another file name; it has only OK, so it always yields a name.
#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

class DiagFileName : public wxDialog
{
public:
    DiagFileName(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
                 const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                 long style = wxDEFAULT_DIALOG_STYLE);
    ~DiagFileName() override;

    wxStaticText* m_stNewFilename;
    wxTextCtrl* m_txtNewFilename;
    wxStdDialogButtonSizer* m_sdbSizer;
    wxButton* m_sdbSizerOK;
};
