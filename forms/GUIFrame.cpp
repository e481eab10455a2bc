/*
 * Builds the scanner program's main window: a fixed 200-pixel menu of picture buttons on the left,
 * and on the right a second split with a notebook (Scan, Connection, Profile, Output Option, Log)
 * beside a read-only settings grid. Controls are made at a 1x1 placeholder size with their
 * intended size given as minimum, and labels are made without auto-resizing, so nothing is
 * measured until measureForm lets labels fit their text again and lays the whole tree out once.
 * With Measure::now the constructor builds every page and measures at once; with Measure::later
 * only the Scan page is filled, the other tabs keep empty holders until buildPages, and English
 * button pictures are left unread. Handlers are connected after building and disconnected in the
 * destructor, those of the later pages only if buildPages ran.
 */
#include "forms/GUIFrame.h"

#include <cstring>

#include <wx/gbsizer.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "app/paths.h"
#include "forms/folder_picker.h"
#include "forms/layout.h"
#include "forms/pictures.h"

namespace {

// The toolkit measures a control made without a size of its own at once, before its font, picture and
// items are in place and before GTK gives its page the style it is shown with; the form is measured when
// it stands, and only that measure counts. So controls are made at a placeholder size, which nothing
// measures, and `made` gives each the size it is meant to have.
const wxSize kUnmeasured(1, 1);

// Only the minimum size is set; a sizer merges it with the control's best size, so a -1 component
// (or wxDefaultSize as a whole) leaves that dimension to the control's own measure taken when the
// form is laid out.
template <class Control> Control* made(Control* control, const wxSize& size)
{
    control->SetMinSize(size);
    return control;
}

// The Swiss family is the fallback when the named face is not installed.
wxFont verdana(int points, wxFontWeight weight = wxFONTWEIGHT_NORMAL)
{
    return wxFont(points, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, weight, false, "Verdana");
}

// A picture of the data folder's images/ folder; one that cannot be read stays empty, without a log box.
wxBitmap picture(const char* relative) { return loadPicture(wxString::FromUTF8(dataFolder() + "images/" + relative)); }

// While a window that puts its own language's pictures on the buttons is built (Measure::later), the
// form leaves the English ones (under EN/) unread: they would be decoded only to be replaced before the
// form is measured or drawn.
bool languagePicturesLater = false;

struct LanguagePicturesScope
{
    // Sets the shared flag for the scope's lifetime; the destructor clears it to false rather than
    // restoring a previous value. The only nesting, buildPages run from the constructor, happens
    // with Measure::now, where both scopes set false.
    explicit LanguagePicturesScope(bool later) { languagePicturesLater = later; }
    ~LanguagePicturesScope() { languagePicturesLater = false; }
};

// The picture a visible button starts with; empty when the language's picture comes later.
wxBitmap buttonPicture(const char* relative)
{
    // Only paths under EN/ are deferred; Common/ pictures load in every case. Under Measure::later
    // "EN/button_OK.png" gives wxNullBitmap, "Common/arrow_back.png" is still read.
    if (languagePicturesLater && std::strncmp(relative, "EN/", 3) == 0)
        return wxNullBitmap;
    return picture(relative);
}

// Bitmap buttons are made without a picture and get it afterwards.
wxBitmapButton* pictureButton(wxWindow* parent, const char* relative, long style = wxBU_AUTODRAW | wxBORDER_NONE)
{
    // Made at the placeholder size, then wxDefaultSize as minimum, so once measured the button's
    // best size, its picture plus frame, counts in full.
    auto* button =
        made(new wxBitmapButton(parent, wxID_ANY, wxNullBitmap, wxDefaultPosition, kUnmeasured, style), wxDefaultSize);
    const wxBitmap shown = buttonPicture(relative);
    // A deferred or unreadable picture is not set, and the button stays blank until a bitmap is
    // given to it.
    if (shown.IsOk())
        button->SetBitmap(shown);
    // Puts the picture left of any label text.
    button->SetBitmapPosition(wxLEFT);
    return button;
}

// A button that starts hidden keeps the size it is measured at when made: no layout sizes a hidden window.
wxBitmapButton* hiddenPictureButton(wxWindow* parent, const char* relative)
{
    // Made at wxDefaultSize so it measures itself now, with its picture; it uses picture rather
    // than buttonPicture, so its EN/ picture is read even under Measure::later.
    auto* button = new wxBitmapButton(parent, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxDefaultSize,
                                      wxBU_AUTODRAW | wxBORDER_NONE);
    button->SetBitmap(picture(relative));
    button->SetBitmapPosition(wxLEFT);
    button->Hide();
    return button;
}

wxBitmapButton* menuButton(wxWindow* parent, const char* normal, const char* pressed, const char* focus)
{
    // Each of the three state pictures goes through the same deferral; an empty one leaves the
    // button's default look for that state.
    wxBitmapButton* button = pictureButton(parent, normal);
    const wxBitmap pressedPicture = buttonPicture(pressed);
    if (pressedPicture.IsOk())
        button->SetBitmapPressed(pressedPicture);
    const wxBitmap focusPicture = buttonPicture(focus);
    if (focusPicture.IsOk())
        button->SetBitmapFocus(focusPicture);
    return button;
}

// While the form is built, a label would measure itself anew at each change of its text or font; it is
// measured once the form stands instead (see letLabelsFitTheirText).
wxStaticText* label(wxWindow* parent, const wxString& text, const wxSize& size = wxDefaultSize)
{
    // wxST_NO_AUTORESIZE keeps SetLabel and SetFont from resizing the label; the size argument
    // becomes its minimum, with -1 parts left to its measure.
    return made(new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, kUnmeasured, wxST_NO_AUTORESIZE), size);
}

// From now on a label fits its text again whenever the text or the font changes.
void letLabelsFitTheirText(wxWindow* window)
{
    // Clears the flag on every static text anywhere under the window, depth first through all
    // children. Only the style bit changes here: both callers lay the tree out right after, which
    // is what sizes the labels.
    if (auto* text = dynamic_cast<wxStaticText*>(window))
        text->SetWindowStyleFlag(text->GetWindowStyleFlag() & ~wxST_NO_AUTORESIZE);
    for (wxWindow* child : window->GetChildren())
        letLabelsFitTheirText(child);
}

// Each literal is read as UTF-8, so the non-ASCII language names of m_ChLang come out right
// whatever the narrow encoding of the build.
wxArrayString items(std::initializer_list<const char*> texts)
{
    wxArrayString list;
    for (const char* text : texts)
        list.Add(wxString::FromUTF8(text));
    return list;
}

// The Profile and Output Option panels: white labels on the dark panel.
wxStaticText* whiteLabel(wxWindow* parent, const wxString& text, const wxSize& size = wxDefaultSize)
{
    wxStaticText* st = label(parent, text, size);
    // White text, the only colour readable on panelDark.
    st->SetForegroundColour(wxColour(255, 255, 255));
    return st;
}

wxChoice* profileChoice(wxWindow* parent, std::initializer_list<const char*> texts, int selection, long style = 0)
{
    // Every profile choice is 250 wide, with its height left to the control. The selection is an
    // index into texts and must lie inside it; m_pdColor's 3 selects "Color_BW".
    auto* choice =
        made(new wxChoice(parent, wxID_ANY, wxDefaultPosition, kUnmeasured, items(texts), style), wxSize(250, -1));
    choice->SetSelection(selection);
    return choice;
}

wxSlider* profileSlider(wxWindow* parent, int minimum, int maximum)
{
    // Starts at 0, which lies inside every range the callers pass (-50..50, -10..10, -2..2); 150
    // wide, with wxSL_LABELS showing the value and the limits.
    auto* slider = made(new wxSlider(parent, wxID_ANY, 0, minimum, maximum, wxDefaultPosition, kUnmeasured,
                                     wxSL_HORIZONTAL | wxSL_LABELS),
                        wxSize(150, -1));
    slider->SetFont(verdana(10));
    // The value labels are drawn in the foreground colour, white here for the dark panel.
    slider->SetForegroundColour(wxColour(255, 255, 255));
    return slider;
}

wxGridBagSizer* flexibleGridBag()
{
    // Rows and columns grow only where made growable; none are in this file, so each profile grid
    // keeps its measured size.
    auto* sizer = new wxGridBagSizer(0, 0);
    sizer->SetFlexibleDirection(wxBOTH);
    sizer->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
    return sizer;
}

// Light blue-grey behind the Scan and Connection panels, dark slate behind Profile and Output
// Option.
wxColour panelBlue() { return wxColour(240, 243, 248); }
wxColour panelDark() { return wxColour(71, 88, 108); }
// A span of one row and one column, the span of almost every cell.
const wxGBSpan kOne(1, 1);

