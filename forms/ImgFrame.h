// The image preview window: one picture in a frame, set by whoever opens it.
#pragma once

#include <wx/frame.h>
#include <wx/statbmp.h>

class ImgFrame : public wxFrame
{
public:
    ImgFrame(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
             long style = wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL);
    ~ImgFrame() override;

    // Lets the close pass on, so the toolkit destroys the window.
    virtual void On_imgviewer_close(wxCloseEvent& event);

    wxStaticBitmap* m_sbmpImage;
};
