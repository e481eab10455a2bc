// The main frame: the whole workflow of the program as virtual methods over the form's controls.
// Each room implements its own methods in its *_frame.cpp.
#pragma once

#include <memory>
#include <string>

#include <wx/bitmap.h>
#include <wx/eventfilter.h>

#include "forms/GUIFrame.h"

class PlenorFrame : public GUIFrame
{
public:
    explicit PlenorFrame(wxFrame* parent);
    ~PlenorFrame() override;

    // Makes the pages the window shows behind its other tabs, with their settings and texts, and deals with
    // the pages an earlier run left. It runs by itself once the window is first idle, or sooner at the first
    // input or timer event; code that uses those pages right after construction calls it first.
    void completeWindow();
    // Whether input is still watched so as to complete the window first; false once it is complete.
    bool completesBeforeInput() const;

    // Overrides of the form's handlers (OnActivate and OnActivateApp keep the form's default).
    void OnClose(wxCloseEvent& event) override;
    void OnMyScanClick(wxCommandEvent& event) override;
    void OnMyConnectionClick(wxCommandEvent& event) override;
    void OnMyProfileClick(wxCommandEvent& event) override;
    void OnMyOutputClick(wxCommandEvent& event) override;
    void OnMyLangClick(wxCommandEvent& event) override;
    void OnMyAboutClick(wxCommandEvent& event) override;
    void OnNBPageChanged(wxBookCtrlEvent& event) override;
    void OnNBPageChanging(wxBookCtrlEvent& event) override;
    void On_SIPAdd_Enter(wxCommandEvent& event) override;
    void On_StartSession_Click(wxCommandEvent& event) override;
    void On_StartScan_Click(wxCommandEvent& event) override;
    void On_Get1Image_Click(wxCommandEvent& event) override;
    void On_GetAllImage_Click(wxCommandEvent& event) override;
    void On_Delete1Image_Click(wxCommandEvent& event) override;
    void On_DeleteallImage_Click(wxCommandEvent& event) override;
    void On_StopScan_Click(wxCommandEvent& event) override;
    void On_EndSession_Click(wxCommandEvent& event) override;
    void On_ChLang_Change(wxCommandEvent& event) override;
    void On_SettingOK_Click(wxCommandEvent& event) override;
    void On_SettingCancel_Click(wxCommandEvent& event) override;
    void On_CIpAdd_Enter(wxCommandEvent& event) override;
    void On_Connect_Click(wxCommandEvent& event) override;
    void On_GetStatus_Click(wxCommandEvent& event) override;
    void On_pdProfile_Change(wxCommandEvent& event) override;
    void On__pdColor_Change(wxCommandEvent& event) override;
    void On_pdDPI_Change(wxCommandEvent& event) override;
    void On_pdSide_Change(wxCommandEvent& event) override;
    void On__pdBlankPage_Change(wxCommandEvent& event) override;
    void On_pdOutputFormat_Change(wxCommandEvent& event) override;
    void On_pdAutoBright_Change(wxCommandEvent& event) override;
    void On_pdBinMode_Change(wxCommandEvent& event) override;
    void On_pdBS_Change(wxCommandEvent& event) override;
    void On_pdFB_Change(wxCommandEvent& event) override;
    void On_pdCDO_Change(wxCommandEvent& event) override;
    void On__pdBalMode_Change(wxCommandEvent& event) override;
    void On_Apply_Click(wxCommandEvent& event) override;
    void On_ProfileOK_Click(wxCommandEvent& event) override;
    void On_LBitemSelected(wxCommandEvent& event) override;
    void On_mtxtsqno_char(wxKeyEvent& event) override;
    void On_DeleteFormatClick(wxCommandEvent& event) override;
    void On_DelAllFormatClick(wxCommandEvent& event) override;
    void On_OutputOK_Click(wxCommandEvent& event) override;
    void On_OutputCancel_Click(wxCommandEvent& event) override;
    void On_bpGetLog_Clicked(wxCommandEvent& event) override;
    void OnTimer2Start(wxTimerEvent& event) override;
    void OnTimerStart(wxTimerEvent& event) override;

    // The frame's own methods, in slot order.
    virtual void OnMySettingClick(wxCommandEvent& event);
    virtual void InitParameter();
    virtual void Resetbtnimage();
    virtual bool GetScanStatus();
    virtual void GetScannerStatus();
    virtual void Getoneimage(int& number, std::string& url);
    virtual void Getoneimageview(int& number, std::string& url);
    virtual bool checklocation();
    virtual void buildfilename(int& counter);
    virtual void GetConfig();
    virtual bool Deloneimage(int& number, std::string& url);
    virtual void OFCheck(bool show);
    virtual void FBCheck(bool show);
    virtual void BSCheck(bool show);
    virtual void CDOCheck(bool show);
    virtual void CBMCheck(bool show);
    virtual void createfileformat();
    virtual bool checkitemexists(std::string& token);
    virtual bool CheckFilenameFormat();
    virtual void displayhttpcode(long status);
    virtual void displayerrmsg(std::string& message);
    virtual bool checkseqno();
    virtual int Powerof(int base, int exponent);
    virtual void SaveLastSetting();
    virtual void HideShowControl();
    virtual void EndSession();
    virtual void ApplyConfig(bool show);
    virtual void InitSetting();
    virtual void GetSession();
    virtual void ResetTimer();
    virtual void InitLang();
    virtual void StopScan();
    virtual int NoZero(int value);
    virtual wxString LangConfigConvert(std::string value);
    virtual char* fetchHostname();
    virtual char* fetchUsername();
    virtual void mergepdf();
    virtual void freePDFmem();
    virtual void DeleteallImage();
    virtual void SaveJSON();
    virtual wxString return405msg(std::string body);
    virtual void On_GetMataData_Click(wxCommandEvent& event);
    virtual void On_Disconnect_Click(wxCommandEvent& event);
    virtual void On_ProfileCancel_Click(wxCommandEvent& event);
    virtual void On_chkFP_Checked(wxCommandEvent& event);
    virtual void On_chkSN_Checked(wxCommandEvent& event);
    virtual void On_chkTS_Checked(wxCommandEvent& event);
    virtual void On_spTS_Checked(wxSpinEvent& event);
    virtual void On_LangEng_Click(wxCommandEvent& event);
    virtual void On_LangCT_Click(wxCommandEvent& event);
    virtual void On_LangST_Click(wxCommandEvent& event);
    virtual void On_AboutFrameClick(wxCommandEvent& event);

    // Normal and highlighted pictures of the menu buttons, loaded by InitLang.
    wxBitmap m_bmpScan;
    wxBitmap m_bmpScanPress;
    wxBitmap m_bmpConnection;
    wxBitmap m_bmpConnectionPress;
    wxBitmap m_bmpProfile;
    wxBitmap m_bmpProfilePress;
    wxBitmap m_bmpOutput;
    wxBitmap m_bmpOutputPress;
    wxBitmap m_bmpAbout;
    wxBitmap m_bmpAboutPress;
    wxBitmap m_bmpLog;
    wxBitmap m_bmpLogPress;

private:
    // What InitSetting and InitLang leave for the pages completeWindow makes.
    void InitPageSettings();
    void InitPageLang();

    class CompleteBeforeInput;
    std::unique_ptr<CompleteBeforeInput> m_completeBeforeInput;
    void dropInputFilter();
    bool m_lastSettingsRead = false;  // InitSetting found a last-settings file to apply
};

enum wxbuildinfoformat
{
    short_f,
    long_f
};
wxString wxbuildinfo(wxbuildinfoformat format);