// Options the rules hide and show keep their cell, so nothing around them moves.
const int kKeepSpace = wxALL | wxRESERVE_SPACE_EVEN_IF_HIDDEN;

}  // namespace

// Delegates with Measure::now: every page is built and the whole form measured before the
// constructor returns.
GUIFrame::GUIFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                   long style)
    : GUIFrame(parent, id, title, pos, size, style, Measure::now)
{}

// m_measure keeps the choice so buildPages, run later, still knows whether to defer pictures.
GUIFrame::GUIFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                   long style, Measure measure)
    : wxFrame(parent, id, title, pos, size, style, "frame"), m_measure(measure)
{
    // Covers the whole constructor, including buildPages when it is called from here.
    LanguagePicturesScope pictures(measure == Measure::later);

    // Minimum 1500x1100 and maximum 1580x1100: the height is fixed, the width may move only
    // between 1500 and 1580.
    SetSizeHints(wxSize(1500, 1100), wxSize(1580, 1100));

    wxBoxSizer* frameSizer = new wxBoxSizer(wxVERTICAL);

    // The outer split: menu on the left, everything else on the right.
    m_splitter4 = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_3D);

    // Left-hand menu.
    m_panelMenu = new wxPanel(m_splitter4, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    // Foreground and background share one grey, so the menu reads as a plain strip behind its
    // pictures.
    m_panelMenu->SetForegroundColour(wxColour(205, 205, 215));
    m_panelMenu->SetBackgroundColour(wxColour(205, 205, 215));
    // Minimum and maximum together pin the menu at 200 pixels, matching the split position given
    // to m_splitter4.
    m_panelMenu->SetMinSize(wxSize(200, -1));
    m_panelMenu->SetMaxSize(wxSize(200, -1));

    wxBoxSizer* menuSizer = new wxBoxSizer(wxVERTICAL);
    menuSizer->SetMinSize(wxSize(200, -1));
    m_bpMenuScan = menuButton(m_panelMenu, "EN/menu_scan_highlight.png", "EN/menu_scan_highlight.png",
                              "EN/menu_scan_mouseOver.png");
    menuSizer->Add(m_bpMenuScan, 0, wxALL, 5);
    m_bpMenuConnection = menuButton(m_panelMenu, "EN/menu_connection.png", "EN/menu_connection_highlight.png",
                                    "EN/menu_connection_mouseOver.png");
    menuSizer->Add(m_bpMenuConnection, 0, wxALL, 5);
    m_bpMenuProfile = menuButton(m_panelMenu, "EN/menu_profile.png", "EN/menu_profile_highlight.png",
                                 "EN/menu_profile_mouseOver.png");
    menuSizer->Add(m_bpMenuProfile, 0, wxALL, 5);
    m_bpMenuOutput =
        menuButton(m_panelMenu, "EN/menu_output.png", "EN/menu_output_highlight.png", "EN/menu_output_mouseOver.png");
    menuSizer->Add(m_bpMenuOutput, 0, wxALL, 5);
    m_bpMenuLog = menuButton(m_panelMenu, "EN/menu_log.png", "EN/menu_log_highlight.png", "EN/menu_log_mouseOver.png");
    menuSizer->Add(m_bpMenuLog, 0, wxALL, 5);
    // A stretching spacer takes the free height, which pushes the About button to the bottom of
    // the menu.
    menuSizer->Add(0, 0, 1, wxEXPAND, 5);
    m_bpMenuAbout =
        menuButton(m_panelMenu, "EN/menu_about.png", "EN/menu_about_highlight.png", "EN/menu_about_mouseOver.png");
    menuSizer->Add(m_bpMenuAbout, 0, wxALL, 5);

    // Main panel with the inner splitter: notebook on the left, current setting on the right.
    m_panelMain = new wxPanel(m_splitter4, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxBoxSizer* mainSizer = new wxBoxSizer(wxVERTICAL);

    // wxSP_NOSASH: the user cannot drag the boundary between the notebook and the settings grid.
    m_splitter2 = new wxSplitterWindow(m_panelMain, wxID_ANY, wxDefaultPosition, wxSize(-1, -1), wxSP_3D | wxSP_NOSASH);

    // Initial, minimum and maximum width 963 pin the book pane, matching the split position used
    // for m_splitter2.
    m_panelBook = new wxPanel(m_splitter2, wxID_ANY, wxDefaultPosition, wxSize(963, -1), wxTAB_TRAVERSAL);
    m_panelBook->SetMinSize(wxSize(963, -1));
    m_panelBook->SetMaxSize(wxSize(963, -1));
    wxBoxSizer* bookSizer = new wxBoxSizer(wxVERTICAL);
    // The notebook area never measures below 800x600.
    bookSizer->SetMinSize(wxSize(800, 600));

    m_NB = new wxNotebook(m_panelBook, wxID_ANY, wxDefaultPosition, wxSize(500, -1), 0);

    // Scan page.
    m_pageScan = new wxPanel(m_NB, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxBoxSizer* scanSizer = new wxBoxSizer(wxVERTICAL);

    m_panelScanCtl = new wxPanel(m_pageScan, wxID_ANY, wxDefaultPosition, wxSize(-1, -1), wxTAB_TRAVERSAL);
    m_panelScanCtl->SetFont(verdana(12));
    m_panelScanCtl->SetBackgroundColour(panelBlue());
    // Default grid-bag settings here, unlike the profile and output grids made by flexibleGridBag.
    wxGridBagSizer* scanCtlSizer = new wxGridBagSizer(0, 0);

    m_stSIPAdd = label(m_panelScanCtl, "Scanner Name or IP Address", wxDefaultSize);
    m_stSIPAdd->SetFont(verdana(13));
    // The label spans columns 1 and 2, so the address field sits in column 3 like the fields below
    // it.
    scanCtlSizer->Add(m_stSIPAdd, wxGBPosition(1, 1), wxGBSpan(1, 2), wxALL, 5);

    // wxTE_PROCESS_ENTER makes Enter raise wxEVT_TEXT_ENTER for On_SIPAdd_Enter; wxTE_PROCESS_TAB
    // makes Tab a character of the field instead of moving focus.
    m_SIPAdd = made(new wxTextCtrl(m_panelScanCtl, wxID_ANY, wxEmptyString, wxDefaultPosition, kUnmeasured,
                                   wxTE_PROCESS_ENTER | wxTE_PROCESS_TAB),
                    wxSize(200, -1));
    scanCtlSizer->Add(m_SIPAdd, wxGBPosition(1, 3), kOne, wxALL, 5);

    m_bpStartSession = pictureButton(m_panelScanCtl, "EN/button_start_session.png");
    scanCtlSizer->Add(m_bpStartSession, wxGBPosition(1, 4), kOne, wxALL, 5);

    m_stSessionID = label(m_panelScanCtl, "Session ID");
    m_stSessionID->SetFont(verdana(13));
    scanCtlSizer->Add(m_stSessionID, wxGBPosition(2, 1), kOne, wxALL, 5);

    m_txtSessionID = made(
        new wxTextCtrl(m_panelScanCtl, wxID_ANY, wxEmptyString, wxDefaultPosition, kUnmeasured, wxTE_PROCESS_ENTER),
        wxSize(200, -1));
    // Disabled, so the user can read the session id but not edit it.
    m_txtSessionID->Enable(false);
    scanCtlSizer->Add(m_txtSessionID, wxGBPosition(2, 3), kOne, wxALL, 5);

    m_bpStartScan = pictureButton(m_panelScanCtl, "EN/button_start_scan.png");
    // Start Session is the only action button of this panel made enabled; Start Scan and every
    // image, stop, end and OK button start disabled.
    m_bpStartScan->Enable(false);
    scanCtlSizer->Add(m_bpStartScan, wxGBPosition(4, 1), kOne, wxALL, 5);

    m_bpGet1Image = pictureButton(m_panelScanCtl, "EN/button_get_one_image.png");
    m_bpGet1Image->Enable(false);
    scanCtlSizer->Add(m_bpGet1Image, wxGBPosition(5, 1), kOne, wxALL, 5);

    // Range 1..50, initial 1, step 1; SetDigits(0) shows whole numbers although the control holds
    // doubles.
    m_spGetImageNo = made(new wxSpinCtrlDouble(m_panelScanCtl, wxID_ANY, wxEmptyString, wxDefaultPosition, kUnmeasured,
                                               wxSP_ARROW_KEYS, 1, 50, 1, 1),
                          wxDefaultSize);
    m_spGetImageNo->SetDigits(0);
    scanCtlSizer->Add(m_spGetImageNo, wxGBPosition(5, 3), kOne, wxALL, 5);

    m_bpGetAllImage = pictureButton(m_panelScanCtl, "EN/button_get_all_image.png");
    m_bpGetAllImage->Enable(false);
    scanCtlSizer->Add(m_bpGetAllImage, wxGBPosition(5, 4), kOne, wxALL, 5);

    m_bpDelete1Image = pictureButton(m_panelScanCtl, "EN/button_del_one_image.png");
    m_bpDelete1Image->Enable(false);
    scanCtlSizer->Add(m_bpDelete1Image, wxGBPosition(6, 1), kOne, wxALL, 5);

    m_spDeleteImageNo = made(new wxSpinCtrlDouble(m_panelScanCtl, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                                  kUnmeasured, wxSP_ARROW_KEYS, 1, 50, 1, 1),
                             wxDefaultSize);
    m_spDeleteImageNo->SetDigits(0);
    scanCtlSizer->Add(m_spDeleteImageNo, wxGBPosition(6, 3), kOne, wxALL, 5);

    m_bpDeleteallImage = pictureButton(m_panelScanCtl, "EN/button_del_all_image.png");
    m_bpDeleteallImage->Enable(false);
    scanCtlSizer->Add(m_bpDeleteallImage, wxGBPosition(6, 4), kOne, wxALL, 5);

    m_bpStopScan = pictureButton(m_panelScanCtl, "EN/button_stop_scan.png");
    m_bpStopScan->Enable(false);
    scanCtlSizer->Add(m_bpStopScan, wxGBPosition(4, 3), kOne, wxALL, 5);

    m_bpEndSession = pictureButton(m_panelScanCtl, "EN/button_end_session.png");
    m_bpEndSession->Enable(false);
    scanCtlSizer->Add(m_bpEndSession, wxGBPosition(2, 4), kOne, wxALL, 5);

    // Starts with the offline picture; it lies under Common/, so it is read even when language
    // pictures are deferred.
    m_sbmpScannerStatus = made(new wxStaticBitmap(m_panelScanCtl, wxID_ANY, picture("Common/status_offline.png"),
                                                  wxDefaultPosition, kUnmeasured, 0),
                               wxSize(-1, -1));
    scanCtlSizer->Add(m_sbmpScannerStatus, wxGBPosition(3, 3), kOne, wxALL, 5);

    m_stScannerStatus = label(m_panelScanCtl, "Scanner Status:");
    m_stScannerStatus->SetFont(verdana(13));
    scanCtlSizer->Add(m_stScannerStatus, wxGBPosition(3, 1), kOne, wxALL, 5);

    m_stImagesScanned = label(m_panelScanCtl, "Images Scanned");
    m_stImagesScanned->SetFont(verdana(13));
    scanCtlSizer->Add(m_stImagesScanned, wxGBPosition(5, 6), kOne, wxALL, 5);

    m_txtImagesScanned = made(
        new wxTextCtrl(m_panelScanCtl, wxID_ANY, wxEmptyString, wxDefaultPosition, kUnmeasured, 0), wxSize(80, -1));
    m_txtImagesScanned->Enable(false);
    scanCtlSizer->Add(m_txtImagesScanned, wxGBPosition(5, 7), kOne, wxALL, 5);

    m_chkMergePDF =
        made(new wxCheckBox(m_panelScanCtl, wxID_ANY, "Merge PDF", wxDefaultPosition, kUnmeasured, 0), wxDefaultSize);
    m_chkMergePDF->SetValue(true);
    // Checked by default; its border is 6 where its neighbours use 5.
    scanCtlSizer->Add(m_chkMergePDF, wxGBPosition(6, 6), kOne, wxALL, 6);

    m_stAutoStart = label(m_panelScanCtl, "Auto Start");
    m_stAutoStart->SetFont(verdana(13));
    scanCtlSizer->Add(m_stAutoStart, wxGBPosition(8, 1), kOne, wxALL, 5);

    m_pdAutoStart =
        made(new wxChoice(m_panelScanCtl, wxID_ANY, wxDefaultPosition, kUnmeasured, items({"No", "Yes"}), 0),
             wxSize(-1, -1));
    m_pdAutoStart->SetSelection(0);
    scanCtlSizer->Add(m_pdAutoStart, wxGBPosition(8, 3), kOne, wxALL, 5);

    m_stMaxDocLength = label(m_panelScanCtl, "Max Doc Length (mm)");
    m_stMaxDocLength->SetFont(verdana(13));
    scanCtlSizer->Add(m_stMaxDocLength, wxGBPosition(10, 1), kOne, wxALL, 5);

    // Initial value 140 in the range 25..400.
    m_slMaxDocLength = made(new wxSlider(m_panelScanCtl, wxID_ANY, 140, 25, 400, wxDefaultPosition, kUnmeasured,
                                         wxSL_HORIZONTAL | wxSL_LABELS),
                            wxSize(200, -1));
    m_slMaxDocLength->SetFont(verdana(11));
    // The system button-text colour keeps the slider's value labels readable on the light panel.
    m_slMaxDocLength->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    scanCtlSizer->Add(m_slMaxDocLength, wxGBPosition(10, 3), kOne, wxALL, 5);

    m_stLanguage = label(m_panelScanCtl, "Language");
    m_stLanguage->SetFont(verdana(13));
    m_stLanguage->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    scanCtlSizer->Add(m_stLanguage, wxGBPosition(12, 1), kOne, wxALL, 5);

    // Entry order is the selection index: 0 English, 1 traditional and 2 simplified Chinese; 0 is
    // selected below.
    m_ChLang = made(new wxChoice(m_panelScanCtl, wxID_ANY, wxDefaultPosition, kUnmeasured,
                                 items({"English", "繁體中文", "简体中文"}), 0),
                    wxDefaultSize);
    m_ChLang->SetSelection(0);
    scanCtlSizer->Add(m_ChLang, wxGBPosition(12, 3), kOne, wxALL, 5);

    m_bpSettingOK = pictureButton(m_panelScanCtl, "EN/button_OK.png");
    m_bpSettingOK->Enable(false);
    // A 10-pixel border sets the OK button apart from the rows above.
    scanCtlSizer->Add(m_bpSettingOK, wxGBPosition(13, 1), kOne, wxALL, 10);

    m_panelScanCtl->SetSizer(scanCtlSizer);
    scanSizer->Add(m_panelScanCtl, 1, wxEXPAND | wxALL, 5);

    m_panelScanStatus =
        new wxPanel(m_pageScan, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_RAISED | wxTAB_TRAVERSAL);
    m_panelScanStatus->SetFont(verdana(12));
    m_panelScanStatus->SetBackgroundColour(panelBlue());
    wxGridBagSizer* scanStatusSizer = new wxGridBagSizer(0, 0);

    m_stScanStatusTitle = label(m_panelScanStatus, "Scan Status");
    m_stScanStatusTitle->SetFont(verdana(20));
    scanStatusSizer->Add(m_stScanStatusTitle, wxGBPosition(2, 1), kOne, wxALL, 5);

    // Fixed minimum widths, 230 here and 130 for Paper Detected, give the status label columns a
    // set width whatever their text.
    m_stStatusImagesScanned = label(m_panelScanStatus, "Images Scanned", wxSize(230, -1));
    scanStatusSizer->Add(m_stStatusImagesScanned, wxGBPosition(4, 1), kOne, wxALL, 5);

    m_txtStatusImagesScanned = made(
        new wxTextCtrl(m_panelScanStatus, wxID_ANY, wxEmptyString, wxDefaultPosition, kUnmeasured, 0), wxSize(200, -1));
    m_txtStatusImagesScanned->Enable(false);
    scanStatusSizer->Add(m_txtStatusImagesScanned, wxGBPosition(4, 2), kOne, wxALL, 5);

    m_stPaperDetected = label(m_panelScanStatus, "Paper Detected", wxSize(130, -1));
    scanStatusSizer->Add(m_stPaperDetected, wxGBPosition(4, 5), kOne, wxALL, 5);

    m_txtPaperDetected = made(
        new wxTextCtrl(m_panelScanStatus, wxID_ANY, wxEmptyString, wxDefaultPosition, kUnmeasured, 0), wxSize(300, -1));
    m_txtPaperDetected->Enable(false);
    scanStatusSizer->Add(m_txtPaperDetected, wxGBPosition(4, 6), kOne, wxALL, 5);

    m_stImagesStored = label(m_panelScanStatus, "Images Stored on Scanner");
    scanStatusSizer->Add(m_stImagesStored, wxGBPosition(5, 1), kOne, wxALL, 5);

    m_txtImagesStored = made(
        new wxTextCtrl(m_panelScanStatus, wxID_ANY, wxEmptyString, wxDefaultPosition, kUnmeasured, 0), wxSize(200, -1));
    m_txtImagesStored->Enable(false);
    scanStatusSizer->Add(m_txtImagesStored, wxGBPosition(5, 2), kOne, wxALL, 5);

    m_stMemory = label(m_panelScanStatus, "Memory Available");
    scanStatusSizer->Add(m_stMemory, wxGBPosition(6, 1), kOne, wxALL, 5);

    m_txtMemory = made(new wxTextCtrl(m_panelScanStatus, wxID_ANY, wxEmptyString, wxDefaultPosition, kUnmeasured, 0),
                       wxSize(200, -1));
    m_txtMemory->Enable(false);
    scanStatusSizer->Add(m_txtMemory, wxGBPosition(6, 2), kOne, wxALL, 5);

    // Made hidden through hiddenPictureButton, so it already has its size whenever it is shown;
    // hidden items take no cell space.
    m_bpGetStatus = hiddenPictureButton(m_panelScanStatus, "EN/button_scan_status.png");
    m_bpGetStatus->Enable(false);
    scanStatusSizer->Add(m_bpGetStatus, wxGBPosition(8, 1), kOne, wxALL, 5);

    m_stStatus = label(m_panelScanStatus, "Status");
    scanStatusSizer->Add(m_stStatus, wxGBPosition(5, 5), kOne, wxALL, 5);

    m_txtStatus = made(new wxTextCtrl(m_panelScanStatus, wxID_ANY, wxEmptyString, wxDefaultPosition, kUnmeasured, 0),
                       wxSize(300, -1));
    m_txtStatus->Enable(false);
    scanStatusSizer->Add(m_txtStatus, wxGBPosition(5, 6), kOne, wxALL, 5);

    m_panelScanStatus->SetSizer(scanStatusSizer);
    scanSizer->Add(m_panelScanStatus, 1, wxEXPAND | wxALL, 5);

    m_pageScan->SetSizer(scanSizer);
    // Fitted to its content, the page grows to the notebook's page area at the first show and is laid out
    // again then, with the fonts GTK has applied by that time.
    scanSizer->Fit(m_pageScan);
    // Selected on insertion, so Scan is the page shown first; the later pages are added
    // unselected.
    m_NB->AddPage(m_pageScan, "Scan", true);

    // The other pages start as empty holders under their tabs, which buildPages fills.
    for (const char* text : {"Connection", "Profile", "Output Option", "Log"})
        m_NB->AddPage(new wxPanel(m_NB, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL), text, false);
    // With Measure::now the four holders are replaced at once, still inside the constructor's
    // picture scope; with Measure::later they stay empty until buildPages.
    if (measure == Measure::now)
        buildPages();

    // The notebook takes the whole book pane minus a 5-pixel border.
    bookSizer->Add(m_NB, 1, wxEXPAND | wxALL, 5);

    // Current-setting panel.
    m_panelSetting = new wxPanel(m_splitter2, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxBoxSizer* settingSizer = new wxBoxSizer(wxVERTICAL);

    m_panelSettingInner = new wxPanel(m_panelSetting, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxBoxSizer* settingInnerSizer = new wxBoxSizer(wxVERTICAL);

    m_stCurrentSetting = label(m_panelSettingInner, "Scanner Current Setting");
    m_stCurrentSetting->SetFont(verdana(9));
    settingInnerSizer->Add(m_stCurrentSetting, 0, wxALL, 5);

    m_gridSetting = new wxGrid(m_panelSettingInner, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0);
    // A fixed 21 rows by 2 columns, made with cell selection mode.
    m_gridSetting->CreateGrid(21, 2, wxGrid::wxGridSelectCells);
    m_gridSetting->EnableEditing(false);
    m_gridSetting->EnableGridLines(true);
    m_gridSetting->EnableDragGridSize(false);
    m_gridSetting->SetMargins(0, 0);
    // Column widths 185 and 136, 321 pixels of cells beside the row labels; the user may still
    // drag column widths, not their order.
    m_gridSetting->SetColSize(0, 185);
    m_gridSetting->SetColSize(1, 136);
    m_gridSetting->EnableDragColMove(false);
    m_gridSetting->EnableDragColSize(true);
    m_gridSetting->SetColLabelValue(0, "Property");
    m_gridSetting->SetColLabelValue(1, "Value");
    m_gridSetting->SetColLabelSize(30);
    m_gridSetting->SetColLabelAlignment(wxALIGN_CENTER, wxALIGN_CENTER);
    m_gridSetting->EnableDragRowSize(true);
    // wxGRID_AUTOSIZE fits the row-label column to the row numbers.
    m_gridSetting->SetRowLabelSize(wxGRID_AUTOSIZE);
    m_gridSetting->SetRowLabelAlignment(wxALIGN_CENTER, wxALIGN_CENTER);
    m_gridSetting->SetDefaultCellAlignment(wxALIGN_LEFT, wxALIGN_TOP);
    // Proportion 0: the grid keeps its own measured size instead of filling the panel.
    settingInnerSizer->Add(m_gridSetting, 0, wxALL, 5);

    m_panelSettingInner->SetSizer(settingInnerSizer);
    settingSizer->Add(m_panelSettingInner, 1, wxEXPAND | wxALL, 5);

    // The panes take their sizers once split: a split sizes its panes, and panes with sizers would be
    // laid out, and their whole content measured, before the form is finished.
    m_splitter2->SplitVertically(m_panelBook, m_panelSetting, 963);
    m_panelBook->SetSizer(bookSizer);
    m_panelSetting->SetSizer(settingSizer);
    mainSizer->Add(m_splitter2, 1, wxEXPAND, 5);

    // 200 matches the menu pane's fixed width, so the split needs no correction after layout.
    m_splitter4->SplitVertically(m_panelMenu, m_panelMain, 200);
    m_panelMenu->SetSizer(menuSizer);
    m_panelMain->SetSizer(mainSizer);
    frameSizer->Add(m_splitter4, 1, wxEXPAND, 5);
    SetSizer(frameSizer);

    // Under Measure::later nothing is measured here; measureForm is left for after buildPages.
    if (measure == Measure::now)
        measureForm();

    // Timers.
    m_timerStatus.SetOwner(this, 200);
    // Every second, repeating, to OnTimer2Start.
    m_timerStatus.Start(1000, wxTIMER_CONTINUOUS);
    m_timerSession.SetOwner(this, 100);
    // Every 300000 ms, that is five minutes, repeating, to OnTimerStart.
    m_timerSession.Start(300000, wxTIMER_CONTINUOUS);

    // Connections, last, so that no handler runs while the window is built.
    Connect(wxEVT_ACTIVATE, wxActivateEventHandler(GUIFrame::OnActivate));
    Connect(wxEVT_ACTIVATE_APP, wxActivateEventHandler(GUIFrame::OnActivateApp));
    Connect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(GUIFrame::OnClose));
    m_bpMenuScan->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnMyScanClick), nullptr, this);
    m_bpMenuConnection->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnMyConnectionClick), nullptr, this);
    m_bpMenuProfile->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnMyProfileClick), nullptr, this);
    m_bpMenuOutput->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnMyOutputClick), nullptr, this);
    m_bpMenuLog->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnMyLangClick), nullptr, this);
    m_bpMenuAbout->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnMyAboutClick), nullptr, this);
    // CHANGING comes before the switch, so its handler can veto it; CHANGED comes after.
    m_NB->Connect(wxEVT_NOTEBOOK_PAGE_CHANGED, wxBookCtrlEventHandler(GUIFrame::OnNBPageChanged), nullptr, this);
    m_NB->Connect(wxEVT_NOTEBOOK_PAGE_CHANGING, wxBookCtrlEventHandler(GUIFrame::OnNBPageChanging), nullptr, this);
    m_SIPAdd->Connect(wxEVT_TEXT_ENTER, wxCommandEventHandler(GUIFrame::On_SIPAdd_Enter), nullptr, this);
    m_bpStartSession->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_StartSession_Click), nullptr, this);
    m_bpStartScan->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_StartScan_Click), nullptr, this);
    m_bpGet1Image->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_Get1Image_Click), nullptr, this);
    m_bpGetAllImage->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_GetAllImage_Click), nullptr, this);
    m_bpDelete1Image->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_Delete1Image_Click), nullptr, this);
    m_bpDeleteallImage->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_DeleteallImage_Click), nullptr, this);
    m_bpStopScan->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_StopScan_Click), nullptr, this);
    m_bpEndSession->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_EndSession_Click), nullptr, this);
    m_ChLang->Connect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On_ChLang_Change), nullptr, this);
    m_bpSettingOK->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_SettingOK_Click), nullptr, this);
    m_bpGetStatus->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_GetStatus_Click), nullptr, this);
    // Timer events are matched by id, the one given to SetOwner above.
    Connect(200, wxEVT_TIMER, wxTimerEventHandler(GUIFrame::OnTimer2Start));
    Connect(100, wxEVT_TIMER, wxTimerEventHandler(GUIFrame::OnTimerStart));
}

