// The window forms on their own: the main window's start state and event wiring, and the secondary
// windows. A bare GUIFrame (no derived frame) is built on the source tree's data folder.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>

#include "forms/AboutFrame.h"
#include "forms/DiagFileName.h"
#include "forms/folder_picker.h"
#include "forms/GUIFrame.h"
#include "forms/ImgFrame.h"
#include "forms/kept_window.h"
#include "forms/layout.h"
#include "support/gui_fixture.h"

namespace {

// Frame style for every main form built here: caption and close, minimize and maximize boxes with
// tab traversal, and no resize border flag.
const long kMainStyle = wxCAPTION | wxCLOSE_BOX | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxTAB_TRAVERSAL;
// String literal concatenation with a build-time macro gives the source tree's data folder. The
// trailing slash matters because picture paths are formed by appending "images/..." directly, and
// SetUp exports the same text as OSTRELSCAN_DATA_DIR.
const std::string kDataFolder = OSTRELSCAN_SOURCE_DIR "/data/";

// Builds a plain GUIFrame with no parent and the fixed title, size and style, so every test sees
// the same starting form. The caller owns the frame, and most tests hand it straight to keep() so
// TearDown destroys it.
GUIFrame* newMainForm()
{
    return new GUIFrame(nullptr, wxID_ANY, "DO Driverless Scanner", wxDefaultPosition, wxSize(1572, 976), kMainStyle);
}

// Every handler consumes its event and records its name, so a test sees which override the toolkit ran.
class RecordingForm : public GUIFrame
{
public:
    // Same arguments as newMainForm, so the recording form is built exactly like a bare one and
    // differs only in its overridden handlers.
    RecordingForm()
        : GUIFrame(nullptr, wxID_ANY, "DO Driverless Scanner", wxDefaultPosition, wxSize(1572, 976), kMainStyle)
    {}
    // Handler names in the order they ran. Tests clear it before each send, so a single entry
    // proves that exactly one override handled the event.
    std::vector<std::string> calls;

// clang-format off
#define RECORD(handler, Event) \
    void handler(Event&) override { calls.push_back(#handler); }
    // clang-format on
    RECORD(OnActivate, wxActivateEvent)
    RECORD(OnActivateApp, wxActivateEvent)
    RECORD(OnClose, wxCloseEvent)
    RECORD(OnMyScanClick, wxCommandEvent)
    RECORD(OnMyConnectionClick, wxCommandEvent)
    RECORD(OnMyProfileClick, wxCommandEvent)
    RECORD(OnMyOutputClick, wxCommandEvent)
    RECORD(OnMyLangClick, wxCommandEvent)
    RECORD(OnMyAboutClick, wxCommandEvent)
    RECORD(OnNBPageChanged, wxBookCtrlEvent)
    RECORD(OnNBPageChanging, wxBookCtrlEvent)
    RECORD(On_SIPAdd_Enter, wxCommandEvent)
    RECORD(On_StartSession_Click, wxCommandEvent)
    RECORD(On_StartScan_Click, wxCommandEvent)
    RECORD(On_Get1Image_Click, wxCommandEvent)
    RECORD(On_GetAllImage_Click, wxCommandEvent)
    RECORD(On_Delete1Image_Click, wxCommandEvent)
    RECORD(On_DeleteallImage_Click, wxCommandEvent)
    RECORD(On_StopScan_Click, wxCommandEvent)
    RECORD(On_EndSession_Click, wxCommandEvent)
    RECORD(On_ChLang_Change, wxCommandEvent)
    RECORD(On_SettingOK_Click, wxCommandEvent)
    RECORD(On_SettingCancel_Click, wxCommandEvent)
    RECORD(On_CIpAdd_Enter, wxCommandEvent)
    RECORD(On_Connect_Click, wxCommandEvent)
    RECORD(On_GetStatus_Click, wxCommandEvent)
    RECORD(On_pdProfile_Change, wxCommandEvent)
    RECORD(On__pdColor_Change, wxCommandEvent)
    RECORD(On_pdDPI_Change, wxCommandEvent)
    RECORD(On_pdSide_Change, wxCommandEvent)
    RECORD(On__pdBlankPage_Change, wxCommandEvent)
    RECORD(On_pdOutputFormat_Change, wxCommandEvent)
    RECORD(On_pdAutoBright_Change, wxCommandEvent)
    RECORD(On_pdBinMode_Change, wxCommandEvent)
    RECORD(On_pdBS_Change, wxCommandEvent)
    RECORD(On_pdFB_Change, wxCommandEvent)
    RECORD(On_pdCDO_Change, wxCommandEvent)
    RECORD(On__pdBalMode_Change, wxCommandEvent)
    RECORD(On_Apply_Click, wxCommandEvent)
    RECORD(On_ProfileOK_Click, wxCommandEvent)
    RECORD(On_LBitemSelected, wxCommandEvent)
    RECORD(On_mtxtsqno_char, wxKeyEvent)
    RECORD(On_DeleteFormatClick, wxCommandEvent)
    RECORD(On_DelAllFormatClick, wxCommandEvent)
    RECORD(On_OutputOK_Click, wxCommandEvent)
    RECORD(On_OutputCancel_Click, wxCommandEvent)
    RECORD(On_bpGetLog_Clicked, wxCommandEvent)
    RECORD(OnTimer2Start, wxTimerEvent)
    RECORD(OnTimerStart, wxTimerEvent)
#undef RECORD
};

// How the toolkit delivers each event of the form's table, sent from the control (or frame) it belongs to.
bool sendCommand(wxWindow* source, wxEventType type)
{
    // The event carries the control's own id and names the control as its object, as a real click
    // or selection would. This lets id-based table entries and Bind handlers that inspect
    // GetEventObject both match.
    wxCommandEvent event(type, source->GetId());
    event.SetEventObject(source);
    // Command events travel from the control up through its parents, so the frame's table entries
    // are reached. The result is true only when some handler processed the event without calling
    // Skip, so true here means consumed.
    return source->HandleWindowEvent(event);
}

bool sendPageEvent(wxNotebook* book, wxEventType type)
{
    // Reports a change from page 0 to page 1. The handlers under test only record their name, so
    // the page numbers just need to be valid for a five-page notebook.
    wxBookCtrlEvent event(type, book->GetId(), 1, 0);
    event.SetEventObject(book);
    return book->HandleWindowEvent(event);
}

bool sendChar(wxWindow* field, int key)
{
    // Key events do not travel to parent windows, so only the field's own handlers, including the
    // form's connection on it, can see this one.
    wxKeyEvent event(wxEVT_CHAR);
    // Both the key code and the Unicode character are set, so a handler reading either one sees
    // the same key. For example, '7' gives 55 in both fields.
    event.m_keyCode = key;
    event.m_uniChar = key;
    event.SetEventObject(field);
    return field->HandleWindowEvent(event);
}

bool sendTick(GUIFrame& form, wxTimer& timer)
{
    // The event takes its id from the timer. It is handed to the form because a timer owned by the
    // frame delivers its ticks to the frame, which is checked by the timer test.
    wxTimerEvent event(timer);
    return form.HandleWindowEvent(event);
}

// Pairs a handler's name with a function that sends that handler's event to a given form. One
// table can therefore drive both the recording form and the bare form tests.
struct Connection
{
    std::string handler;
    std::function<bool(GUIFrame&)> send;
};

// The form's 48 connections, in the order the constructor makes them.
std::vector<Connection> connections()
{
    // Takes a pointer to a wxChoice member, so one helper serves every choice field. The member is
    // read from the form only when send runs, which is after construction has created the control.
    auto choice = [](wxChoice* GUIFrame::*member) {
        return [member](GUIFrame& f) { return sendCommand(f.*member, wxEVT_CHOICE); };
    };
    // Same pattern for text fields whose Enter key is wired. A wxEVT_TEXT_ENTER is sent from the
    // field itself.
    auto enter = [](wxTextCtrl* GUIFrame::*member) {
        return [member](GUIFrame& f) { return sendCommand(f.*member, wxEVT_TEXT_ENTER); };
    };
// Expands textually to f.m, so m must name a public member of GUIFrame. This avoids spelling out a
// pointer-to-member type for each button field.
#define BUTTON(m) [](GUIFrame& f) { return sendCommand(f.m, wxEVT_BUTTON); }
    return {
        {"OnActivate",
         [](GUIFrame& f) {
             // An activation event with the active flag set, handed straight to the frame because
             // activation is a frame event and not a child's command.
             wxActivateEvent e(wxEVT_ACTIVATE, true, f.GetId());
             return f.HandleWindowEvent(e);
         }},
        {"OnActivateApp",
         [](GUIFrame& f) {
             wxActivateEvent e(wxEVT_ACTIVATE_APP, true, f.GetId());
             return f.HandleWindowEvent(e);
         }},
        {"OnClose",
         [](GUIFrame& f) {
             // The close event is made vetoable, so a handler that calls Veto is allowed to. It is
             // also given the frame as its object, as a close-box click would.
             wxCloseEvent e(wxEVT_CLOSE_WINDOW, f.GetId());
             e.SetEventObject(&f);
             e.SetCanVeto(true);
             return f.HandleWindowEvent(e);
         }},
        {"OnMyScanClick", BUTTON(m_bpMenuScan)},
        {"OnMyConnectionClick", BUTTON(m_bpMenuConnection)},
        {"OnMyProfileClick", BUTTON(m_bpMenuProfile)},
        {"OnMyOutputClick", BUTTON(m_bpMenuOutput)},
        {"OnMyLangClick", BUTTON(m_bpMenuLog)},
        {"OnMyAboutClick", BUTTON(m_bpMenuAbout)},
        {"OnNBPageChanged", [](GUIFrame& f) { return sendPageEvent(f.m_NB, wxEVT_NOTEBOOK_PAGE_CHANGED); }},
        {"OnNBPageChanging", [](GUIFrame& f) { return sendPageEvent(f.m_NB, wxEVT_NOTEBOOK_PAGE_CHANGING); }},
        {"On_SIPAdd_Enter", enter(&GUIFrame::m_SIPAdd)},
        {"On_StartSession_Click", BUTTON(m_bpStartSession)},
        {"On_StartScan_Click", BUTTON(m_bpStartScan)},
        {"On_Get1Image_Click", BUTTON(m_bpGet1Image)},
        {"On_GetAllImage_Click", BUTTON(m_bpGetAllImage)},
        {"On_Delete1Image_Click", BUTTON(m_bpDelete1Image)},
        {"On_DeleteallImage_Click", BUTTON(m_bpDeleteallImage)},
        {"On_StopScan_Click", BUTTON(m_bpStopScan)},
        {"On_EndSession_Click", BUTTON(m_bpEndSession)},
        {"On_ChLang_Change", choice(&GUIFrame::m_ChLang)},
        {"On_SettingOK_Click", BUTTON(m_bpSettingOK)},
        {"On_GetStatus_Click", BUTTON(m_bpGetStatus)},
        {"On_CIpAdd_Enter", enter(&GUIFrame::m_CIpAdd)},
        {"On_Connect_Click", BUTTON(m_bpConnect)},
        {"On_pdProfile_Change", choice(&GUIFrame::m_pdProfile)},
        {"On__pdColor_Change", choice(&GUIFrame::m_pdColor)},
        {"On_pdDPI_Change", choice(&GUIFrame::m_pdDPI)},
        {"On_pdSide_Change", choice(&GUIFrame::m_pdSide)},
        {"On__pdBlankPage_Change", choice(&GUIFrame::m_pdBlankPage)},
        {"On_pdOutputFormat_Change", choice(&GUIFrame::m_pdOutputFormat)},
        {"On_pdAutoBright_Change", choice(&GUIFrame::m_pdAutoBright)},
        {"On_pdBinMode_Change", choice(&GUIFrame::m_pdBinMode)},
        {"On_pdBS_Change", choice(&GUIFrame::m_pdBS)},
        {"On_pdFB_Change", choice(&GUIFrame::m_pdFB)},
        {"On_pdCDO_Change", choice(&GUIFrame::m_pdCDO)},
        {"On__pdBalMode_Change", choice(&GUIFrame::m_pdBalMode)},
        {"On_Apply_Click", BUTTON(m_bpApply)},
        {"On_ProfileOK_Click", BUTTON(m_bpProfileOK)},
        {"On_LBitemSelected", [](GUIFrame& f) { return sendCommand(f.m_LB, wxEVT_LISTBOX); }},
        {"On_mtxtsqno_char", [](GUIFrame& f) { return sendChar(f.m_mtxtsqno, '7'); }},
        {"On_DeleteFormatClick", BUTTON(m_bpDeleteFormat)},
        {"On_DelAllFormatClick", BUTTON(m_bpDelAllFormat)},
        {"On_OutputOK_Click", BUTTON(m_bpOutputOK)},
        {"On_OutputCancel_Click", BUTTON(m_bpOutputCancel)},
        {"On_bpGetLog_Clicked", BUTTON(m_bpGetLog)},
        {"OnTimer2Start", [](GUIFrame& f) { return sendTick(f, f.m_timerStatus); }},
        {"OnTimerStart", [](GUIFrame& f) { return sendTick(f, f.m_timerSession); }},
    };
#undef BUTTON
}

// A picture shown by a control is the file's picture, pixel for pixel.
::testing::AssertionResult showsPicture(const wxBitmap& shown, const std::string& relative)
{
    // An invalid bitmap means the control was given no picture, or one that failed to load. This
    // is reported before the expected file is read.
    if (!shown.IsOk())
        return ::testing::AssertionFailure() << "no picture where " << relative << " belongs";
    // The file is loaded as a wxBitmap and converted to wxImage. Both sides then go through the
    // same bitmap-to-image conversion, and only differences in pixel content remain.
    const wxImage expected = wxBitmap(kDataFolder + "images/" + relative, wxBITMAP_TYPE_ANY).ConvertToImage();
    if (!expected.IsOk())
        return ::testing::AssertionFailure() << "cannot read " << relative;
    const wxImage got = shown.ConvertToImage();
    // Sizes are compared first because memcmp takes its length from the shown image. If the
    // expected image were smaller, the comparison would read past its buffer.
    if (got.GetSize() != expected.GetSize())
        return ::testing::AssertionFailure() << "size differs from " << relative;
    // wxImage data is three bytes per pixel (red, green, blue), so a 200x50 picture compares 30000
    // bytes. Alpha is held apart from GetData and is not compared.
    if (std::memcmp(got.GetData(), expected.GetData(), 3u * got.GetWidth() * got.GetHeight()) != 0)
        return ::testing::AssertionFailure() << "pixels differ from " << relative;
    return ::testing::AssertionSuccess();
}

// Log target that only counts records, whatever their level, and prints nothing. It is used to
// prove that construction emits no message.
class CountingLog : public wxLog
{
public:
    int count = 0;

protected:
    // Each record reaching the target adds one. Messages still queued in the target are counted
    // only after FlushActive delivers them.
    void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override { ++count; }
};

class FormTest : public ::testing::Test
{
protected:
    // Runs before every test, so a test that points the variable at another folder does not affect
    // the next one. The last argument 1 overwrites any existing value.
    void SetUp() override { setenv("OSTRELSCAN_DATA_DIR", kDataFolder.c_str(), 1); }

    void TearDown() override
    {
        // Destroy on a top-level window only schedules deletion. The flush that follows runs
        // pending and idle processing so the windows are really gone before the next test starts.
        for (wxWindow* window : owned_)
            window->Destroy();
        owned_.clear();
        flush();
    }

    // The test destroys these windows at its end.
    template <class Window> Window* keep(Window* window)
    {
        // Returns the same pointer with its own type, so a test can write GUIFrame* f =
        // keep(newMainForm()) and still reach derived members.
        owned_.push_back(window);
        return window;
    }
    // Takes a window off the list without destroying it, for a window the test ends itself, so
    // TearDown does not destroy it a second time.
    void release(wxWindow* window) { owned_.erase(std::remove(owned_.begin(), owned_.end(), window), owned_.end()); }

    static void flush()
    {
        // Several rounds are run because processing events and idle handlers can queue further
        // events. For example, a close leads to a deferred deletion, and one pass can leave work
        // created by the pass itself.
        for (int i = 0; i < 3; ++i) {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();
        }
    }

    // Runs the dialog modally; the action runs inside its modal loop. A watchdog ends a dialog that does not
    // end by itself, so a broken ending fails instead of hanging.
    static int runModal(wxDialog* dialog, std::function<void()> action)
    {
        // Set only from inside the modal loop. Checking it after ShowModal returns catches a
        // dialog that ended before the action ran.
        bool ran = false;
        // CallAfter queues the action, and it first runs when ShowModal's own event loop processes
        // pending calls. The action therefore acts on a dialog that is really modal.
        dialog->CallAfter([&] {
            ran = true;
            action();
        });
        wxTimer watchdog;
        // After 5000 ms the watchdog ends a dialog that is still modal with -1, so a result of -1
        // means the dialog never ended by itself. The captures refer to locals that stay alive
        // because ShowModal blocks until the dialog ends.
        watchdog.Bind(wxEVT_TIMER, [dialog](wxTimerEvent&) {
            if (dialog->IsModal())
                dialog->EndModal(-1);
        });
        watchdog.StartOnce(5000);
        const int result = dialog->ShowModal();
        // Stopped as soon as the loop returns, so the watchdog cannot fire on a dialog the caller
        // is about to destroy.
        watchdog.Stop();
        EXPECT_TRUE(ran);
        return result;
    }

private:
    // Windows handed to keep, in the order kept. TearDown destroys each of them and then empties
    // the list.
    std::vector<wxWindow*> owned_;
};

using NamedWindow = std::pair<const char*, wxWindow*>;
// clang-format off
#define NAMED(f, m) NamedWindow{#m, (f)->m}
// clang-format on

TEST_F(FormTest, FrameIsBuiltWithItsNameSizeHintsAndScanPageShown)
{
    GUIFrame* f = keep(newMainForm());
    // Name, title and size hints set by the constructor. The constructor's min and max sizes are
    // checked, not the initial size given to newMainForm.
    EXPECT_EQ(f->GetName(), "frame");
    EXPECT_EQ(f->GetTitle(), "DO Driverless Scanner");
    EXPECT_EQ(f->GetMinSize(), wxSize(1500, 1100));
    EXPECT_EQ(f->GetMaxSize(), wxSize(1580, 1100));

    // ASSERT stops the test here because the loop below indexes pages 0 to 4 and would fail more
    // confusingly on a short notebook.
    ASSERT_EQ(f->m_NB->GetPageCount(), 5u);
    const std::vector<std::pair<wxString, wxWindow*>> pages = {{"Scan", f->m_pageScan},
                                                               {"Connection", f->m_pageConnection},
                                                               {"Profile", f->m_pageProfile},
                                                               {"Output Option", f->m_pageOutput},
                                                               {"Log", f->m_pageLog}};
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(f->m_NB->GetPageText(i), pages[i].first) << "page " << i;
        EXPECT_EQ(f->m_NB->GetPage(i), pages[i].second) << "page " << i;
    }
    // The Scan page, index 0, is selected at start.
    EXPECT_EQ(f->m_NB->GetSelection(), 0);

    // wxSP_NOSASH means the inner splitter offers no sash the operator can drag.
    EXPECT_TRUE(f->m_splitter2->HasFlag(wxSP_NOSASH));
    // The outer splitter holds the menu panel and the main panel, and the inner splitter splits
    // the notebook panel from the setting panel. These pairs are the windows whose sash positions
    // are checked later.
    EXPECT_EQ(f->m_splitter4->GetWindow1(), f->m_panelMenu);
    EXPECT_EQ(f->m_splitter4->GetWindow2(), f->m_panelMain);
    EXPECT_EQ(f->m_splitter2->GetWindow1(), f->m_panelBook);
    EXPECT_EQ(f->m_splitter2->GetWindow2(), f->m_panelSetting);
}

TEST_F(FormTest, ControlsStartEnabledDisabledOrHiddenAsBuilt)
{
    GUIFrame* f = keep(newMainForm());
    // Every control whose own enabled flag must be set at start.
    const std::vector<NamedWindow> enabled = {
        NAMED(f, m_bpMenuScan),
        NAMED(f, m_bpMenuConnection),
        NAMED(f, m_bpMenuProfile),
        NAMED(f, m_bpMenuOutput),
        NAMED(f, m_bpMenuLog),
        NAMED(f, m_bpMenuAbout),
        NAMED(f, m_bpStartSession),
        NAMED(f, m_SIPAdd),
        NAMED(f, m_CIpAdd),
        NAMED(f, m_spGetImageNo),
        NAMED(f, m_spDeleteImageNo),
        NAMED(f, m_chkMergePDF),
        NAMED(f, m_pdAutoStart),
        NAMED(f, m_slMaxDocLength),
        NAMED(f, m_ChLang),
        NAMED(f, m_pdProfile),
        NAMED(f, m_pdColor),
        NAMED(f, m_pdDPI),
        NAMED(f, m_pdSide),
        NAMED(f, m_pdBlankPage),
        NAMED(f, m_pdOutputFormat),
        NAMED(f, m_pdAutoBright),
        NAMED(f, m_pdBinMode),
        NAMED(f, m_slContrast),
        NAMED(f, m_pdBS),
        NAMED(f, m_slBSAgg),
        NAMED(f, m_pdFB),
        NAMED(f, m_slFBAgg),
        NAMED(f, m_pdCDO),
        NAMED(f, m_slCDOAgg),
        NAMED(f, m_pdBalMode),
        NAMED(f, m_slBalAgg),
        NAMED(f, m_slBalRed),
        NAMED(f, m_slBalBlue),
        NAMED(f, m_slBalGreen),
        NAMED(f, m_LB),
        NAMED(f, m_txtPrefix),
        NAMED(f, m_mtxtsqno),
        NAMED(f, m_bpDeleteFormat),
        NAMED(f, m_bpDelAllFormat),
        NAMED(f, m_dpDestination),
        NAMED(f, m_bpOutputOK),
        NAMED(f, m_bpOutputCancel),
        NAMED(f, m_txtLog),
        NAMED(f, m_stcLog),
        NAMED(f, m_gridSetting),
    };
    // Controls that must start disabled, among them every scan action except starting a session,
    // and the read-only status fields.
    const std::vector<NamedWindow> disabled = {
        NAMED(f, m_bpStartScan),
        NAMED(f, m_bpStopScan),
        NAMED(f, m_bpEndSession),
        NAMED(f, m_bpGet1Image),
        NAMED(f, m_bpGetAllImage),
        NAMED(f, m_bpDelete1Image),
        NAMED(f, m_bpDeleteallImage),
        NAMED(f, m_bpSettingOK),
        NAMED(f, m_bpGetStatus),
        NAMED(f, m_bpConnect),
        NAMED(f, m_txtSessionID),
        NAMED(f, m_txtImagesScanned),
        NAMED(f, m_txtStatusImagesScanned),
        NAMED(f, m_txtPaperDetected),
        NAMED(f, m_txtImagesStored),
        NAMED(f, m_txtMemory),
        NAMED(f, m_txtStatus),
        NAMED(f, m_txtScannerName),
        NAMED(f, m_txtConnSessionID),
        NAMED(f, m_txtLastError),
        NAMED(f, m_bpApply),
        NAMED(f, m_bpProfileOK),
        NAMED(f, m_txtFormat),
        NAMED(f, m_bpGetLog),
    };
    // Two hidden controls also appear in the disabled list. The shown check below skips hidden
    // ones instead of removing them from the lists, so a control can be both disabled and hidden.
    const std::vector<NamedWindow> hidden = {NAMED(f, m_bpGetStatus), NAMED(f, m_txtConnHidden),
                                             NAMED(f, m_bpProfileOK)};

    // IsThisEnabled reads the window's own flag and ignores its parents. A control on a page that
    // is not selected still counts as enabled.
    for (const auto& [name, window] : enabled)
        EXPECT_TRUE(window->IsThisEnabled()) << name << " should start enabled";
    for (const auto& [name, window] : disabled)
        EXPECT_FALSE(window->IsThisEnabled()) << name << " should start disabled";

    // Linear search over three entries. It decides whether a control belongs to the hidden list
    // without needing a set.
    auto isHidden = [&](wxWindow* w) {
        return std::any_of(hidden.begin(), hidden.end(), [w](const NamedWindow& h) { return h.second == w; });
    };
    // IsShown is the window's own show flag, not whether it is on screen. Controls on unselected
    // notebook pages and in a frame never shown still report shown.
    for (const auto& [name, window] : hidden)
        EXPECT_FALSE(window->IsShown()) << name << " should start hidden";
    for (const auto* list : {&enabled, &disabled})
        for (const auto& [name, window] : *list) {
            if (!isHidden(window)) {
                EXPECT_TRUE(window->IsShown()) << name << " should start shown";
            }
        }
}

TEST_F(FormTest, ChoicesHoldTheirItemsAndInitialSelection)
{
    GUIFrame* f = keep(newMainForm());
    struct Expected
    {
        const char* name;
        wxChoice* choice;
        std::vector<const char*> items;
        int selection;
    };
    // Each choice's exact item list and its selected index. For example, m_pdColor starts on index
    // 3, "Color_BW", and m_pdSide on index 1, "Simplex".
    const std::vector<Expected> choices = {
        {"m_pdAutoStart", f->m_pdAutoStart, {"No", "Yes"}, 0},
        {"m_ChLang", f->m_ChLang, {"English", "繁體中文", "简体中文"}, 0},
        {"m_pdProfile", f->m_pdProfile, {"1", "2", "3", "4", "5", "6", "7", "8"}, 0},
        {"m_pdColor", f->m_pdColor, {"Color", "Gray", "BW", "Color_BW"}, 3},
        {"m_pdDPI", f->m_pdDPI, {"300", "200"}, 0},
        {"m_pdSide", f->m_pdSide, {"Duplex", "Simplex"}, 1},
        {"m_pdBlankPage", f->m_pdBlankPage, {"No", "Yes"}, 0},
        {"m_pdOutputFormat", f->m_pdOutputFormat, {"Images", "Single Page Color PDF+BW"}, 0},
        {"m_pdAutoBright", f->m_pdAutoBright, {"None", "Automatic"}, 0},
        {"m_pdBinMode", f->m_pdBinMode, {"iThresholding", "None"}, 0},
        {"m_pdBS", f->m_pdBS, {"None", "Automatic", "Automatic - Advanced"}, 0},
        {"m_pdFB", f->m_pdFB, {"None", "Automatic", "Automatic - Advanced"}, 0},
        {"m_pdCDO",
         f->m_pdCDO,
         {"None", "Red", "Green", "Blue", "Orange", "OrangeAndRed", "Predominant", "Multiple"},
         0},
        {"m_pdBalMode", f->m_pdBalMode, {"None", "Automatic", "Automatic - Advanced", "Manual"}, 0},
    };
    for (const Expected& e : choices) {
        // ASSERT stops before GetString is called past the end of a shorter list.
        ASSERT_EQ(e.choice->GetCount(), e.items.size()) << e.name;
        for (size_t i = 0; i < e.items.size(); ++i)
            EXPECT_EQ(e.choice->GetString(i), wxString::FromUTF8(e.items[i])) << e.name << " item " << i;
        EXPECT_EQ(e.choice->GetSelection(), e.selection) << e.name;
    }
}

TEST_F(FormTest, ProfileChoiceIsSortedSoIndexNIsProfileNPlusOne)
{
    GUIFrame* f = keep(newMainForm());
    // With wxCB_SORT the control keeps its items in sorted order. Index i therefore holds the text
    // of i + 1 only because "1" to "8" sort as single characters.
    EXPECT_TRUE(f->m_pdProfile->HasFlag(wxCB_SORT));
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(f->m_pdProfile->GetString(i), wxString::Format("%u", i + 1));
    // An item appended later still lands in order: the list really is sorted.
    EXPECT_EQ(f->m_pdProfile->Append("0"), 0);
}

// Each slider's limits and start value, and both image-number spin controls.
TEST_F(FormTest, SlidersAndSpinControlsHaveTheirRangesAndValues)
{
    GUIFrame* f = keep(newMainForm());
    struct Expected
    {
        const char* name;
        wxSlider* slider;
        int minimum, maximum, value;
    };
    const std::vector<Expected> sliders = {
        {"m_slMaxDocLength", f->m_slMaxDocLength, 25, 400, 140},
        {"m_slContrast", f->m_slContrast, -50, 50, 0},
        {"m_slBSAgg", f->m_slBSAgg, -10, 10, 0},
        {"m_slFBAgg", f->m_slFBAgg, -10, 10, 0},
        {"m_slCDOAgg", f->m_slCDOAgg, -10, 10, 0},
        {"m_slBalAgg", f->m_slBalAgg, -2, 2, 0},
        {"m_slBalRed", f->m_slBalRed, -50, 50, 0},
        {"m_slBalBlue", f->m_slBalBlue, -50, 50, 0},
        {"m_slBalGreen", f->m_slBalGreen, -50, 50, 0},
    };
    for (const Expected& e : sliders) {
        EXPECT_EQ(e.slider->GetMin(), e.minimum) << e.name;
        EXPECT_EQ(e.slider->GetMax(), e.maximum) << e.name;
        EXPECT_EQ(e.slider->GetValue(), e.value) << e.name;
        // wxSL_LABELS makes the slider draw its current value and its limits.
        EXPECT_TRUE(e.slider->HasFlag(wxSL_LABELS)) << e.name << " shows its value and limits";
    }
    for (wxSpinCtrlDouble* spin : {f->m_spGetImageNo, f->m_spDeleteImageNo}) {
        // Spin values are doubles with zero digits shown. The range 1 to 50 bounds the image
        // number given to the get and delete buttons.
        EXPECT_EQ(spin->GetMin(), 1);
        EXPECT_EQ(spin->GetMax(), 50);
        EXPECT_EQ(spin->GetValue(), 1);
        EXPECT_EQ(spin->GetIncrement(), 1);
        EXPECT_EQ(spin->GetDigits(), 0u);
        // Setting past the range clamps the value instead of rejecting it: 51 gives 50, and 0
        // gives 1.
        spin->SetValue(51);
        EXPECT_EQ(spin->GetValue(), 50) << "held within the range";
        spin->SetValue(0);
        EXPECT_EQ(spin->GetValue(), 1) << "held within the range";
    }
}

TEST_F(FormTest, TextsStartAsBuilt)
{
    GUIFrame* f = keep(newMainForm());
    // The merge option starts checked and the filename prefix starts as "Image". Every other text
    // listed below starts empty.
    EXPECT_TRUE(f->m_chkMergePDF->GetValue());
    EXPECT_EQ(f->m_txtPrefix->GetValue(), "Image");
    for (wxTextCtrl* field : {f->m_SIPAdd, f->m_CIpAdd, f->m_txtSessionID, f->m_txtStatus, f->m_txtConnHidden,
                              f->m_mtxtsqno, f->m_txtFormat, f->m_txtLog})
        EXPECT_TRUE(field->IsEmpty());
    EXPECT_TRUE(f->m_stcLog->IsEmpty());
    EXPECT_TRUE(f->m_dpDestination->GetPath().empty());

    // The filename tokens the list box offers, in list order. The spellings are compared exactly
    // as the form builds them.
    const std::vector<wxString> tokens = {"Filename Prefix",
                                          "Host Name",
                                          "Uesr Name",
                                          "Sequence Number",
                                          "YYYY",
                                          "MM",
                                          "DD",
                                          "hh",
                                          "mm",
                                          "ss",
                                          "ms",
                                          "_"};
    ASSERT_EQ(f->m_LB->GetCount(), tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i)
        EXPECT_EQ(f->m_LB->GetString(i), tokens[i]);

    // The label's own text is padded with 26 spaces. wxString(' ', 26) builds that padding, so the
    // check catches a changed count.
    EXPECT_EQ(f->m_stContrast->GetLabel(), "Contrast" + wxString(' ', 26));
    EXPECT_EQ(f->m_stSeqNo->GetLabel(), "Sequence Number ");
    EXPECT_EQ(f->m_stCurrentSetting->GetLabel(), "Scanner Current Setting");
}

TEST_F(FormTest, FontsAreVerdanaOfTheirSizes)
{
    GUIFrame* f = keep(newMainForm());
    struct Expected
    {
        const char* name;
        wxWindow* window;
        int points;
        wxFontWeight weight;
    };
    // Face, size and weight per window. m_pageProfile is the one bold entry, and other windows on
    // that page may carry their own fonts.
    const std::vector<Expected> fonts = {
        {"m_panelScanCtl", f->m_panelScanCtl, 12, wxFONTWEIGHT_NORMAL},
        {"m_stSIPAdd", f->m_stSIPAdd, 13, wxFONTWEIGHT_NORMAL},
        {"m_stScanStatusTitle", f->m_stScanStatusTitle, 20, wxFONTWEIGHT_NORMAL},
        {"m_stConnectionTitle", f->m_stConnectionTitle, 20, wxFONTWEIGHT_NORMAL},
        {"m_slMaxDocLength", f->m_slMaxDocLength, 11, wxFONTWEIGHT_NORMAL},
        {"m_pageProfile", f->m_pageProfile, 12, wxFONTWEIGHT_BOLD},
        {"m_panelProfile", f->m_panelProfile, 12, wxFONTWEIGHT_NORMAL},
        {"m_slBSAgg", f->m_slBSAgg, 10, wxFONTWEIGHT_NORMAL},
        {"m_stCurrentSetting", f->m_stCurrentSetting, 9, wxFONTWEIGHT_NORMAL},
    };
    for (const Expected& e : fonts) {
        const wxFont font = e.window->GetFont();
        EXPECT_EQ(font.GetPointSize(), e.points) << e.name;
        EXPECT_EQ(font.GetWeight(), e.weight) << e.name;
        EXPECT_EQ(font.GetFaceName(), "Verdana") << e.name;
    }
    // The contrast slider is the exception: 10 points in a different face, and its weight is not
    // checked.
    EXPECT_EQ(f->m_slContrast->GetFont().GetPointSize(), 10);
    EXPECT_EQ(f->m_slContrast->GetFont().GetFaceName(), "System-ui");
}

TEST_F(FormTest, LabelsOnEveryPageAreWideEnoughForTheirTextInTheirFont)
{
    GUIFrame* f = keep(newMainForm());
    std::vector<wxStaticText*> labels;
    collectLabels(f, labels);
    // The exact count pins the set of labels on the form, so a label added or lost fails here
    // before the width checks run.
    ASSERT_EQ(labels.size(), 44u);
    for (wxStaticText* label : labels) {
        const int shown = label->GetSize().x;
        // InvalidateBestSize discards any cached best size, so GetBestSize is recomputed from the
        // label's current text and font. The frame is never shown, so the widths come from the
        // layout done at construction.
        label->InvalidateBestSize();
        EXPECT_GE(shown, label->GetBestSize().x) << "\"" << label->GetLabel() << "\" is cut";
    }
}

TEST_F(FormTest, LabelsFitTheTextsTheyAreGivenLater)
{
    GUIFrame* f = keep(newMainForm());
    std::vector<wxStaticText*> labels;
    collectLabels(f, labels);
    // A zero style means no alignment flags and no wxST_NO_AUTORESIZE. SetLabel then updates the
    // label's best size, which the relayout below relies on.
    for (wxStaticText* label : labels)
        EXPECT_EQ(label->GetWindowStyleFlag(), 0) << "\"" << label->GetLabel() << "\"";

    // As the language switch does: new texts, then the tree laid out with the sizes known.
    for (wxStaticText* label : {f->m_stSessionID, f->m_stCIpAdd, f->m_stBalRed, f->m_stDestination})
        label->SetLabel(label->GetLabel() + " with a good many words more");
    layOutTree(f, Measures::keep);
    // The same four labels are rechecked after the relayout. Each must now be at least as wide as
    // its longer text requires.
    for (wxStaticText* label : {f->m_stSessionID, f->m_stCIpAdd, f->m_stBalRed, f->m_stDestination}) {
        const int shown = label->GetSize().x;
        label->InvalidateBestSize();
        EXPECT_GE(shown, label->GetBestSize().x) << "\"" << label->GetLabel() << "\" is cut";
    }
}

// The form's own controls: those its panels hold, not the parts they are made of.
void collectControls(wxWindow* window, std::vector<wxControl*>& controls)
{
    // Every child is visited recursively. A control is collected only when its direct parent is a
    // wxPanel, so parts inside composite controls and controls placed directly on the frame are
    // left out.
    for (wxWindow* child : window->GetChildren()) {
        if (auto* control = dynamic_cast<wxControl*>(child); control && dynamic_cast<wxPanel*>(window))
            controls.push_back(control);
        collectControls(child, controls);
    }
}

TEST_F(FormTest, EveryControlHasTheSizeOfTheFormOrFitsItsContent)
{
    GUIFrame* f = keep(newMainForm());
    // Minimum sizes the form sets. -1 leaves that dimension to the toolkit, and wxDefaultSize
    // leaves both, which the listed controls must keep.
    const std::vector<std::pair<NamedWindow, wxSize>> given = {
        {NAMED(f, m_stStatusImagesScanned), wxSize(230, -1)},
        {NAMED(f, m_stPaperDetected), wxSize(130, -1)},
        {NAMED(f, m_stContrast), wxSize(200, -1)},
        {NAMED(f, m_stBalAgg), wxSize(230, -1)},
        {NAMED(f, m_SIPAdd), wxSize(200, -1)},
        {NAMED(f, m_txtSessionID), wxSize(200, -1)},
        {NAMED(f, m_txtStatusImagesScanned), wxSize(200, -1)},
        {NAMED(f, m_txtPaperDetected), wxSize(300, -1)},
        {NAMED(f, m_txtImagesStored), wxSize(200, -1)},
        {NAMED(f, m_txtMemory), wxSize(200, -1)},
        {NAMED(f, m_txtStatus), wxSize(300, -1)},
        {NAMED(f, m_CIpAdd), wxSize(300, -1)},
        {NAMED(f, m_txtScannerName), wxSize(300, -1)},
        {NAMED(f, m_txtConnSessionID), wxSize(300, -1)},
        {NAMED(f, m_txtLastError), wxSize(300, -1)},
        {NAMED(f, m_txtPrefix), wxSize(200, -1)},
        {NAMED(f, m_mtxtsqno), wxSize(200, -1)},
        {NAMED(f, m_txtFormat), wxSize(450, -1)},
        {NAMED(f, m_txtLog), wxSize(300, 28)},
        {NAMED(f, m_slMaxDocLength), wxSize(200, -1)},
        {NAMED(f, m_slContrast), wxSize(150, -1)},
        {NAMED(f, m_slBalGreen), wxSize(150, -1)},
        {NAMED(f, m_pdProfile), wxSize(250, -1)},
        {NAMED(f, m_pdBalMode), wxSize(250, -1)},
        {NAMED(f, m_LB), wxSize(-1, 360)},
        {NAMED(f, m_dpDestination), wxSize(450, -1)},
        {NAMED(f, m_pdAutoStart), wxDefaultSize},
        {NAMED(f, m_ChLang), wxDefaultSize},
        {NAMED(f, m_spGetImageNo), wxDefaultSize},
        {NAMED(f, m_chkMergePDF), wxDefaultSize},
        {NAMED(f, m_bpStartSession), wxDefaultSize},
        {NAMED(f, m_sbmpScannerStatus), wxDefaultSize},
        {NAMED(f, m_stLanguage), wxDefaultSize},
    };
    for (const auto& [named, size] : given)
        EXPECT_EQ(named.second->GetMinSize(), size) << named.first;

    // Where the form leaves a size to the toolkit, the shown control is at least as big as its content.
    f->Show();
    // Selecting every page in turn while the frame is shown lets each page be laid out, with
    // pending work flushed, before sizes are read.
    for (size_t page = 0; page < f->m_NB->GetPageCount(); ++page) {
        f->m_NB->SetSelection(page);
        flush();
    }
    std::vector<wxControl*> controls;
    collectControls(f, controls);
    // A lower bound on the count guards against the collector finding almost nothing, which would
    // let the size checks pass on an empty list.
    ASSERT_GT(controls.size(), 100u);
    for (wxControl* control : controls) {
        if (!control->IsShown() || control == f->m_NB)  // the notebook is as high as the frame lets it be
            continue;
        const wxSize min = control->GetMinSize(), best = control->GetBestSize(), shown = control->GetSize();
        // Each dimension is compared with the form's minimum when one is set, and otherwise with
        // the toolkit's best size. m_txtLog (300x28) must be at least 300 wide and 28 high. m_LB
        // (-1x360) is checked against its best width and a height of 360.
        EXPECT_GE(shown.x, min.x > 0 ? min.x : best.x)
            << control->GetClassInfo()->GetClassName() << " \"" << control->GetLabel() << "\"";
        EXPECT_GE(shown.y, min.y > 0 ? min.y : best.y)
            << control->GetClassInfo()->GetClassName() << " \"" << control->GetLabel() << "\"";
    }
}

TEST_F(FormTest, SettingGridIsReadOnlyWithTwoLabelledColumns)
{
    GUIFrame* f = keep(newMainForm());
    wxGrid* grid = f->m_gridSetting;
    // Row and column counts are asserted because the cell loop below reads every cell of a 21 by 2
    // grid.
    ASSERT_EQ(grid->GetNumberRows(), 21);
    ASSERT_EQ(grid->GetNumberCols(), 2);
    EXPECT_FALSE(grid->IsEditable());
    EXPECT_EQ(grid->GetColLabelValue(0), "Property");
    EXPECT_EQ(grid->GetColLabelValue(1), "Value");
    EXPECT_EQ(grid->GetColSize(0), 185);
    EXPECT_EQ(grid->GetColSize(1), 136);
    // Columns cannot be reordered, and the grid as a whole cannot be resized by dragging. Column
    // and row sizing are probed only on the first column and row.
    EXPECT_FALSE(grid->CanDragColMove());
    EXPECT_TRUE(grid->CanDragColSize(0));
    EXPECT_TRUE(grid->CanDragRowSize(0));
    EXPECT_FALSE(grid->CanDragGridSize());
    for (int row = 0; row < 21; ++row)
        for (int col = 0; col < 2; ++col)
            EXPECT_TRUE(grid->GetCellValue(row, col).empty()) << row << "," << col;
}

TEST_F(FormTest, TimersRunFromConstructionWithTheirIdsAndIntervals)
{
    GUIFrame* f = keep(newMainForm());
    struct Expected
    {
        const char* name;
        // A reference, because wxTimer cannot be copied. The Expected values built in the brace
        // list below only copy that reference.
        wxTimer& timer;
        int id;
        int interval;
    };
    // Status timer: id 200, ticking every 1000 ms. Session timer: id 100, every 300000 ms, which
    // is five minutes. Both are repeating timers started by the constructor.
    for (const Expected& e : {Expected {"m_timerStatus", f->m_timerStatus, 200, 1000},
                              Expected {"m_timerSession", f->m_timerSession, 100, 300000}}) {
        EXPECT_TRUE(e.timer.IsRunning()) << e.name;
        EXPECT_FALSE(e.timer.IsOneShot()) << e.name;
        EXPECT_EQ(e.timer.GetInterval(), e.interval) << e.name;
        EXPECT_EQ(e.timer.GetId(), e.id) << e.name;
        // The owner must be the frame, because that is where sendTick delivers ticks and where the
        // form's timer connections live.
        EXPECT_EQ(e.timer.GetOwner(), f) << e.name;
    }
}

TEST_F(FormTest, ButtonsShowTheirPictures)
{
    GUIFrame* f = keep(newMainForm());
    struct Menu
    {
        const char* name;
        wxBitmapButton* button;
        const char *normal, *pressed, *focus;
    };
    // Each menu button's normal, pressed and focus pictures, under the EN folder. For Scan, the
    // normal and pressed pictures are the same file.
    const std::vector<Menu> menu = {
        {"m_bpMenuScan", f->m_bpMenuScan, "EN/menu_scan_highlight.png", "EN/menu_scan_highlight.png",
         "EN/menu_scan_mouseOver.png"},
        {"m_bpMenuConnection", f->m_bpMenuConnection, "EN/menu_connection.png", "EN/menu_connection_highlight.png",
         "EN/menu_connection_mouseOver.png"},
        {"m_bpMenuProfile", f->m_bpMenuProfile, "EN/menu_profile.png", "EN/menu_profile_highlight.png",
         "EN/menu_profile_mouseOver.png"},
        {"m_bpMenuOutput", f->m_bpMenuOutput, "EN/menu_output.png", "EN/menu_output_highlight.png",
         "EN/menu_output_mouseOver.png"},
        {"m_bpMenuLog", f->m_bpMenuLog, "EN/menu_log.png", "EN/menu_log_highlight.png", "EN/menu_log_mouseOver.png"},
        {"m_bpMenuAbout", f->m_bpMenuAbout, "EN/menu_about.png", "EN/menu_about_highlight.png",
         "EN/menu_about_mouseOver.png"},
    };
    for (const Menu& m : menu) {
        EXPECT_TRUE(showsPicture(m.button->GetBitmap(), m.normal)) << m.name;
        EXPECT_TRUE(showsPicture(m.button->GetBitmapPressed(), m.pressed)) << m.name;
        EXPECT_TRUE(showsPicture(m.button->GetBitmapFocus(), m.focus)) << m.name;
    }

    // Action buttons checked for their normal picture only. Both OK buttons share one file.
    const std::vector<std::pair<wxBitmapButton*, const char*>> buttons = {
        {f->m_bpStartSession, "EN/button_start_session.png"},
        {f->m_bpStartScan, "EN/button_start_scan.png"},
        {f->m_bpGet1Image, "EN/button_get_one_image.png"},
        {f->m_bpGetAllImage, "EN/button_get_all_image.png"},
        {f->m_bpDelete1Image, "EN/button_del_one_image.png"},
        {f->m_bpDeleteallImage, "EN/button_del_all_image.png"},
        {f->m_bpStopScan, "EN/button_stop_scan.png"},
        {f->m_bpEndSession, "EN/button_end_session.png"},
        {f->m_bpSettingOK, "EN/button_OK.png"},
        {f->m_bpGetStatus, "EN/button_scan_status.png"},
        {f->m_bpConnect, "EN/button_scanner_status.png"},
        {f->m_bpApply, "EN/button_apply.png"},
        {f->m_bpProfileOK, "EN/button_save.png"},
        {f->m_bpDeleteFormat, "Common/arrow_back.png"},
        {f->m_bpDelAllFormat, "Common/arrow_doubleback.png"},
        {f->m_bpOutputOK, "EN/button_OK.png"},
        {f->m_bpOutputCancel, "EN/button_cancel.png"},
        {f->m_bpGetLog, "EN/button_scanner_log.png"},
    };
    for (const auto& [button, file] : buttons)
        EXPECT_TRUE(showsPicture(button->GetBitmap(), file));
    // The scanner status picture starts as the offline one.
    EXPECT_TRUE(showsPicture(f->m_sbmpScannerStatus->GetBitmap(), "Common/status_offline.png"));
}

TEST_F(FormTest, UnreadablePicturesLeaveControlsEmptyWithoutAnyMessage)
{
    // An empty folder under the system temp directory. The forms find no picture files there.
    const std::filesystem::path empty = std::filesystem::temp_directory_path() / "ostrel-forms-no-pictures";
    std::filesystem::create_directories(empty);
    // A trailing slash is added to match the form of kDataFolder. The next test's SetUp restores
    // the real folder.
    setenv("OSTRELSCAN_DATA_DIR", (empty.string() + "/").c_str(), 1);

    // The counting target is active only while the form is built. The previous target is restored
    // and the counter is deleted by the test, since SetActiveTarget does not take ownership.
    auto* log = new CountingLog;
    wxLog* previous = wxLog::SetActiveTarget(log);
    GUIFrame* f = keep(newMainForm());
    // Flushed before the target is swapped back, so messages still queued reach the counter
    // instead of the previous target.
    wxLog::FlushActive();
    wxLog::SetActiveTarget(previous);
    const int messages = log->count;
    delete log;

    EXPECT_EQ(messages, 0);
    EXPECT_FALSE(f->m_bpStartSession->GetBitmap().IsOk());
    EXPECT_FALSE(f->m_bpMenuScan->GetBitmapPressed().IsOk());
    EXPECT_FALSE(f->m_sbmpScannerStatus->GetBitmap().IsOk());
    // Construction still builds all five pages with no pictures available.
    EXPECT_EQ(f->m_NB->GetPageCount(), 5u) << "construction goes on";
    // The folder is removed after the checks, and the env variable is reset by the next SetUp.
    std::filesystem::remove_all(empty);
}

TEST_F(FormTest, EveryConnectionRunsTheMostDerivedHandler)
{
    RecordingForm* f = keep(new RecordingForm);
    const std::vector<Connection> table = connections();
    // 48 entries: activate, app activation and close, plus the 45 control and timer connections.
    ASSERT_EQ(table.size(), 48u);
    for (const Connection& c : table) {
        f->calls.clear();
        // The recorded handler does not call Skip, so a true result shows the event reached the
        // override, and not only the base handler.
        EXPECT_TRUE(c.send(*f)) << c.handler << ": the override consumes the event";
        // Exactly the one matching name proves the event is wired to that virtual and to no other,
        // through virtual dispatch to the most derived class.
        EXPECT_EQ(f->calls, std::vector<std::string> {c.handler});
    }
}

TEST_F(FormTest, BareFormLetsEveryControlEventPassToItsParents)
{
    GUIFrame* f = keep(newMainForm());
    std::vector<wxObject*> reached;
    // The catch-all records where each event came from and does not skip. Reaching it once means
    // the event passed through every handler below the frame's Bind.
    auto catchAll = [&](wxCommandEvent& e) { reached.push_back(e.GetEventObject()); };
    f->Bind(wxEVT_BUTTON, catchAll);
    f->Bind(wxEVT_CHOICE, catchAll);
    f->Bind(wxEVT_TEXT_ENTER, catchAll);
    f->Bind(wxEVT_LISTBOX, catchAll);
    // Notebook page events are book-control events, which derive from wxCommandEvent, so the same
    // catch-all can take them.
    f->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, catchAll);
    f->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, catchAll);

