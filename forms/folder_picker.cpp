#include "forms/folder_picker.h"

#include <wx/choice.h>

namespace {

// Holds the path and the initial folder until the native button is made.
class StandInButton : public wxChoice, public wxFileDirPickerWidgetBase
{
public:
    StandInButton(wxWindow* parent, const wxString& path) : wxChoice(parent, wxID_ANY) { m_path = path; }

    void SetInitialDirectory(const wxString& folder) override { initialFolder = folder; }
    wxControl* AsControl() override { return this; }

    wxString initialFolder;

protected:
    void UpdateDialogPath(wxDialog*) override {}
    void UpdatePathFromDialog(wxDialog*) override {}
};

}  // namespace

FolderPicker::FolderPicker(wxWindow* parent, wxWindowID id, const wxString& path, const wxString& message,
                           const wxPoint& pos, const wxSize& size, long style)
{
    // Created here, not by the base's constructor, so that the stand-in's CreatePicker is the one called.
    Create(parent, id, path, message, pos, size, style);
    // Made in a window already on screen, the picker was realized while it was created.
    if (IsShownOnScreen())
        makeNativeButton();
    else
        Bind(wxEVT_CREATE, &FolderPicker::onRealized, this);
}

wxFileDirPickerWidgetBase* FolderPicker::CreatePicker(wxWindow* parent, const wxString& path, const wxString& message,
                                                      const wxString&)
{
    message_ = message;
    return new StandInButton(parent, path);
}

void FolderPicker::onRealized(wxWindowCreateEvent& event)
{
    event.Skip();
    if (event.GetWindow() == this && !native_)
        makeNativeButton();
}

void FolderPicker::makeNativeButton()
{
    auto* standIn = static_cast<StandInButton*>(m_pickerIface);
    wxFileDirPickerWidgetBase* button = wxDirPickerCtrl::CreatePicker(this, standIn->GetPath(), message_, wxString());
    if (!standIn->initialFolder.empty())
        button->SetInitialDirectory(standIn->initialFolder);
    wxControl* control = button->AsControl();
    m_sizer->Replace(standIn, control);
    standIn->Destroy();
    m_pickerIface = button;
    m_picker = control;
    native_ = true;
    DoConnect(control, this);

    // Sized as the toolkit sizes a new picker, and the form laid out again should the native button
    // measure otherwise than its stand-in.
    const wxSize before = GetBestSize();
    SetInitialSize(GetMinSize());
    Layout();
    if (GetBestSize() != before && GetParent())
        GetParent()->Layout();
}
