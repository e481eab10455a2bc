// The main window's form: builds the window tree, keeps a pointer to every control and connects every
// event to a virtual handler that lets the event pass on.
#pragma once

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filepicker.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/splitter.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/stc/stc.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

// Each handler declared below only calls Skip, so the bare form acts on nothing itself and the
// toolkit's default processing still runs; a derived window overrides the handlers it needs, and
// an override that should keep that default processing must call Skip too.
class GUIFrame : public wxFrame
{
public:
    // The form, measured and laid out once it stands.
    GUIFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
             long style);
    // Declared override, so deleting the form through a wxFrame or wxWindow pointer still runs
    // this destructor before the base's.
    ~GUIFrame() override;

    // The controls, public so that the workflow and the tests reach them. The Connection, Profile, Output
    // Option and Log pages' controls are null until buildPages has made them.
    // Frame, menu, Scan and Connection pages.
    wxSplitterWindow* m_splitter4 = nullptr;
    // A wxWidgets child window is destroyed together with its parent, so a pointer here must not
    // be used once the window holding that control is gone.
    wxPanel* m_panelMenu = nullptr;
    wxBitmapButton* m_bpMenuScan = nullptr;
    wxBitmapButton* m_bpMenuConnection = nullptr;
    wxBitmapButton* m_bpMenuProfile = nullptr;
    wxBitmapButton* m_bpMenuOutput = nullptr;
    wxBitmapButton* m_bpMenuLog = nullptr;
    wxBitmapButton* m_bpMenuAbout = nullptr;
    wxPanel* m_panelMain = nullptr;
    wxSplitterWindow* m_splitter2 = nullptr;
    wxPanel* m_panelBook = nullptr;
    // wxNotebook reports a page switch twice: first as changing, which a handler may veto so the
    // current page stays, then as changed once the new page is shown; OnNBPageChanging and
    // OnNBPageChanged take these two.
    wxNotebook* m_NB = nullptr;
    wxPanel* m_pageScan = nullptr;
    wxPanel* m_panelScanCtl = nullptr;
    wxStaticText* m_stSIPAdd = nullptr;
    wxTextCtrl* m_SIPAdd = nullptr;
    wxBitmapButton* m_bpStartSession = nullptr;
    wxStaticText* m_stSessionID = nullptr;
    wxTextCtrl* m_txtSessionID = nullptr;
    wxBitmapButton* m_bpStartScan = nullptr;
    wxBitmapButton* m_bpGet1Image = nullptr;
    // A double spin control returns its value as a double, so code that needs a whole number must
    // convert it; a plain cast truncates, turning 2.7 into 2.
    wxSpinCtrlDouble* m_spGetImageNo = nullptr;
    wxBitmapButton* m_bpGetAllImage = nullptr;
    wxBitmapButton* m_bpDelete1Image = nullptr;
    // Read the same way as m_spGetImageNo, a double that must be converted to a whole number.
    wxSpinCtrlDouble* m_spDeleteImageNo = nullptr;
    wxBitmapButton* m_bpDeleteallImage = nullptr;
    wxBitmapButton* m_bpStopScan = nullptr;
    wxBitmapButton* m_bpEndSession = nullptr;
    wxStaticBitmap* m_sbmpScannerStatus = nullptr;
    wxStaticText* m_stScannerStatus = nullptr;
    wxStaticText* m_stImagesScanned = nullptr;
    wxTextCtrl* m_txtImagesScanned = nullptr;
    wxCheckBox* m_chkMergePDF = nullptr;
    wxStaticText* m_stAutoStart = nullptr;
    // Setting a wxChoice's selection from code raises no event, so a handler bound to it runs only
    // when the user picks; GetSelection returns wxNOT_FOUND when nothing is selected.
    wxChoice* m_pdAutoStart = nullptr;
    wxStaticText* m_stMaxDocLength = nullptr;
    wxSlider* m_slMaxDocLength = nullptr;
    wxStaticText* m_stLanguage = nullptr;
    wxChoice* m_ChLang = nullptr;
    wxBitmapButton* m_bpSettingOK = nullptr;
    wxPanel* m_pageConnection = nullptr;
    wxPanel* m_panelConnection = nullptr;
    wxStaticText* m_stConnectionTitle = nullptr;
    wxStaticText* m_stCIpAdd = nullptr;
    wxTextCtrl* m_CIpAdd = nullptr;
    wxStaticText* m_stStatus = nullptr;
    wxTextCtrl* m_txtStatus = nullptr;
    wxBitmapButton* m_bpConnect = nullptr;
    wxTextCtrl* m_txtConnHidden = nullptr;
    wxStaticText* m_stScannerName = nullptr;
    wxTextCtrl* m_txtScannerName = nullptr;
    wxStaticText* m_stConnSessionID = nullptr;
    wxTextCtrl* m_txtConnSessionID = nullptr;
    wxPanel* m_panelScanStatus = nullptr;
    wxStaticText* m_stScanStatusTitle = nullptr;
    wxStaticText* m_stStatusImagesScanned = nullptr;
    wxTextCtrl* m_txtStatusImagesScanned = nullptr;
    wxStaticText* m_stPaperDetected = nullptr;
    wxTextCtrl* m_txtPaperDetected = nullptr;
    wxStaticText* m_stImagesStored = nullptr;
    wxTextCtrl* m_txtImagesStored = nullptr;
    wxStaticText* m_stLastError = nullptr;
    wxTextCtrl* m_txtLastError = nullptr;
    wxStaticText* m_stMemory = nullptr;
    wxTextCtrl* m_txtMemory = nullptr;
    wxBitmapButton* m_bpGetStatus = nullptr;

    // Profile page.
    wxPanel* m_pageProfile = nullptr;
    wxPanel* m_panelProfile = nullptr;
    wxStaticText* m_stProfile = nullptr;
    // The helpers in choice_select.h apply a stored index to a choice like this one: for a choice
    // of three items, index 5 is ignored by selectIfPresent and shows no entry under selectOrNone.
    wxChoice* m_pdProfile = nullptr;
    wxStaticText* m_stColor = nullptr;
    wxChoice* m_pdColor = nullptr;
    wxStaticText* m_stDPI = nullptr;
    wxChoice* m_pdDPI = nullptr;
    wxStaticText* m_stSide = nullptr;
    wxChoice* m_pdSide = nullptr;
    wxStaticText* m_stBlankPage = nullptr;
    wxChoice* m_pdBlankPage = nullptr;
    wxStaticText* m_stOutputFormat = nullptr;
    wxChoice* m_pdOutputFormat = nullptr;
    wxStaticText* m_stAutoBright = nullptr;
    wxChoice* m_pdAutoBright = nullptr;
    wxStaticText* m_stBinMode = nullptr;
    wxChoice* m_pdBinMode = nullptr;
    wxStaticText* m_stContrast = nullptr;
    wxSlider* m_slContrast = nullptr;
    wxStaticText* m_stBS = nullptr;
    wxChoice* m_pdBS = nullptr;
    wxStaticText* m_stBSAgg = nullptr;
    wxSlider* m_slBSAgg = nullptr;
    wxStaticText* m_stFB = nullptr;
    wxChoice* m_pdFB = nullptr;
    wxStaticText* m_stFBAgg = nullptr;
    wxSlider* m_slFBAgg = nullptr;
    wxStaticText* m_stCDO = nullptr;
    wxChoice* m_pdCDO = nullptr;
    wxStaticText* m_stCDOAgg = nullptr;
    wxSlider* m_slCDOAgg = nullptr;
    wxStaticText* m_stBalMode = nullptr;
    wxChoice* m_pdBalMode = nullptr;
    wxStaticText* m_stBalAgg = nullptr;
    wxSlider* m_slBalAgg = nullptr;
    wxStaticText* m_stBalRed = nullptr;
    wxSlider* m_slBalRed = nullptr;
    wxStaticText* m_stBalBlue = nullptr;
    wxSlider* m_slBalBlue = nullptr;
    wxStaticText* m_stBalGreen = nullptr;
    wxSlider* m_slBalGreen = nullptr;
    wxBitmapButton* m_bpApply = nullptr;
    wxBitmapButton* m_bpProfileOK = nullptr;

    // Output Option page.
    wxPanel* m_pageOutput = nullptr;
    wxPanel* m_panelOutput = nullptr;
    // A list box, like a choice, raises no selection event when its selection is set from code;
    // only a user's selection reaches On_LBitemSelected.
    wxListBox* m_LB = nullptr;
    wxStaticText* m_stPrefix = nullptr;
    wxTextCtrl* m_txtPrefix = nullptr;
    wxStaticText* m_stSeqNo = nullptr;
    wxTextCtrl* m_mtxtsqno = nullptr;
    wxStaticText* m_stSeqNoHint = nullptr;
    wxStaticText* m_stFormat = nullptr;
    wxTextCtrl* m_txtFormat = nullptr;
    wxBitmapButton* m_bpDeleteFormat = nullptr;
    wxBitmapButton* m_bpDelAllFormat = nullptr;
    wxStaticText* m_stDestination = nullptr;
    // Typed as the base directory picker, so it can point at a FolderPicker, whose native GTK
    // button may only exist once its page has been shown.
    wxDirPickerCtrl* m_dpDestination = nullptr;
    wxBitmapButton* m_bpOutputOK = nullptr;
    wxBitmapButton* m_bpOutputCancel = nullptr;

    // Log page.
    wxPanel* m_pageLog = nullptr;
    wxBitmapButton* m_bpGetLog = nullptr;
    wxTextCtrl* m_txtLog = nullptr;
    // A wxStyledTextCtrl lives in the toolkit's separate stc library, which the program must link
    // besides the core.
    wxStyledTextCtrl* m_stcLog = nullptr;

    // Current-setting panel and timers.
    wxPanel* m_panelSetting = nullptr;
    wxPanel* m_panelSettingInner = nullptr;
    wxStaticText* m_stCurrentSetting = nullptr;
    // wxGrid rows and columns count from zero, and a cell can only be set once its row and column
    // exist.
    wxGrid* m_gridSetting = nullptr;
    // Held by value, unlike the controls, so the timers are never null, exist from the form's
    // construction and are stopped and destroyed with the form object.
    wxTimer m_timerStatus;
    wxTimer m_timerSession;

    // Event handlers, in slot order; each lets the event pass on.
    virtual void OnActivate(wxActivateEvent& event) { event.Skip(); }
    virtual void OnActivateApp(wxActivateEvent& event) { event.Skip(); }
    // If the close event passes on, the frame's default close handling destroys the window; an
    // override that keeps the form open must veto the event rather than skip it.
    virtual void OnClose(wxCloseEvent& event) { event.Skip(); }
    virtual void OnMyScanClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMyConnectionClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMyProfileClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMyOutputClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMyLangClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnMyAboutClick(wxCommandEvent& event) { event.Skip(); }
    virtual void OnNBPageChanged(wxBookCtrlEvent& event) { event.Skip(); }
    virtual void OnNBPageChanging(wxBookCtrlEvent& event) { event.Skip(); }
    virtual void On_SIPAdd_Enter(wxCommandEvent& event) { event.Skip(); }
    virtual void On_StartSession_Click(wxCommandEvent& event) { event.Skip(); }
    virtual void On_StartScan_Click(wxCommandEvent& event) { event.Skip(); }
    virtual void On_Get1Image_Click(wxCommandEvent& event) { event.Skip(); }
    virtual void On_GetAllImage_Click(wxCommandEvent& event) { event.Skip(); }
    virtual void On_Delete1Image_Click(wxCommandEvent& event) { event.Skip(); }
    virtual void On_DeleteallImage_Click(wxCommandEvent& event) { event.Skip(); }
    virtual void On_StopScan_Click(wxCommandEvent& event) { event.Skip(); }
    virtual void On_EndSession_Click(wxCommandEvent& event) { event.Skip(); }
    virtual void On_ChLang_Change(wxCommandEvent& event) { event.Skip(); }
    virtual void On_SettingOK_Click(wxCommandEvent& event) { event.Skip(); }
    virtual void On_SettingCancel_Click(wxCommandEvent& event) { event.Skip(); }
    virtual void On_CIpAdd_Enter(wxCommandEvent& event) { event.Skip(); }
    virtual void On_Connect_Click(wxCommandEvent& event) { event.Skip(); }
    virtual void On_GetStatus_Click(wxCommandEvent& event) { event.Skip(); }
    virtual void On_pdProfile_Change(wxCommandEvent& event) { event.Skip(); }
    virtual void On__pdColor_Change(wxCommandEvent& event) { event.Skip(); }
    virtual void On_pdDPI_Change(wxCommandEvent& event) { event.Skip(); }
    virtual void On_pdSide_Change(wxCommandEvent& event) { event.Skip(); }
    virtual void On__pdBlankPage_Change(wxCommandEvent& event) { event.Skip(); }
    virtual void On_pdOutputFormat_Change(wxCommandEvent& event) { event.Skip(); }
    virtual void On_pdAutoBright_Change(wxCommandEvent& event) { event.Skip(); }
    virtual void On_pdBinMode_Change(wxCommandEvent& event) { event.Skip(); }
    virtual void On_pdBS_Change(wxCommandEvent& event) { event.Skip(); }
    virtual void On_pdFB_Change(wxCommandEvent& event) { event.Skip(); }
    virtual void On_pdCDO_Change(wxCommandEvent& event) { event.Skip(); }
    virtual void On__pdBalMode_Change(wxCommandEvent& event) { event.Skip(); }
    virtual void On_Apply_Click(wxCommandEvent& event) { event.Skip(); }
    virtual void On_ProfileOK_Click(wxCommandEvent& event) { event.Skip(); }
    virtual void On_LBitemSelected(wxCommandEvent& event) { event.Skip(); }
    // Skipping a char event lets the typed character reach the text control; an override that
    // returns without Skip discards that key, which is how keys can be refused.
    virtual void On_mtxtsqno_char(wxKeyEvent& event) { event.Skip(); }
    virtual void On_DeleteFormatClick(wxCommandEvent& event) { event.Skip(); }
    virtual void On_DelAllFormatClick(wxCommandEvent& event) { event.Skip(); }
    virtual void On_OutputOK_Click(wxCommandEvent& event) { event.Skip(); }
    virtual void On_OutputCancel_Click(wxCommandEvent& event) { event.Skip(); }
    virtual void On_bpGetLog_Clicked(wxCommandEvent& event) { event.Skip(); }
    // wxTimer events go to a timer's owner; each timer member fires only after it has been
    // started.
    virtual void OnTimer2Start(wxTimerEvent& event) { event.Skip(); }
    virtual void OnTimerStart(wxTimerEvent& event) { event.Skip(); }

protected:
    // Chosen through the protected constructor and kept in m_measure.
    enum class Measure
    {
        now,    // the form is measured at the end of its construction
        later,  // the derived window fills in its texts first, then calls measureForm
    };
    // For derived windows, which pick when the form is measured; the public constructor takes no
    // Measure.
    GUIFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size, long style,
             Measure measure);

    // The form's one measure, once every control, text, font, picture and sizer is in place.
    void measureForm();
    // Reads m_formMeasured, false from construction.
    bool formMeasured() const { return m_formMeasured; }

    // Makes the controls of the Connection, Profile, Output Option and Log pages, once; the bare form makes
    // them while it is built.
    void buildPages();
    // Reads m_pagesBuilt, false from construction; the page pointers are null while it is false.
    bool pagesBuilt() const { return m_pagesBuilt; }
    // Measures the pages that buildPages made after the form's measure.
    void measurePages();

private:
    // The index is a size_t, the type wxNotebook uses for page positions.
    void placePage(size_t index, wxPanel* page);

    Measure m_measure;
    // Both flags start false and, being private, reach derived classes only through formMeasured
    // and pagesBuilt.
    bool m_formMeasured = false;
    bool m_pagesBuilt = false;
};