    int commandEvents = 0;
    for (const Connection& c : connections()) {
        // These six are left out because they are not command events sent from a control:
        // activation, app activation, close, a key and two timer ticks.
        if (c.handler == "OnActivate" || c.handler == "OnActivateApp" || c.handler == "OnClose" ||
            c.handler == "On_mtxtsqno_char" || c.handler == "OnTimer2Start" || c.handler == "OnTimerStart")
            continue;
        reached.clear();
        c.send(*f);
        // The test requires each base handler to let its event continue. One entry shows it
        // arrived at the frame exactly once.
        EXPECT_EQ(reached.size(), 1u) << c.handler << " should let the event travel on to the frame";
        ++commandEvents;
    }
    // 48 connections less the 6 skipped gives 42.
    EXPECT_EQ(commandEvents, 42);

    // Key and timer events are not consumed: the text control and the timers see no effect.
    EXPECT_FALSE(sendChar(f->m_mtxtsqno, '7'));
    EXPECT_FALSE(sendTick(*f, f->m_timerStatus));
    EXPECT_FALSE(sendTick(*f, f->m_timerSession));
}

TEST_F(FormTest, BareFormClosesByTheToolkitsDefault)
{
    // Not kept: the default close destroys the frame, and keeping it would make TearDown destroy
    // it a second time.
    GUIFrame* f = newMainForm();
    const wxWindowID id = f->GetId();
    f->Show();
    EXPECT_TRUE(f->Close());
    flush();
    // A null parent searches every top-level window. A null result after the flush shows the
    // deferred deletion has happened.
    EXPECT_EQ(wxWindow::FindWindowById(id, nullptr), nullptr);
}

