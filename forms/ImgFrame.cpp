/*
 * Builds the preview frame: a vertical sizer holding one static bitmap, empty at first, with a
 * 5-pixel border, centred on screen.
 */
#include "forms/ImgFrame.h"

#include <wx/sizer.h>

ImgFrame::ImgFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                   long style)
    : wxFrame(parent, id, title, pos, size, style, "frame")
{
    SetSizeHints(wxDefaultSize, wxDefaultSize);

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    m_sbmpImage = new wxStaticBitmap(this, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0);
    sizer->Add(m_sbmpImage, 0, wxALL, 5);

    SetSizer(sizer);
    Layout();
    Centre(wxBOTH);

    // Bound through a virtual member, so an override in a derived class receives the close.
    Bind(wxEVT_CLOSE_WINDOW, &ImgFrame::On_imgviewer_close, this);
}

ImgFrame::~ImgFrame() = default;

void ImgFrame::On_imgviewer_close(wxCloseEvent& event) { event.Skip(); }
