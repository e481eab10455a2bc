/*
 * Builds the about window as a horizontal split: a picture pane on top holding a static bitmap
 * that starts empty, and an info pane below with the logo button and two centred text lines in one
 * 16-point font. The constructor only builds the tree; the sash is placed once at the first idle
 * time. Afterwards pictureRoom reports how large a picture can be on the frame's current display
 * with the texts still below it, and fitTo sizes the frame around a given picture, pins both panes
 * at their minimum sizes and pulls the frame back inside its display.
 */
#include "forms/AboutFrame.h"

#include <algorithm>

#include <wx/display.h>
#include <wx/sizer.h>

#include "app/paths.h"
#include "forms/pictures.h"

AboutFrame::AboutFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                       long style)
    : wxFrame(parent, id, title, pos, size, style, "frame")
{
    // Minimum height 730 with any width, and no maximum, so fitTo may grow the frame freely.
    SetSizeHints(wxSize(-1, 730), wxDefaultSize);

    wxBoxSizer* outerSizer = new wxBoxSizer(wxVERTICAL);

    m_splitter3 = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_3D, "splitter");
    m_splitter3->Bind(wxEVT_IDLE, &AboutFrame::m_splitter3OnIdle, this);

    m_panelPicture = new wxPanel(m_splitter3, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    // Keeps the picture pane at least kPicturePaneHeight tall even while the bitmap is still empty
    // and measures nothing.
    m_panelPicture->SetMinSize(wxSize(-1, kPicturePaneHeight));
    wxBoxSizer* pictureSizer = new wxBoxSizer(wxVERTICAL);
    pictureSizer->SetMinSize(wxSize(-1, -1));
    // Made with wxNullBitmap, so it adds no size to the pane until a bitmap is set.
    m_sbmpScanner = new wxStaticBitmap(m_panelPicture, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0);
    pictureSizer->Add(m_sbmpScanner, 0, wxALL, kPictureBorder);
    m_panelPicture->SetSizer(pictureSizer);
    m_panelPicture->Layout();
    pictureSizer->Fit(m_panelPicture);

    m_panelInfo = new wxPanel(m_splitter3, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxBoxSizer* infoSizer = new wxBoxSizer(wxVERTICAL);

    m_bpLogo = new wxBitmapButton(m_panelInfo, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxDefaultSize, wxBU_AUTODRAW);
    // A missing logo leaves the button empty, without a log box.
    m_bpLogo->SetBitmap(loadPicture(wxString::FromUTF8(dataFolder() + "images/Common/DO.png")));
    m_bpLogo->SetBitmapPosition(wxLEFT);
    infoSizer->Add(m_bpLogo, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    const wxFont textFont(16, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Verdana");

    m_stTitle = new wxStaticText(m_panelInfo, wxID_ANY, "Dovrin Ostrel Driverless Scanning Software", wxDefaultPosition,
                                 wxDefaultSize, 0);
    m_stTitle->Wrap(-1);
    m_stTitle->SetFont(textFont);
    infoSizer->Add(m_stTitle, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    m_stVersion = new wxStaticText(m_panelInfo, wxID_ANY, wxString("1.3.0.1 UOS ARM", *wxConvCurrent),
                                   wxDefaultPosition, wxDefaultSize, 0);
    m_stVersion->Wrap(-1);
    m_stVersion->SetFont(textFont);
    infoSizer->Add(m_stVersion, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    m_panelInfo->SetSizer(infoSizer);
    m_panelInfo->Layout();
    infoSizer->Fit(m_panelInfo);

    // Position 0 here is only provisional: the idle handler places the sash again once the frame
    // has its real size.
    m_splitter3->SplitHorizontally(m_panelPicture, m_panelInfo, 0);
    outerSizer->Add(m_splitter3, 1, wxEXPAND, 5);

    SetSizer(outerSizer);
    Layout();
    Centre(wxBOTH);
}

AboutFrame::~AboutFrame() = default;

void AboutFrame::m_splitter3OnIdle(wxIdleEvent&)
{
    // Position 0 puts the sash in the middle; the panes keep at least their minimum sizes.
    m_splitter3->SetSashPosition(0, true);
    // Unbinding after the first idle event means later idle events cannot move the sash back, for
    // example after fitTo has placed it under the picture.
    m_splitter3->Unbind(wxEVT_IDLE, &AboutFrame::m_splitter3OnIdle, this);
}

namespace {

wxRect displayAreaOf(const wxWindow* window)
{
    // wxNOT_FOUND comes back when the window lies on no display, for instance while it is off
    // screen; display 0 is used then.
    const int index = wxDisplay::GetFromWindow(window);
    // The client area leaves out what the desktop reserves, such as panels, so the room computed
    // from it is what the frame can really cover.
    return wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
}

}  // namespace

wxSize AboutFrame::pictureRoom() const
{
    const wxRect area = displayAreaOf(this);
    // The decorations: outer size minus client size, e.g. a 1024x768 frame with a 1000x720 client
    // area gives 24x48.
    const wxSize frame = GetSize() - GetClientSize();
    const wxSize info = m_panelInfo->GetBestSize();
    const int width = area.width - frame.x - 2 * kPictureBorder;
    // Example: a display area 1040 high, decorations 48, texts 200, sash 6 and borders 10 leave
    // 1040-48-200-6-10 = 776 pixels for the picture.
    const int height = area.height - frame.y - info.y - m_splitter3->GetSashSize() - 2 * kPictureBorder;
    // Clamped to 1 so a very small display never yields a zero or negative size.
    return wxSize(std::max(width, 1), std::max(height, 1));
}

void AboutFrame::fitTo(const wxSize& picture)
{
    // Each pane at least as big as what it shows: the splitter keeps them at their minimum sizes.
    const wxSize pictureArea(picture.x + 2 * kPictureBorder,
                             std::max(kPicturePaneHeight, picture.y + 2 * kPictureBorder));
    // Example: a 600x300 picture gives a pane of 610 x max(500, 310) = 610x500; a 600x700 picture
    // gives 610x710.
    m_panelPicture->SetMinSize(pictureArea);
    // Drops the cached best size so the next call measures the logo and texts as they are now.
    m_panelInfo->InvalidateBestSize();
    const wxSize info = m_panelInfo->GetBestSize();
    m_panelInfo->SetMinSize(info);

    const int sash = m_splitter3->GetSashSize();
    // Width is the wider of the two panes, height both panes plus the sash; with a 610x500 picture
    // pane, 400x200 texts and a 6-pixel sash the client area becomes 610x706.
    SetClientSize(wxSize(std::max(pictureArea.x, info.x), pictureArea.y + sash + info.y));
    // The sash goes right under the picture pane, so the info pane gets exactly the rest.
    m_splitter3->SetSashPosition(pictureArea.y, true);
    Layout();

    // Moved no more than needed to lie inside its display.
    const wxRect area = displayAreaOf(this);
    wxRect rect = GetRect();
    // Keeps the left edge between the area's left edge and the last position where the frame still
    // fits; max is applied last, so a frame wider than the area starts at area.x. Example: area
    // 0..1919, width 800, x 1500 becomes min(1500, 1120) = 1120.
    rect.x = std::max(area.x, std::min(rect.x, area.GetRight() + 1 - rect.width));
    rect.y = std::max(area.y, std::min(rect.y, area.GetBottom() + 1 - rect.height));
    // Moves only when the clamp changed something.
    if (rect.GetPosition() != GetPosition())
        Move(rect.GetPosition());
}