TEST_F(FormTest, SashesStandInPlaceBeforeTheFirstShowAndStayWhereTheyAreMoved)
{
    GUIFrame* f = keep(newMainForm());
    // Placed by the construction itself: nothing is left for the first idle time to move and draw again.
    EXPECT_EQ(f->m_splitter4->GetSashPosition(), 200);
    EXPECT_EQ(f->m_splitter2->GetSashPosition(), 963);
    // The menu panel already fills the outer splitter's height and ends at the 200 sash.
    EXPECT_EQ(f->m_panelMenu->GetRect(), wxRect(0, 0, 200, f->m_splitter4->GetClientSize().y));
    EXPECT_EQ(f->m_panelBook->GetSize().x, 963);
    // The setting panel starts just past the sash: 963 plus the sash's own width.
    EXPECT_EQ(f->m_panelSetting->GetPosition().x, 963 + f->m_splitter2->GetSashSize());

    f->Show();
    // A moved outer sash must not be moved back by idle processing.
    f->m_splitter4->SetSashPosition(250);
    wxIdleEvent idle;
    // Delivering an idle event directly and getting false shows that no handler on either splitter
    // consumes idle events.
    EXPECT_FALSE(f->m_splitter4->HandleWindowEvent(idle)) << "no idle handler on the outer splitter";
    EXPECT_FALSE(f->m_splitter2->HandleWindowEvent(idle)) << "no idle handler on the inner splitter";
    flush();
    // After a full flush, the outer sash stays at 250 and the inner one stays at 963.
    EXPECT_EQ(f->m_splitter4->GetSashPosition(), 250);
    EXPECT_EQ(f->m_splitter2->GetSashPosition(), 963);
}