void GUIFrame::buildPages()
{
    // A second call does nothing; the flag also tells the destructor whether the page controls and
    // their connections exist.
    if (m_pagesBuilt)
        return;
    m_pagesBuilt = true;
    // A scope of its own, as this may run after the constructor's scope has ended.
    LanguagePicturesScope pictures(m_measure == Measure::later);

    // Connection page.
    m_pageConnection = new wxPanel(m_NB, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    wxBoxSizer* connectionPageSizer = new wxBoxSizer(wxVERTICAL);

    m_panelConnection =
        new wxPanel(m_pageConnection, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_RAISED | wxTAB_TRAVERSAL);
    // Font and background are set on the panel so the labels and fields inside take them as their
    // parent's.
    m_panelConnection->SetFont(verdana(12));
    m_panelConnection->SetBackgroundColour(panelBlue());
    wxGridBagSizer* connectionSizer = new wxGridBagSizer(0, 0);

    m_stConnectionTitle = label(m_panelConnection, "Connection");
    m_stConnectionTitle->SetFont(verdana(20));
    connectionSizer->Add(m_stConnectionTitle, wxGBPosition(2, 1), kOne, wxALL, 5);

    m_stCIpAdd = label(m_panelConnection, "Scanner Name or IP Address");
    connectionSizer->Add(m_stCIpAdd, wxGBPosition(4, 1), kOne, wxALL, 5);

    m_CIpAdd = made(new wxTextCtrl(m_panelConnection, wxID_ANY, wxEmptyString, wxDefaultPosition, kUnmeasured,
                                   wxTE_PROCESS_ENTER | wxTE_PROCESS_TAB),
                    wxSize(300, -1));
    connectionSizer->Add(m_CIpAdd, wxGBPosition(4, 2), kOne, wxALL, 5);

    // Starts disabled, with the scanner-status picture.
    m_bpConnect = pictureButton(m_panelConnection, "EN/button_scanner_status.png");
    m_bpConnect->Enable(false);
    connectionSizer->Add(m_bpConnect, wxGBPosition(8, 1), kOne, wxALL, 5);

    // Made at its real size without the placeholder, like hiddenPictureButton; its cell in column
    // 14 has no kKeepSpace, so while hidden it takes no room.
    m_txtConnHidden = new wxTextCtrl(m_panelConnection, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, -1), 0);
    m_txtConnHidden->Hide();
    connectionSizer->Add(m_txtConnHidden, wxGBPosition(4, 14), kOne, wxALL, 5);

    m_stScannerName = label(m_panelConnection, "Scanner Name:");
    connectionSizer->Add(m_stScannerName, wxGBPosition(6, 1), kOne, wxALL, 5);

    m_txtScannerName = made(
        new wxTextCtrl(m_panelConnection, wxID_ANY, wxEmptyString, wxDefaultPosition, kUnmeasured, 0), wxSize(300, -1));
    m_txtScannerName->Enable(false);
    connectionSizer->Add(m_txtScannerName, wxGBPosition(6, 2), kOne, wxALL, 5);

    m_stConnSessionID = label(m_panelConnection, "Session ID");
    connectionSizer->Add(m_stConnSessionID, wxGBPosition(7, 1), kOne, wxALL, 5);

    m_txtConnSessionID = made(
        new wxTextCtrl(m_panelConnection, wxID_ANY, wxEmptyString, wxDefaultPosition, kUnmeasured, wxTE_PROCESS_ENTER),
        wxSize(300, -1));
    m_txtConnSessionID->Enable(false);
    connectionSizer->Add(m_txtConnSessionID, wxGBPosition(7, 2), kOne, wxALL, 5);

    m_stLastError = label(m_panelConnection, "Last Error");
    connectionSizer->Add(m_stLastError, wxGBPosition(5, 1), kOne, wxALL, 5);

    m_txtLastError = made(new wxTextCtrl(m_panelConnection, wxID_ANY, wxEmptyString, wxDefaultPosition, kUnmeasured, 0),
                          wxSize(300, -1));
    m_txtLastError->Enable(false);
    connectionSizer->Add(m_txtLastError, wxGBPosition(5, 2), kOne, wxALL, 5);

    m_panelConnection->SetSizer(connectionSizer);
    connectionPageSizer->Add(m_panelConnection, 1, wxEXPAND | wxALL, 10);

    m_pageConnection->SetSizer(connectionPageSizer);
    // Replaces holder 1, the Connection tab.
    placePage(1, m_pageConnection);

    // Profile page.
    m_pageProfile = new wxPanel(m_NB, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    // Bold font, foreground and background all on the page; the minimum height 1200 sets how tall
    // the page measures.
    m_pageProfile->SetFont(verdana(12, wxFONTWEIGHT_BOLD));
    m_pageProfile->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    m_pageProfile->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    m_pageProfile->SetMinSize(wxSize(-1, 1200));
    wxBoxSizer* profilePageSizer = new wxBoxSizer(wxVERTICAL);

    m_panelProfile = new wxPanel(m_pageProfile, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_panelProfile->SetFont(verdana(12));
    m_panelProfile->SetBackgroundColour(panelDark());
    // The dark panel is at least 1000 high, whatever its grid measures.
    m_panelProfile->SetMinSize(wxSize(-1, 1000));
    wxGridBagSizer* profileSizer = flexibleGridBag();

    m_stProfile = whiteLabel(m_panelProfile, "Profile");
    // The title label also paints the dark colour behind its own text.
    m_stProfile->SetBackgroundColour(panelDark());
    profileSizer->Add(m_stProfile, wxGBPosition(1, 1), kOne, wxALL, 5);

    // wxCB_SORT sorts the entries; "1" to "8" are already in order, so index 0 is still "1".
    m_pdProfile = profileChoice(m_panelProfile, {"1", "2", "3", "4", "5", "6", "7", "8"}, 0, wxCB_SORT);
    profileSizer->Add(m_pdProfile, wxGBPosition(1, 2), kOne, wxALL, 5);

    m_stColor = whiteLabel(m_panelProfile, "Color Mode");
    profileSizer->Add(m_stColor, wxGBPosition(2, 1), kOne, wxALL, 5);

    // Preselected defaults by index: Color_BW here, 300 DPI and Simplex below, the first entry
    // elsewhere.
    m_pdColor = profileChoice(m_panelProfile, {"Color", "Gray", "BW", "Color_BW"}, 3);
    profileSizer->Add(m_pdColor, wxGBPosition(2, 2), kOne, wxALL, 5);

    m_stDPI = whiteLabel(m_panelProfile, "DPI");
    profileSizer->Add(m_stDPI, wxGBPosition(3, 1), kOne, wxALL, 5);

    m_pdDPI = profileChoice(m_panelProfile, {"300", "200"}, 0);
    profileSizer->Add(m_pdDPI, wxGBPosition(3, 2), kOne, wxALL, 5);

    m_stSide = whiteLabel(m_panelProfile, "Scanning Side");
    profileSizer->Add(m_stSide, wxGBPosition(4, 1), kOne, wxALL, 5);

    m_pdSide = profileChoice(m_panelProfile, {"Duplex", "Simplex"}, 1);
    profileSizer->Add(m_pdSide, wxGBPosition(4, 2), kOne, wxALL, 5);

    m_stBlankPage = whiteLabel(m_panelProfile, "Skip Blank Page");
    profileSizer->Add(m_stBlankPage, wxGBPosition(5, 1), kOne, wxALL, 5);

    m_pdBlankPage = profileChoice(m_panelProfile, {"No", "Yes"}, 0);
    profileSizer->Add(m_pdBlankPage, wxGBPosition(5, 2), kOne, wxALL, 5);

    m_stOutputFormat = whiteLabel(m_panelProfile, "Output Format");
    profileSizer->Add(m_stOutputFormat, wxGBPosition(6, 1), kOne, wxALL, 5);

    m_pdOutputFormat = profileChoice(m_panelProfile, {"Images", "Single Page Color PDF+BW"}, 0);
    profileSizer->Add(m_pdOutputFormat, wxGBPosition(6, 2), kOne, wxALL, 5);

    m_stAutoBright = whiteLabel(m_panelProfile, "Color Auto Brightness");
    profileSizer->Add(m_stAutoBright, wxGBPosition(7, 1), kOne, wxALL, 5);

    m_pdAutoBright = profileChoice(m_panelProfile, {"None", "Automatic"}, 0);
    profileSizer->Add(m_pdAutoBright, wxGBPosition(7, 2), kOne, wxALL, 5);

    m_stBinMode = whiteLabel(m_panelProfile, "Binarization Mode");
    profileSizer->Add(m_stBinMode, wxGBPosition(8, 1), kOne, wxALL, 5);

    m_pdBinMode = profileChoice(m_panelProfile, {"iThresholding", "None"}, 0);
    profileSizer->Add(m_pdBinMode, wxGBPosition(8, 2), kOne, wxALL, 5);

    // Twenty-six blanks after the text and a minimum width of 200 give this label a set width in
    // column 4.
    m_stContrast = whiteLabel(m_panelProfile, "Contrast" + wxString(' ', 26), wxSize(200, -1));
    // Label and slider keep their cells when hidden, so the rows below do not move up.
    profileSizer->Add(m_stContrast, wxGBPosition(8, 4), kOne, kKeepSpace, 5);

    m_slContrast = profileSlider(m_panelProfile, -50, 50);
    // Replaces the font profileSlider gave, for this slider only.
    m_slContrast->SetFont(
        wxFont(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "System-ui"));
    profileSizer->Add(m_slContrast, wxGBPosition(8, 6), kOne, kKeepSpace, 5);

    m_stBS = whiteLabel(m_panelProfile, "Background Smoothing");
    profileSizer->Add(m_stBS, wxGBPosition(9, 1), kOne, wxALL, 5);

    m_pdBS = profileChoice(m_panelProfile, {"None", "Automatic", "Automatic - Advanced"}, 0);
    profileSizer->Add(m_pdBS, wxGBPosition(9, 2), kOne, wxALL, 5);

    m_stBSAgg = whiteLabel(m_panelProfile, "Background Smoothing Agg");
    profileSizer->Add(m_stBSAgg, wxGBPosition(9, 4), kOne, kKeepSpace, 5);

    m_slBSAgg = profileSlider(m_panelProfile, -10, 10);
    profileSizer->Add(m_slBSAgg, wxGBPosition(9, 6), kOne, kKeepSpace, 5);

    m_stFB = whiteLabel(m_panelProfile, "Foreground Boldness");
    profileSizer->Add(m_stFB, wxGBPosition(10, 1), kOne, wxALL, 5);

    m_pdFB = profileChoice(m_panelProfile, {"None", "Automatic", "Automatic - Advanced"}, 0);
    profileSizer->Add(m_pdFB, wxGBPosition(10, 2), kOne, wxALL, 5);

    m_stFBAgg = whiteLabel(m_panelProfile, "Foreground Aggressivenes");
    profileSizer->Add(m_stFBAgg, wxGBPosition(10, 4), kOne, kKeepSpace, 5);

    m_slFBAgg = profileSlider(m_panelProfile, -10, 10);
    profileSizer->Add(m_slFBAgg, wxGBPosition(10, 6), kOne, kKeepSpace, 5);

    m_stCDO = whiteLabel(m_panelProfile, "Color Drop Out");
    profileSizer->Add(m_stCDO, wxGBPosition(11, 1), kOne, wxALL, 5);

    m_pdCDO = profileChoice(m_panelProfile,
                            {"None", "Red", "Green", "Blue", "Orange", "OrangeAndRed", "Predominant", "Multiple"}, 0);
    profileSizer->Add(m_pdCDO, wxGBPosition(11, 2), kOne, wxALL, 5);

    m_stCDOAgg = whiteLabel(m_panelProfile, "Aggressiveness");
    profileSizer->Add(m_stCDOAgg, wxGBPosition(11, 4), kOne, kKeepSpace, 5);

    m_slCDOAgg = profileSlider(m_panelProfile, -10, 10);
    profileSizer->Add(m_slCDOAgg, wxGBPosition(11, 6), kOne, kKeepSpace, 5);

    m_stBalMode = whiteLabel(m_panelProfile, "Color Balance Mode");
    profileSizer->Add(m_stBalMode, wxGBPosition(12, 1), kOne, wxALL, 5);

    m_pdBalMode = profileChoice(m_panelProfile, {"None", "Automatic", "Automatic - Advanced", "Manual"}, 0);
    profileSizer->Add(m_pdBalMode, wxGBPosition(12, 2), kOne, wxALL, 5);

    // The aggressiveness pair sits under the balance mode in columns 1 and 2, while red, blue and
    // green fill columns 4 and 6 of rows 12 to 14.
    m_stBalAgg = whiteLabel(m_panelProfile, "Color Balance Agressiveness", wxSize(230, -1));
    profileSizer->Add(m_stBalAgg, wxGBPosition(13, 1), kOne, kKeepSpace, 5);

    m_slBalAgg = profileSlider(m_panelProfile, -2, 2);
    profileSizer->Add(m_slBalAgg, wxGBPosition(13, 2), kOne, kKeepSpace, 5);

    m_stBalRed = whiteLabel(m_panelProfile, "Color Balance Red");
    profileSizer->Add(m_stBalRed, wxGBPosition(12, 4), kOne, kKeepSpace, 5);

    m_slBalRed = profileSlider(m_panelProfile, -50, 50);
    profileSizer->Add(m_slBalRed, wxGBPosition(12, 6), kOne, kKeepSpace, 5);

    m_stBalBlue = whiteLabel(m_panelProfile, "Color Balance Blue");
    profileSizer->Add(m_stBalBlue, wxGBPosition(13, 4), kOne, kKeepSpace, 5);

    m_slBalBlue = profileSlider(m_panelProfile, -50, 50);
    profileSizer->Add(m_slBalBlue, wxGBPosition(13, 6), kOne, kKeepSpace, 5);

    m_stBalGreen = whiteLabel(m_panelProfile, "Color Balance Green");
    profileSizer->Add(m_stBalGreen, wxGBPosition(14, 4), kOne, kKeepSpace, 5);

    m_slBalGreen = profileSlider(m_panelProfile, -50, 50);
    profileSizer->Add(m_slBalGreen, wxGBPosition(14, 6), kOne, kKeepSpace, 5);

    m_bpApply = pictureButton(m_panelProfile, "EN/button_apply.png");
    m_bpApply->Enable(false);
    // Both buttons of row 15 sit at the bottom of their cells.
    profileSizer->Add(m_bpApply, wxGBPosition(15, 1), kOne, wxALIGN_BOTTOM, 5);

    // The Save button is made hidden and disabled, with its picture read at once.
    m_bpProfileOK = hiddenPictureButton(m_panelProfile, "EN/button_save.png");
    m_bpProfileOK->Enable(false);
    profileSizer->Add(m_bpProfileOK, wxGBPosition(15, 2), kOne, wxALIGN_BOTTOM, 5);

    m_panelProfile->SetSizer(profileSizer);
    profilePageSizer->Add(m_panelProfile, 1, wxEXPAND | wxALL, 10);

    m_pageProfile->SetSizer(profilePageSizer);
    // Replaces holder 2, the Profile tab.
    placePage(2, m_pageProfile);

    // Output Option page.
    m_pageOutput = new wxPanel(m_NB, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_pageOutput->SetFont(verdana(12));
    m_pageOutput->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    wxBoxSizer* outputPageSizer = new wxBoxSizer(wxVERTICAL);

    m_panelOutput = new wxPanel(m_pageOutput, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_panelOutput->SetFont(verdana(12));
    m_panelOutput->SetBackgroundColour(panelDark());
    wxGridBagSizer* outputSizer = flexibleGridBag();

    // Made empty; the 12 entries go in the order written, which is their index, and the minimum
    // height 360 is set after the placeholder.
    m_LB = made(new wxListBox(m_panelOutput, wxID_ANY, wxDefaultPosition, kUnmeasured, 0, nullptr, 0), wxDefaultSize);
    for (const char* token : {"Filename Prefix", "Host Name", "Uesr Name", "Sequence Number", "YYYY", "MM", "DD", "hh",
                              "mm", "ss", "ms", "_"})
        m_LB->Append(token);
    m_LB->SetMinSize(wxSize(-1, 360));
    // Spans rows 6 to 11 of column 1, beside the prefix and sequence fields.
    outputSizer->Add(m_LB, wxGBPosition(6, 1), wxGBSpan(6, 1), wxALL, 5);

    m_stPrefix = whiteLabel(m_panelOutput, "Filename Prefix");
    outputSizer->Add(m_stPrefix, wxGBPosition(6, 2), kOne, wxALL, 5);

    m_txtPrefix =
        made(new wxTextCtrl(m_panelOutput, wxID_ANY, "Image", wxDefaultPosition, kUnmeasured, 0), wxSize(200, -1));
    outputSizer->Add(m_txtPrefix, wxGBPosition(6, 3), kOne, wxALL, 5);

    m_stSeqNo = whiteLabel(m_panelOutput, "Sequence Number ");
    outputSizer->Add(m_stSeqNo, wxGBPosition(7, 2), kOne, wxALL, 5);

    m_mtxtsqno =
        made(new wxTextCtrl(m_panelOutput, wxID_ANY, wxEmptyString, wxDefaultPosition, kUnmeasured, 0), wxDefaultSize);
    // Overrides the default minimum made just above with a width of 200.
    m_mtxtsqno->SetMinSize(wxSize(200, -1));
    outputSizer->Add(m_mtxtsqno, wxGBPosition(7, 3), kOne, wxALL, 5);

    m_stSeqNoHint = whiteLabel(m_panelOutput, "(Minimum 3 digits)");
    // Spans columns 4 to 6 so the hint does not widen one column.
    outputSizer->Add(m_stSeqNoHint, wxGBPosition(7, 4), wxGBSpan(1, 3), wxALL, 5);

    m_stFormat = whiteLabel(m_panelOutput, "Filename Format");
    outputSizer->Add(m_stFormat, wxGBPosition(16, 1), kOne, wxALL, 5);

    m_txtFormat =
        made(new wxTextCtrl(m_panelOutput, wxID_ANY, wxEmptyString, wxDefaultPosition, kUnmeasured, 0), wxDefaultSize);
    // Disabled, shown only, 450 wide across columns 2 and 3.
    m_txtFormat->Enable(false);
    m_txtFormat->SetMinSize(wxSize(450, -1));
    outputSizer->Add(m_txtFormat, wxGBPosition(16, 2), wxGBSpan(1, 2), wxALL, 5);

    // wxBU_AUTODRAW without wxBORDER_NONE, so these two arrow buttons keep a frame; their Common/
    // pictures are always read.
    m_bpDeleteFormat = pictureButton(m_panelOutput, "Common/arrow_back.png", wxBU_AUTODRAW);
    outputSizer->Add(m_bpDeleteFormat, wxGBPosition(16, 4), kOne, wxALL, 5);

    m_bpDelAllFormat = pictureButton(m_panelOutput, "Common/arrow_doubleback.png", wxBU_AUTODRAW);
    outputSizer->Add(m_bpDelAllFormat, wxGBPosition(16, 5), kOne, wxALL, 5);

    m_stDestination = whiteLabel(m_panelOutput, "Output Destination");
    outputSizer->Add(m_stDestination, wxGBPosition(17, 1), kOne, wxALL, 5);

    // Made at a fixed 450 width instead of the placeholder; wxDIRP_DIR_MUST_EXIST accepts only
    // existing folders.
    m_dpDestination = new FolderPicker(m_panelOutput, wxID_ANY, wxEmptyString, "Select a folder", wxDefaultPosition,
                                       wxSize(450, -1), wxDIRP_DIR_MUST_EXIST | wxDIRP_SMALL);
    // Spans ten columns from column 2.
    outputSizer->Add(m_dpDestination, wxGBPosition(17, 2), wxGBSpan(1, 10), wxALL, 5);

    m_bpOutputOK = pictureButton(m_panelOutput, "EN/button_OK.png");
    outputSizer->Add(m_bpOutputOK, wxGBPosition(18, 1), kOne, wxALL, 5);

    m_bpOutputCancel = pictureButton(m_panelOutput, "EN/button_cancel.png");
    outputSizer->Add(m_bpOutputCancel, wxGBPosition(18, 2), kOne, wxALL, 5);

    m_panelOutput->SetSizer(outputSizer);
    outputPageSizer->Add(m_panelOutput, 1, wxEXPAND | wxALL, 10);

    m_pageOutput->SetSizer(outputPageSizer);
    // Replaces holder 3, the Output Option tab.
    placePage(3, m_pageOutput);

    // Log page.
    m_pageLog = new wxPanel(m_NB, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    // The log page measures at least 100 high.
    m_pageLog->SetMinSize(wxSize(-1, 100));
    wxBoxSizer* logSizer = new wxBoxSizer(wxVERTICAL);

    m_bpGetLog = pictureButton(m_pageLog, "EN/button_scanner_log.png");
    m_bpGetLog->Enable(false);
    logSizer->Add(m_bpGetLog, 0, wxALL, 5);

    // A fixed 300x28 field above the log view.
    m_txtLog =
        made(new wxTextCtrl(m_pageLog, wxID_ANY, wxEmptyString, wxDefaultPosition, kUnmeasured, 0), wxSize(300, 28));
    logSizer->Add(m_txtLog, 0, wxALL, 5);

    // The styled text view takes the remaining height of the page (proportion 1 below).
    m_stcLog = new wxStyledTextCtrl(m_pageLog, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, wxEmptyString);
    m_stcLog->SetUseTabs(true);
    m_stcLog->SetTabWidth(4);
    m_stcLog->SetIndent(4);
    m_stcLog->SetTabIndents(true);
    m_stcLog->SetBackSpaceUnIndents(true);
    m_stcLog->SetViewEOL(false);
    m_stcLog->SetViewWhiteSpace(wxSTC_WS_INVISIBLE);
    // Width 0 hides margin 2.
    m_stcLog->SetMarginWidth(2, 0);
    m_stcLog->SetIndentationGuides(wxSTC_IV_REAL);
    m_stcLog->SetReadOnly(false);
    // Margin 1 shows only the folding markers, 16 pixels wide, and takes mouse clicks.
    m_stcLog->SetMarginType(1, wxSTC_MARGIN_SYMBOL);
    m_stcLog->SetMarginMask(1, wxSTC_MASK_FOLDERS);
    m_stcLog->SetMarginWidth(1, 16);
    m_stcLog->SetMarginSensitive(1, true);
    // Asks the lexer to compute fold levels; without it margin 1 shows no markers.
    m_stcLog->SetProperty("fold", "1");
    m_stcLog->SetFoldFlags(wxSTC_FOLDFLAG_LINEBEFORE_CONTRACTED | wxSTC_FOLDFLAG_LINEAFTER_CONTRACTED);
    m_stcLog->SetMarginType(0, wxSTC_MARGIN_NUMBER);
    // Margin 0 shows line numbers, wide enough for "_99999" in the line-number style: five digits
    // and a spare character.
    m_stcLog->SetMarginWidth(0, m_stcLog->TextWidth(wxSTC_STYLE_LINENUMBER, "_99999"));
    // One folding marker: its marker number, its symbol, and whether it is painted white on black.
    struct FoldMarker
    {
        int number;
        int symbol;
        bool coloured;
    };
    const FoldMarker foldMarkers[] = {
        {wxSTC_MARKNUM_FOLDER, wxSTC_MARK_BOXPLUS, true},
        {wxSTC_MARKNUM_FOLDEROPEN, wxSTC_MARK_BOXMINUS, true},
        {wxSTC_MARKNUM_FOLDERSUB, wxSTC_MARK_EMPTY, false},
        {wxSTC_MARKNUM_FOLDEREND, wxSTC_MARK_BOXPLUS, true},
        {wxSTC_MARKNUM_FOLDEROPENMID, wxSTC_MARK_BOXMINUS, true},
        {wxSTC_MARKNUM_FOLDERMIDTAIL, wxSTC_MARK_EMPTY, false},
        {wxSTC_MARKNUM_FOLDERTAIL, wxSTC_MARK_EMPTY, false},
    };
    for (const FoldMarker& marker : foldMarkers) {
        // Every marker is defined with null colours first; only the box symbols then get their
        // black background and white sign.
        m_stcLog->MarkerDefine(marker.number, marker.symbol, wxNullColour, wxNullColour);
        if (marker.coloured) {
            m_stcLog->MarkerSetBackground(marker.number, wxColour("BLACK"));
            m_stcLog->MarkerSetForeground(marker.number, wxColour("WHITE"));
        }
    }
    // Selection colours follow the system highlight; the view itself is light grey, 224.
    m_stcLog->SetSelBackground(true, wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));
    m_stcLog->SetSelForeground(true, wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
    m_stcLog->SetBackgroundColour(wxColour(224, 224, 224));
    logSizer->Add(m_stcLog, 1, wxEXPAND | wxALL, 5);

    m_pageLog->SetSizer(logSizer);
    // Replaces holder 4, the Log tab.
    placePage(4, m_pageLog);

    // The page handlers are connected only after all four pages stand, as in the constructor.
    m_CIpAdd->Connect(wxEVT_TEXT_ENTER, wxCommandEventHandler(GUIFrame::On_CIpAdd_Enter), nullptr, this);
    m_bpConnect->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_Connect_Click), nullptr, this);
    m_pdProfile->Connect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On_pdProfile_Change), nullptr, this);
    m_pdColor->Connect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On__pdColor_Change), nullptr, this);
    m_pdDPI->Connect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On_pdDPI_Change), nullptr, this);
    m_pdSide->Connect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On_pdSide_Change), nullptr, this);
    m_pdBlankPage->Connect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On__pdBlankPage_Change), nullptr, this);
    m_pdOutputFormat->Connect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On_pdOutputFormat_Change), nullptr, this);
    m_pdAutoBright->Connect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On_pdAutoBright_Change), nullptr, this);
    m_pdBinMode->Connect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On_pdBinMode_Change), nullptr, this);
    m_pdBS->Connect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On_pdBS_Change), nullptr, this);
    m_pdFB->Connect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On_pdFB_Change), nullptr, this);
    m_pdCDO->Connect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On_pdCDO_Change), nullptr, this);
    m_pdBalMode->Connect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On__pdBalMode_Change), nullptr, this);
    m_bpApply->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_Apply_Click), nullptr, this);
    m_bpProfileOK->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_ProfileOK_Click), nullptr, this);
    m_LB->Connect(wxEVT_LISTBOX, wxCommandEventHandler(GUIFrame::On_LBitemSelected), nullptr, this);
    m_mtxtsqno->Connect(wxEVT_CHAR, wxKeyEventHandler(GUIFrame::On_mtxtsqno_char), nullptr, this);
    m_bpDeleteFormat->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_DeleteFormatClick), nullptr, this);
    m_bpDelAllFormat->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_DelAllFormatClick), nullptr, this);
    m_bpOutputOK->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_OutputOK_Click), nullptr, this);
    m_bpOutputCancel->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_OutputCancel_Click), nullptr, this);
    m_bpGetLog->Connect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_bpGetLog_Clicked), nullptr, this);
}

