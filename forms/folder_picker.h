// The output folder's picker: the toolkit's own directory picker, whose native GTK button is made only
// when the picker is first shown.
#pragma once

#include <wx/bookctrl.h>
#include <wx/filepicker.h>

// GTK's folder button needs a whole file-chooser dialog behind it, and the toolkit builds that dialog
// with the button. Until the picker is first shown (its page shown) a plain combo box stands in:
// it is measured as the native button is and keeps the path and the initial folder it is given; the
// native button then takes its place, with that path, before anything of it is drawn.
class FolderPicker : public wxDirPickerCtrl
{
public:
    FolderPicker(wxWindow* parent, wxWindowID id, const wxString& path, const wxString& message, const wxPoint& pos,
                 const wxSize& size, long style);

    // Whether the native button stands in the picker yet.
    bool hasNativeButton() const { return native_; }

protected:
    wxFileDirPickerWidgetBase* CreatePicker(wxWindow* parent, const wxString& path, const wxString& message,
                                            const wxString& wildcard) override;

private:
    void onRealized(wxWindowCreateEvent& event);
    void onPageShown(wxBookCtrlEvent& event);
    void makeNativeButton();

    wxString message_;
    bool native_ = false;
};