// GTK's folder button, the toolkit's wxDirButton, makes its file-chooser dialog with itself.
bool hasFolderButton(wxDirPickerCtrl* picker) { return wxDynamicCast(picker->GetPickerCtrl(), wxDirButton) != nullptr; }

// Rectangles of the panel's direct children in child order, so two snapshots compare element by
// element.
std::vector<wxRect> placesOfChildren(wxWindow* panel)
{
    std::vector<wxRect> places;
    for (wxWindow* child : panel->GetChildren())
        places.push_back(child->GetRect());
    return places;
}

TEST_F(FormTest, FolderPickerMakesItsDialogOnlyWhenItsPageIsFirstShown)
{
    GUIFrame* f = keep(newMainForm());
    // The form's destination field must really be a FolderPicker. Passing it to hasFolderButton
    // also shows that it is a wxDirPickerCtrl.
    auto* picker = dynamic_cast<FolderPicker*>(f->m_dpDestination);
    ASSERT_NE(picker, nullptr);
    f->Show();
    flush();
    // Every page but index 3, the Output Option page, is selected, so the picker's page is never
    // shown and no native button may be made.
    for (int page : {1, 2, 4, 0}) {
        f->m_NB->SetSelection(page);
        flush();
    }
    EXPECT_FALSE(picker->hasNativeButton());
    EXPECT_FALSE(hasFolderButton(picker));

    // The path given meanwhile is the picker's, and the native button shows it once made.
    const wxString folder = wxString::FromUTF8(std::filesystem::temp_directory_path().string());
    // A path set before the native button exists must be held by the picker itself and returned
    // unchanged.
    picker->SetPath(folder);
    EXPECT_EQ(picker->GetPath(), folder);
    // Child positions on the output panel before the native button is made, to compare after it
    // appears.
    const std::vector<wxRect> hiddenPlaces = placesOfChildren(f->m_panelOutput);

    // Selecting the Output Option page for the first time makes the native folder button.
    f->m_NB->SetSelection(3);
    flush();
    ASSERT_TRUE(picker->hasNativeButton());
    EXPECT_TRUE(hasFolderButton(picker));
    EXPECT_EQ(picker->GetPath(), folder);
    // Making the button must not move any sibling on the page.
    EXPECT_EQ(placesOfChildren(f->m_panelOutput), hiddenPlaces) << "the page keeps its layout";

    wxControl* button = picker->GetPickerCtrl();
    f->m_NB->SetSelection(0);
    f->m_NB->SetSelection(3);
    flush();
    // Leaving the page and coming back must not replace the button. The same control pointer shows
    // it was made only once.
    EXPECT_EQ(picker->GetPickerCtrl(), button) << "one native button for the picker's life";
}