// A page takes its holder's place under the same tab, and is the one shown if its holder was. Each page is
// filled before it joins the notebook: its text fields take their height from the style they have then.
void GUIFrame::placePage(size_t index, wxPanel* page)
{
    // Read before inserting, since inserting shifts the holder one place on.
    wxWindow* holder = m_NB->GetPage(index);
    const bool shown = m_NB->GetSelection() == static_cast<int>(index);
    // The page goes in before its holder and takes its tab text; with index 2 the page is at 2 and
    // the holder moves to 3.
    m_NB->InsertPage(index, page, m_NB->GetPageText(index), false);
    // ChangeSelection switches pages without sending the changing and changed events.
    if (shown)
        m_NB->ChangeSelection(index);
    // RemovePage only detaches the holder from the notebook; Destroy then frees it.
    m_NB->RemovePage(index + 1);
    holder->Destroy();
}

void GUIFrame::measurePages()
{
    // Only the four pages buildPages made, so it must run after buildPages: the page pointers are
    // set there.
    for (wxWindow* page : {m_pageConnection, m_pageProfile, m_pageOutput, m_pageLog}) {
        letLabelsFitTheirText(page);
        // Each page is laid out on its own, once its labels fit their text again.
        layOutTree(page, Measures::takeAgain);
    }
}

