#include "app/PlenorMain.h"

#include <wx/app.h>

#include "app/globals.h"
#include "app/messagebox.h"
#include "app/paths.h"
#include "forms/ImgFrame.h"
#include "output/page_keeping.h"
#include "scanner/session_steps.h"
#include "settings/save_report.h"

namespace {

// An event that means the operator acts, or a timer fires; not one of those the toolkit sends while
// windows are made, shown and focused, or when the pointer passes over them.
bool actsOnTheWindow(const wxEvent& event)
{
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_CLOSE_WINDOW)
        return true;
    const wxEventType passive[] = {wxEVT_CREATE, wxEVT_DESTROY,      wxEVT_CHILD_FOCUS, wxEVT_UPDATE_UI,
                                   wxEVT_MOTION, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW};
    for (wxEventType sent : passive)
        if (type == sent)
            return false;
    const wxEventCategory category = event.GetEventCategory();
    return category == wxEVT_CATEGORY_USER_INPUT || category == wxEVT_CATEGORY_TIMER;
}

}  // namespace

// Until the window is complete, it completes itself before the operator's input, a timer or a close is
// handled: every handler may use every page.
class PlenorFrame::CompleteBeforeInput : public wxEventFilter
{
public:
    explicit CompleteBeforeInput(PlenorFrame& frame) : frame_(frame) { wxEvtHandler::AddFilter(this); }
    ~CompleteBeforeInput() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent& event) override
    {
        if (!frame_.pagesBuilt() && actsOnTheWindow(event))
            frame_.completeWindow();
        return Event_Skip;
    }

private:
    PlenorFrame& frame_;
};

PlenorFrame::PlenorFrame(wxFrame* parent)
    : GUIFrame(parent, wxID_ANY, "DO Driverless Scanner", wxDefaultPosition, wxSize(1572, 976),
               wxCAPTION | wxCLOSE_BOX | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxTAB_TRAVERSAL, Measure::later)
{
    InitParameter();
    InitSetting();
    InitLang();
    // Measured once, with the texts and pictures of the operator's language in place.
    measureForm();
    // The pages behind the other tabs are not seen before the operator picks one, and the window appears
    // sooner without them: they are made once it is on the screen.
    m_completeBeforeInput = std::make_unique<CompleteBeforeInput>(*this);
    CallAfter(&PlenorFrame::completeWindow);
}

PlenorFrame::~PlenorFrame() { leavePageStore(); }

void PlenorFrame::completeWindow()
{
    // A window destroyed before its first idle has nothing left to show.
    if (pagesBuilt() || wxTheApp->IsScheduledForDestruction(this))
        return;
    buildPages();
    InitPageSettings();
    InitPageLang();
    measurePages();
    recoverLeftPages(*this);
}

void PlenorFrame::InitParameter()
{
    const std::string data = dataFolder();
    s_imagepath = data + "images/";
    s_logpath = "/var/log/";
    openPageStore();
    const std::string settings = settingsFolder(s_ownsettingsproblem);
    s_lastsetting = settings + kLastSettingsFileName;
    s_jsonprofiles = settings + kProfilesFileName;
}

// ---- navigation ----

void PlenorFrame::Resetbtnimage()
{
    m_bpMenuScan->SetBitmap(m_bmpScan, wxLEFT);
    m_bpMenuConnection->SetBitmap(m_bmpConnection, wxLEFT);
    m_bpMenuLog->SetBitmap(m_bmpLog, wxLEFT);
    m_bpMenuOutput->SetBitmap(m_bmpOutput, wxLEFT);
    m_bpMenuProfile->SetBitmap(m_bmpProfile, wxLEFT);
    m_bpMenuAbout->SetBitmap(m_bmpAbout, wxLEFT);
}

void PlenorFrame::OnMyScanClick(wxCommandEvent&)
{
    Resetbtnimage();
    m_NB->SetSelection(0);
}

void PlenorFrame::OnMyConnectionClick(wxCommandEvent&)
{
    Resetbtnimage();
    m_NB->SetSelection(1);
}

void PlenorFrame::OnMyProfileClick(wxCommandEvent&)
{
    Resetbtnimage();
    m_NB->SetSelection(2);
}

void PlenorFrame::OnMyOutputClick(wxCommandEvent&)
{
    Resetbtnimage();
    m_NB->SetSelection(3);
}