TEST_F(FormTest, FolderPickerMadeInAWindowOnScreenIsNativeAtOnce)
{
    auto* window = keep(new wxFrame(nullptr, wxID_ANY, "picker"));
    auto* panel = new wxPanel(window);
    window->Show();
    flush();
    // Created after its frame is already on screen, with "/tmp" as the starting path, a folder
    // that must exist, and the small button style. The panel and picker are children of the kept
    // frame and are destroyed with it.
    auto* picker = new FolderPicker(panel, wxID_ANY, "/tmp", "Select a folder", wxDefaultPosition, wxSize(450, -1),
                                    wxDIRP_DIR_MUST_EXIST | wxDIRP_SMALL);
    flush();
    EXPECT_TRUE(picker->hasNativeButton());
    EXPECT_TRUE(hasFolderButton(picker));
    EXPECT_EQ(picker->GetPath(), "/tmp");
}

TEST_F(FormTest, FolderPickerPassesTheChosenFolderOnAsTheToolkitsPickerDoes)
{
    GUIFrame* f = keep(newMainForm());
    f->Show();
    f->m_NB->SetSelection(3);
    flush();
    auto* picker = dynamic_cast<FolderPicker*>(f->m_dpDestination);
    ASSERT_TRUE(picker && picker->hasNativeButton());

    std::vector<wxString> chosen;
    // The button's own event also travels up through the picker. Filtering on the event object
    // keeps only the event the picker sends as its own.
    picker->Bind(wxEVT_DIRPICKER_CHANGED, [&](wxFileDirPickerEvent& e) {
        if (e.GetEventObject() == picker)
            chosen.push_back(e.GetPath());
    });
    // What the native button sends when the operator picks a folder.
    wxControl* button = picker->GetPickerCtrl();
    // Built as the native button would send it, with the button as object and id. The picker must
    // pass it on once, carrying "/srv/scans".
    wxFileDirPickerEvent picked(wxEVT_DIRPICKER_CHANGED, button, button->GetId(), "/srv/scans");
    button->HandleWindowEvent(picked);
    EXPECT_EQ(chosen, std::vector<wxString> {"/srv/scans"});
}