void GUIFrame::measureForm()
{
    // The few sizes the toolkit took while the tree was built (the Scan page's fit) predate the style GTK
    // gives a page once it is in the notebook, so every window is measured afresh, then laid out from the
    // top.
    letLabelsFitTheirText(this);
    // Labels fit their text first, so the layout that follows measures their real text.
    layOutTree(this, Measures::takeAgain);
    // Set only here, after the whole tree has been laid out.
    m_formMeasured = true;
}

GUIFrame::~GUIFrame()
{
    // Nothing of the form may run once the frame goes: every connection is removed before the window tree.
    Disconnect(wxEVT_ACTIVATE, wxActivateEventHandler(GUIFrame::OnActivate));
    Disconnect(wxEVT_ACTIVATE_APP, wxActivateEventHandler(GUIFrame::OnActivateApp));
    Disconnect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(GUIFrame::OnClose));
    m_bpMenuScan->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnMyScanClick), nullptr, this);
    m_bpMenuConnection->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnMyConnectionClick), nullptr, this);
    m_bpMenuProfile->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnMyProfileClick), nullptr, this);
    m_bpMenuOutput->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnMyOutputClick), nullptr, this);
    m_bpMenuLog->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnMyLangClick), nullptr, this);
    m_bpMenuAbout->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::OnMyAboutClick), nullptr, this);
    m_NB->Disconnect(wxEVT_NOTEBOOK_PAGE_CHANGED, wxBookCtrlEventHandler(GUIFrame::OnNBPageChanged), nullptr, this);
    m_NB->Disconnect(wxEVT_NOTEBOOK_PAGE_CHANGING, wxBookCtrlEventHandler(GUIFrame::OnNBPageChanging), nullptr, this);
    m_SIPAdd->Disconnect(wxEVT_TEXT_ENTER, wxCommandEventHandler(GUIFrame::On_SIPAdd_Enter), nullptr, this);
    m_bpStartSession->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_StartSession_Click), nullptr, this);
    m_bpStartScan->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_StartScan_Click), nullptr, this);
    m_bpGet1Image->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_Get1Image_Click), nullptr, this);
    m_bpGetAllImage->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_GetAllImage_Click), nullptr, this);
    m_bpDelete1Image->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_Delete1Image_Click), nullptr, this);
    m_bpDeleteallImage->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_DeleteallImage_Click), nullptr,
                                   this);
    m_bpStopScan->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_StopScan_Click), nullptr, this);
    m_bpEndSession->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_EndSession_Click), nullptr, this);
    m_ChLang->Disconnect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On_ChLang_Change), nullptr, this);
    m_bpSettingOK->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_SettingOK_Click), nullptr, this);
    m_bpGetStatus->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_GetStatus_Click), nullptr, this);
    // The page controls exist only once buildPages has run; before that their pointers name no
    // control.
    if (m_pagesBuilt) {
        m_CIpAdd->Disconnect(wxEVT_TEXT_ENTER, wxCommandEventHandler(GUIFrame::On_CIpAdd_Enter), nullptr, this);
        m_bpConnect->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_Connect_Click), nullptr, this);
        m_pdProfile->Disconnect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On_pdProfile_Change), nullptr, this);
        m_pdColor->Disconnect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On__pdColor_Change), nullptr, this);
        m_pdDPI->Disconnect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On_pdDPI_Change), nullptr, this);
        m_pdSide->Disconnect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On_pdSide_Change), nullptr, this);
        m_pdBlankPage->Disconnect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On__pdBlankPage_Change), nullptr, this);
        m_pdOutputFormat->Disconnect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On_pdOutputFormat_Change), nullptr,
                                     this);
        m_pdAutoBright->Disconnect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On_pdAutoBright_Change), nullptr,
                                   this);
        m_pdBinMode->Disconnect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On_pdBinMode_Change), nullptr, this);
        m_pdBS->Disconnect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On_pdBS_Change), nullptr, this);
        m_pdFB->Disconnect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On_pdFB_Change), nullptr, this);
        m_pdCDO->Disconnect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On_pdCDO_Change), nullptr, this);
        m_pdBalMode->Disconnect(wxEVT_CHOICE, wxCommandEventHandler(GUIFrame::On__pdBalMode_Change), nullptr, this);
        m_bpApply->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_Apply_Click), nullptr, this);
        m_bpProfileOK->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_ProfileOK_Click), nullptr, this);
        m_LB->Disconnect(wxEVT_LISTBOX, wxCommandEventHandler(GUIFrame::On_LBitemSelected), nullptr, this);
        m_mtxtsqno->Disconnect(wxEVT_CHAR, wxKeyEventHandler(GUIFrame::On_mtxtsqno_char), nullptr, this);
        m_bpDeleteFormat->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_DeleteFormatClick), nullptr,
                                     this);
        m_bpDelAllFormat->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_DelAllFormatClick), nullptr,
                                     this);
        m_bpOutputOK->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_OutputOK_Click), nullptr, this);
        m_bpOutputCancel->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_OutputCancel_Click), nullptr,
                                     this);
        m_bpGetLog->Disconnect(wxEVT_BUTTON, wxCommandEventHandler(GUIFrame::On_bpGetLog_Clicked), nullptr, this);
    }
    // Same ids as in the constructor, so only these two timer connections go.
    Disconnect(200, wxEVT_TIMER, wxTimerEventHandler(GUIFrame::OnTimer2Start));
    Disconnect(100, wxEVT_TIMER, wxTimerEventHandler(GUIFrame::OnTimerStart));

    // The timer members go with the object, before the window tree; no tick may come in between.
    m_timerStatus.Stop();
    m_timerSession.Stop();
}
