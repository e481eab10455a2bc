#include "forms/folder_picker.h"

#include <wx/bookctrl.h>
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

// Whether the toolkit shows the window now: it and every window above it are shown, and under a notebook
// it is on the page shown.
bool onScreen(const wxWindow* window)
{
    for (const wxWindow* w = window; w; w = w->GetParent()) {
        if (!w->IsShown())
            return false;
        if (w->IsTopLevel())
            return true;
        if (const auto* book = dynamic_cast<const wxBookCtrlBase*>(w->GetParent()); book && book->GetCurrentPage() != w)
            return false;
    }
    return false;
}

// The notebook whose page holds the window, if any.
wxBookCtrlBase* enclosingBook(wxWindow* window)
{
    for (wxWindow* w = window; w && !w->IsTopLevel(); w = w->GetParent())
        if (auto* book = dynamic_cast<wxBookCtrlBase*>(w->GetParent()))
            return book;
    return nullptr;
}

}  // namespace

FolderPicker::FolderPicker(wxWindow* parent, wxWindowID id, const wxString& path, const wxString& message,
                           const wxPoint& pos, const wxSize& size, long style)
{
    // Created here, not by the base's constructor, so that the stand-in's CreatePicker is the one called.
    Create(parent, id, path, message, pos, size, style);
    // Made in a window on screen, the picker was realized while it was created. Otherwise it is realized
    // when it is first shown, or, made on a page the window already holds, it is shown with its page.
    if (GTKGetDrawingWindow() && onScreen(this)) {
        makeNativeButton();
        return;
    }
    Bind(wxEVT_CREATE, &FolderPicker::onRealized, this);
    if (wxBookCtrlBase* book = enclosingBook(this))
        book->Bind(wxEVT_BOOKCTRL_PAGE_CHANGED, &FolderPicker::onPageShown, this);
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
    if (event.GetWindow() == this && !native_ && onScreen(this))
        makeNativeButton();
}

void FolderPicker::onPageShown(wxBookCtrlEvent& event)
{
    event.Skip();
    if (!native_ && onScreen(this))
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