void PlenorFrame::OnMyLangClick(wxCommandEvent&)
{
    Resetbtnimage();
    m_NB->SetSelection(4);
}

void PlenorFrame::OnNBPageChanged(wxBookCtrlEvent& event)
{
    Resetbtnimage();
    switch (event.GetSelection()) {
    case 0:
        m_bpMenuScan->SetBitmap(m_bmpScanPress, wxLEFT);
        break;
    case 1:
        m_bpMenuConnection->SetBitmap(m_bmpConnectionPress, wxLEFT);
        break;
    case 2:
        m_bpMenuProfile->SetBitmap(m_bmpProfilePress, wxLEFT);
        HideShowControl();
        break;
    case 3:
        m_bpMenuOutput->SetBitmap(m_bmpOutputPress, wxLEFT);
        break;
    case 4:
        m_bpMenuLog->SetBitmap(m_bmpLogPress, wxLEFT);
        break;
    default:
        break;
    }
}

void PlenorFrame::OnNBPageChanging(wxBookCtrlEvent&) {}

// ---- close ----

void PlenorFrame::OnClose(wxCloseEvent&)
{
    const SaveResult saved = saveLastSettings(*this);
    if (!saved.ok)
        showMessage(ss_save_failed + wxString::FromUTF8(saved.error), ss_error, wxOK | wxICON_ERROR);
    if (b_connected && readScannerState(*this, FailureReport::Logged) != "Idle")
        EndSession();
    b_connected = false;
    savePagesAtClose(*this);
    Destroy();
}

// ---- handlers that do nothing or only pass the event on ----

void PlenorFrame::On_ProfileOK_Click(wxCommandEvent&) {}
void PlenorFrame::On_OutputCancel_Click(wxCommandEvent&) {}
void PlenorFrame::OnMySettingClick(wxCommandEvent&) {}
void PlenorFrame::On_LangEng_Click(wxCommandEvent&) {}
void PlenorFrame::On_LangCT_Click(wxCommandEvent&) {}
void PlenorFrame::On_LangST_Click(wxCommandEvent&) {}
void PlenorFrame::ResetTimer() {}

void PlenorFrame::On__pdColor_Change(wxCommandEvent& event) { event.Skip(); }
void PlenorFrame::On_pdDPI_Change(wxCommandEvent& event) { event.Skip(); }
void PlenorFrame::On_pdSide_Change(wxCommandEvent& event) { event.Skip(); }
void PlenorFrame::On__pdBlankPage_Change(wxCommandEvent& event) { event.Skip(); }
void PlenorFrame::On_pdAutoBright_Change(wxCommandEvent& event) { event.Skip(); }
void PlenorFrame::On_pdBinMode_Change(wxCommandEvent& event) { event.Skip(); }
void PlenorFrame::On_SettingCancel_Click(wxCommandEvent& event) { event.Skip(); }
void PlenorFrame::On_GetMataData_Click(wxCommandEvent& event) { event.Skip(); }
void PlenorFrame::On_ProfileCancel_Click(wxCommandEvent& event) { event.Skip(); }
void PlenorFrame::On_chkFP_Checked(wxCommandEvent& event) { event.Skip(); }
void PlenorFrame::On_chkSN_Checked(wxCommandEvent& event) { event.Skip(); }
void PlenorFrame::On_chkTS_Checked(wxCommandEvent& event) { event.Skip(); }
void PlenorFrame::On_spTS_Checked(wxSpinEvent& event) { event.Skip(); }
void PlenorFrame::On_AboutFrameClick(wxCommandEvent& event) { event.Skip(); }

// Opens an empty viewer window; nothing in the program calls it.
void PlenorFrame::On_Disconnect_Click(wxCommandEvent&)
{
    ImgFrame* viewer = new ImgFrame(nullptr, wxID_ANY, "ImageViewer", wxDefaultPosition, wxSize(900, 1200),
                                    wxCAPTION | wxSTAY_ON_TOP | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    viewer->Show(true);
}

wxString wxbuildinfo(wxbuildinfoformat format)
{
    wxString info = "wxWidgets 3.1.5";
    if (format == long_f)
        info << "-Linux"
             << "-Unicode build";
    return info;
}
