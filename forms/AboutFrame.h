// The about window: the scanner's picture above, the logo, product title and version below.
#pragma once

#include <wx/bmpbuttn.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/splitter.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

class AboutFrame : public wxFrame
{
public:
    AboutFrame(wxWindow* parent, wxWindowID id = wxID_ANY, const wxString& title = wxEmptyString,
               const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
               long style = wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL);
    ~AboutFrame() override;

    // Places the sash once, at the first idle time, then unbinds itself.
    void m_splitter3OnIdle(wxIdleEvent&);

    // The blank around the scanner picture on every side.
    static constexpr int kPictureBorder = 5;
    // The picture pane is never lower than this, however small the picture.
    static constexpr int kPicturePaneHeight = 500;

    // The largest picture the window shows whole on its display, with the texts below it.
    wxSize pictureRoom() const;
    // Sizes the window so that a picture of this size shows whole above the logo, the title and the
    // version, each at its full size, puts the sash between the two panes, and keeps the window on its
    // display.
    void fitTo(const wxSize& picture);

    wxSplitterWindow* m_splitter3;
    wxPanel* m_panelPicture;
    wxPanel* m_panelInfo;
    wxBitmapButton* m_bpLogo;
    wxStaticText* m_stTitle;
    wxStaticText* m_stVersion;
    wxStaticBitmap* m_sbmpScanner;
};
