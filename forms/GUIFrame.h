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

class GUIFrame : public wxFrame
{
public:
    // The form, measured and laid out once it stands.
    GUIFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
             long style);
    ~GUIFrame() override;

    // The controls, public so that the workflow and the tests reach them.
    // Frame, menu, Scan and Connection pages.
    wxSplitterWindow* m_splitter4;
    wxPanel* m_panelMenu;
    wxBitmapButton* m_bpMenuScan;
    wxBitmapButton* m_bpMenuConnection;
    wxBitmapButton* m_bpMenuProfile;
    wxBitmapButton* m_bpMenuOutput;
    wxBitmapButton* m_bpMenuLog;
    wxBitmapButton* m_bpMenuAbout;
    wxPanel* m_panelMain;
    wxSplitterWindow* m_splitter2;
    wxPanel* m_panelBook;
    wxNotebook* m_NB;
    wxPanel* m_pageScan;
    wxPanel* m_panelScanCtl;
    wxStaticText* m_stSIPAdd;
    wxTextCtrl* m_SIPAdd;
    wxBitmapButton* m_bpStartSession;
    wxStaticText* m_stSessionID;
    wxTextCtrl* m_txtSessionID;
    wxBitmapButton* m_bpStartScan;
    wxBitmapButton* m_bpGet1Image;
    wxSpinCtrlDouble* m_spGetImageNo;
    wxBitmapButton* m_bpGetAllImage;
    wxBitmapButton* m_bpDelete1Image;
    wxSpinCtrlDouble* m_spDeleteImageNo;
    wxBitmapButton* m_bpDeleteallImage;
    wxBitmapButton* m_bpStopScan;
    wxBitmapButton* m_bpEndSession;
    wxStaticBitmap* m_sbmpScannerStatus;
    wxStaticText* m_stScannerStatus;
    wxStaticText* m_stImagesScanned;
    wxTextCtrl* m_txtImagesScanned;
    wxCheckBox* m_chkMergePDF;
    wxStaticText* m_stAutoStart;
    wxChoice* m_pdAutoStart;
    wxStaticText* m_stMaxDocLength;
    wxSlider* m_slMaxDocLength;
    wxStaticText* m_stLanguage;
    wxChoice* m_ChLang;
    wxBitmapButton* m_bpSettingOK;
    wxPanel* m_pageConnection;
    wxPanel* m_panelConnection;
    wxStaticText* m_stConnectionTitle;
    wxStaticText* m_stCIpAdd;
    wxTextCtrl* m_CIpAdd;
    wxStaticText* m_stStatus;
    wxTextCtrl* m_txtStatus;
    wxBitmapButton* m_bpConnect;
    wxTextCtrl* m_txtConnHidden;
    wxStaticText* m_stScannerName;
    wxTextCtrl* m_txtScannerName;
    wxStaticText* m_stConnSessionID;
    wxTextCtrl* m_txtConnSessionID;
    wxPanel* m_panelScanStatus;
    wxStaticText* m_stScanStatusTitle;
    wxStaticText* m_stStatusImagesScanned;
    wxTextCtrl* m_txtStatusImagesScanned;
    wxStaticText* m_stPaperDetected;
    wxTextCtrl* m_txtPaperDetected;
    wxStaticText* m_stImagesStored;
    wxTextCtrl* m_txtImagesStored;
    wxStaticText* m_stLastError;
    wxTextCtrl* m_txtLastError;
    wxStaticText* m_stMemory;
    wxTextCtrl* m_txtMemory;
    wxBitmapButton* m_bpGetStatus;

    // Profile page.
    wxPanel* m_pageProfile;
    wxPanel* m_panelProfile;
    wxStaticText* m_stProfile;
    wxChoice* m_pdProfile;
    wxStaticText* m_stColor;
    wxChoice* m_pdColor;
    wxStaticText* m_stDPI;
    wxChoice* m_pdDPI;
    wxStaticText* m_stSide;
    wxChoice* m_pdSide;
    wxStaticText* m_stBlankPage;
    wxChoice* m_pdBlankPage;
    wxStaticText* m_stOutputFormat;
    wxChoice* m_pdOutputFormat;
    wxStaticText* m_stAutoBright;
    wxChoice* m_pdAutoBright;
    wxStaticText* m_stBinMode;
    wxChoice* m_pdBinMode;
    wxStaticText* m_stContrast;
    wxSlider* m_slContrast;
    wxStaticText* m_stBS;
    wxChoice* m_pdBS;
    wxStaticText* m_stBSAgg;
    wxSlider* m_slBSAgg;
    wxStaticText* m_stFB;
    wxChoice* m_pdFB;
    wxStaticText* m_stFBAgg;
    wxSlider* m_slFBAgg;
    wxStaticText* m_stCDO;
    wxChoice* m_pdCDO;
    wxStaticText* m_stCDOAgg;
    wxSlider* m_slCDOAgg;
    wxStaticText* m_stBalMode;
    wxChoice* m_pdBalMode;
    wxStaticText* m_stBalAgg;
    wxSlider* m_slBalAgg;
    wxStaticText* m_stBalRed;
    wxSlider* m_slBalRed;
    wxStaticText* m_stBalBlue;
    wxSlider* m_slBalBlue;
    wxStaticText* m_stBalGreen;
    wxSlider* m_slBalGreen;
    wxBitmapButton* m_bpApply;
    wxBitmapButton* m_bpProfileOK;

    // Output Option page.
    wxPanel* m_pageOutput;
    wxPanel* m_panelOutput;
    wxListBox* m_LB;
    wxStaticText* m_stPrefix;
    wxTextCtrl* m_txtPrefix;
    wxStaticText* m_stSeqNo;
    wxTextCtrl* m_mtxtsqno;
    wxStaticText* m_stSeqNoHint;
    wxStaticText* m_stFormat;
    wxTextCtrl* m_txtFormat;
    wxBitmapButton* m_bpDeleteFormat;
    wxBitmapButton* m_bpDelAllFormat;
    wxStaticText* m_stDestination;
    wxDirPickerCtrl* m_dpDestination;
    wxBitmapButton* m_bpOutputOK;
    wxBitmapButton* m_bpOutputCancel;

    // Log page.
    wxPanel* m_pageLog;
    wxBitmapButton* m_bpGetLog;
    wxTextCtrl* m_txtLog;
    wxStyledTextCtrl* m_stcLog;

    // Current-setting panel and timers.
    wxPanel* m_panelSetting;
    wxPanel* m_panelSettingInner;
    wxStaticText* m_stCurrentSetting;
    wxGrid* m_gridSetting;
    wxTimer m_timerStatus;
    wxTimer m_timerSession;

    // Event handlers, in slot order; each lets the event pass on.
    virtual void OnActivate(wxActivateEvent& event) { event.Skip(); }
    virtual void OnActivateApp(wxActivateEvent& event) { event.Skip(); }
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
    virtual void On_mtxtsqno_char(wxKeyEvent& event) { event.Skip(); }
    virtual void On_DeleteFormatClick(wxCommandEvent& event) { event.Skip(); }
    virtual void On_DelAllFormatClick(wxCommandEvent& event) { event.Skip(); }
    virtual void On_OutputOK_Click(wxCommandEvent& event) { event.Skip(); }
    virtual void On_OutputCancel_Click(wxCommandEvent& event) { event.Skip(); }
    virtual void On_bpGetLog_Clicked(wxCommandEvent& event) { event.Skip(); }
    virtual void OnTimer2Start(wxTimerEvent& event) { event.Skip(); }
    virtual void OnTimerStart(wxTimerEvent& event) { event.Skip(); }

protected:
    enum class Measure
    {
        now,    // the form is measured at the end of its construction
        later,  // the derived window fills in its texts first, then calls measureForm
    };
    GUIFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
             long style, Measure measure);

    // The form's one measure, once every control, text, font, picture and sizer is in place.
    void measureForm();
    bool formMeasured() const { return m_formMeasured; }

private:
    bool m_formMeasured = false;
};