TEST_F(FormTest, NewFilenameDialogEndsWithOkWhicheverWayItIsClosed)
{
    wxFrame* owner = keep(new wxFrame(nullptr, wxID_ANY, "owner"));
    struct Ending
    {
        const char* how;
        std::function<void(DiagFileName*)> act;
    };
    // Three ways to end the dialog, each tried with an empty and a typed name: six dialogs in all.
    const std::vector<Ending> endings = {
        {"OK button", [](DiagFileName* d) { sendCommand(d->m_sdbSizerOK, wxEVT_BUTTON); }},
        {"Escape",
         [](DiagFileName* d) {
             // A char-hook Escape is sent at the text field, so it must travel up to the dialog
             // the way a real key press does.
             wxKeyEvent key(wxEVT_CHAR_HOOK);
             key.m_keyCode = WXK_ESCAPE;
             key.SetEventObject(d->m_txtNewFilename);
             d->m_txtNewFilename->HandleWindowEvent(key);
         }},
        {"close box", [](DiagFileName* d) { d->Close(); }},
    };
    for (const Ending& ending : endings) {
        for (const char* typed : {"", "Scan_0007"}) {
            // A new dialog for each round, destroyed after its modal loop ends, so no state
            // carries over between endings.
            auto* dialog = new DiagFileName(owner, wxID_ANY, "New Filename", wxDefaultPosition, wxDefaultSize,
                                            wxDEFAULT_DIALOG_STYLE);
            const int result = runModal(dialog, [&] {
                // The text is set inside the modal loop, before the ending, so the check below
                // sees what the dialog held when it closed.
                dialog->m_txtNewFilename->SetValue(typed);
                ending.act(dialog);
            });
            // Every ending, including Escape and the close box, must return wxID_OK, and the typed
            // text must survive.
            EXPECT_EQ(result, wxID_OK) << ending.how;
            EXPECT_EQ(dialog->m_txtNewFilename->GetValue(), typed) << ending.how;
            dialog->Destroy();
        }
    }
}

TEST_F(FormTest, NewFilenameDialogHasOnlyAnOkButton)
{
    wxFrame* owner = keep(new wxFrame(nullptr, wxID_ANY, "owner"));
    auto* dialog = keep(
        new DiagFileName(owner, wxID_ANY, "New Filename", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE));
    EXPECT_EQ(dialog->GetName(), "dialog");
    EXPECT_EQ(dialog->m_stNewFilename->GetLabel(), "New Filename");
    EXPECT_EQ(dialog->m_sdbSizerOK->GetId(), wxID_OK);
    EXPECT_EQ(dialog->m_sdbSizer->GetAffirmativeButton(), dialog->m_sdbSizerOK);
    // The standard button sizer holds no cancel button. The FindWindow check confirms that no
    // window with the cancel id exists anywhere in the dialog.
    EXPECT_EQ(dialog->m_sdbSizer->GetCancelButton(), nullptr);
    EXPECT_EQ(dialog->FindWindow(wxID_CANCEL), nullptr);
    EXPECT_TRUE(dialog->m_txtNewFilename->IsEmpty());
}

TEST_F(FormTest, ImageViewerIsDestroyedWhenClosed)
{
    // Not kept: closing must destroy the viewer, which the id lookup below confirms.
    auto* viewer = new ImgFrame(nullptr, wxID_ANY, "ImageViewer", wxDefaultPosition, wxSize(900, 1200),
                                wxCAPTION | wxSTAY_ON_TOP | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    EXPECT_EQ(viewer->GetName(), "frame");
    // The viewer starts with no picture.
    EXPECT_FALSE(viewer->m_sbmpImage->GetBitmap().IsOk());
    const wxWindowID id = viewer->GetId();
    viewer->Show();
    EXPECT_TRUE(viewer->Close());
    flush();
    EXPECT_EQ(wxWindow::FindWindowById(id, nullptr), nullptr);
}

TEST_F(FormTest, AKeptWindowIsFoundOnlyWhileItIsTheWindowKept)
{
    auto* viewer = new ImgFrame(nullptr, wxID_ANY, "ImageViewer");
    // The weak reference is cleared by the toolkit when the viewer is deleted. It is the only
    // handle the test keeps.
    wxWeakRef<ImgFrame> kept = viewer;
    const int id = viewer->GetId();
    EXPECT_EQ(keptWindow(kept, id), viewer);
    // A matching id is required as well as a live reference: the next id gives null.
    EXPECT_EQ(keptWindow(kept, id + 1), nullptr) << "another id names another window";

    viewer->Show();
    viewer->Close();
    // After Close, the viewer still exists while it waits for deletion, yet must no longer be
    // returned.
    EXPECT_EQ(keptWindow(kept, id), nullptr) << "closed, waiting for deletion";
    flush();
    EXPECT_EQ(kept.get(), nullptr);
    EXPECT_EQ(keptWindow(kept, id), nullptr);

    // A new window given the closed one's id is not the kept window.
    auto* other = keep(new wxFrame(nullptr, id, "other"));
    EXPECT_EQ(wxWindow::FindWindowById(id), other);
    EXPECT_EQ(keptWindow(kept, id), nullptr);
}

TEST_F(FormTest, AboutWindowShowsLogoAndFixedTextsAndPlacesItsSashOnce)
{
    auto* about = keep(new AboutFrame(nullptr, wxID_ANY, "Ostrel", wxDefaultPosition, wxSize(700, 900),
                                      wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL));
    EXPECT_EQ(about->GetName(), "frame");
    EXPECT_EQ(about->m_stTitle->GetLabel(), "Dovrin Ostrel Driverless Scanning Software");
    // Fixed title and version texts, and the title's 16-point font.
    EXPECT_EQ(about->m_stVersion->GetLabel(), "1.3.0.1 UOS ARM");
    EXPECT_EQ(about->m_stTitle->GetFont().GetPointSize(), 16);
    EXPECT_TRUE(showsPicture(about->m_bpLogo->GetBitmap(), "Common/DO.png"));
    // The logo comes from the common pictures, and the scanner picture starts empty.
    EXPECT_FALSE(about->m_sbmpScanner->GetBitmap().IsOk());
    EXPECT_EQ(about->m_splitter3->GetSplitMode(), wxSPLIT_HORIZONTAL);
    EXPECT_EQ(about->m_splitter3->GetWindow1(), about->m_panelPicture);
    EXPECT_EQ(about->m_splitter3->GetWindow2(), about->m_panelInfo);

    about->Show();
    // The sash is set to 600 and then one idle event is delivered directly. The test expects that
    // first idle event to move the sash to its own place.
    about->m_splitter3->SetSashPosition(600);
    wxIdleEvent first;
    about->m_splitter3->HandleWindowEvent(first);
    const int placed = about->m_splitter3->GetSashPosition();
    EXPECT_NE(placed, 600) << "the first idle event places the sash";
    // A sash moved 20 past the placed position must survive full idle processing, so the placing
    // happens only once.
    about->m_splitter3->SetSashPosition(placed + 20);
    flush();
    EXPECT_EQ(about->m_splitter3->GetSashPosition(), placed + 20) << "and later ones leave it alone";
}

// ---- the main window as the program shows it ----

// Where every window of a tree sits and how it is drawn: class, label, place and size, client size,
// shown and enabled state, font and colours. Two trees that print alike are laid out alike.
void describeTree(wxWindow* window, int depth, std::string& out)
{
    const wxRect r = window->GetRect();
    const wxSize client = window->GetClientSize();
    const wxFont font = window->GetFont();
    wxString line;
    // Indents two spaces per depth through %*s with an empty string, and appends " disabled" only
    // for disabled windows. Colours are written as #RRGGBB and the font weight as its numeric
    // value.
    line.Printf("%*s%s \"%s\" %d,%d %dx%d client %dx%d %s%s font %d %s %d fg %s bg %s\n", depth * 2, "",
                window->GetClassInfo()->GetClassName(), window->GetLabel(), r.x, r.y, r.width, r.height, client.x,
                client.y, window->IsShown() ? "shown" : "hidden", window->IsEnabled() ? "" : " disabled",
                font.GetPointSize(), font.GetFaceName(), static_cast<int>(font.GetWeight()),
                window->GetForegroundColour().GetAsString(wxC2S_HTML_SYNTAX),
                window->GetBackgroundColour().GetAsString(wxC2S_HTML_SYNTAX));
    // Converted as UTF-8, so labels in the Chinese languages are written intact.
    out += line.utf8_string();
    // Depth first, children in the toolkit's order, so two trees print in a stable order for
    // comparison.
    for (wxWindow* child : window->GetChildren())
        describeTree(child, depth + 1, out);
}

// Starts the recursion at depth zero and returns the whole text.
std::string describeTree(wxWindow* root)
{
    std::string out;
    describeTree(root, 0, out);
    return out;
}

class ShownFrameTest : public FrameTest
{
protected:
    // Lets the toolkit draw and settle, as the event loop would.
    void settle()
    {
        // Ten rounds of flushing, a 10 ms pause and a yield give the toolkit time to draw and
        // deliver size events. Yield(true) returns instead of asserting when a yield is already
        // running.
        for (int i = 0; i < 10; ++i) {
            flush();
            wxMilliSleep(10);
            wxTheApp->Yield(true);
        }
    }
};

// Development aid: with OSTRELSCAN_GEOMETRY set to a file name, writes the geometry of the main window
// as started, on every page, in every language, so two builds can be compared line by line.
TEST_F(ShownFrameTest, Geometry)
{
    const char* file = std::getenv("OSTRELSCAN_GEOMETRY");
    // Skipped unless the variable names an output file, so normal runs do nothing here.
    if (!file)
        GTEST_SKIP() << "set OSTRELSCAN_GEOMETRY to a file name to write the geometry";
    // Described once before and once after showing, then destroyed and settled before the full
    // frame is made.
    GUIFrame* bare = newMainForm();
    std::string out = "== bare form, never shown\n" + describeTree(bare);
    bare->Show();
    settle();
    out += "== bare form\n" + describeTree(bare);
    bare->Destroy();
    settle();

    PlenorFrame* f = makeFrame();
    settle();
    out += "== as started\n" + describeTree(f);
    // Step 0 keeps the starting language. The later steps select m_ChLang indices 1, 2 and 0, the
    // two Chinese entries and then English again, so the last block can be compared with the
    // first.
    const int sequence[] = {0, 1, 2, 0};
    for (size_t step = 0; step < std::size(sequence); ++step) {
        if (step > 0)
            choose(f->m_ChLang, sequence[step]);
        // Every page is selected and described at every step: 4 steps times 5 pages, plus the
        // three earlier blocks.
        for (size_t page = 0; page < f->m_NB->GetPageCount(); ++page) {
            f->m_NB->SetSelection(page);
            settle();
            out += "== step " + std::to_string(step) + " page " + std::to_string(page) + "\n" + describeTree(f);
        }
    }
    // The whole text is written at once at the end. The assertion reports a path that cannot be
    // opened.
    FILE* stream = std::fopen(file, "w");
    ASSERT_NE(stream, nullptr) << file;
    std::fputs(out.c_str(), stream);
    std::fclose(stream);
}

}  // namespace
