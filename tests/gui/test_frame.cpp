// The main frame as a whole: its state after construction, page navigation with the menu pictures, and
// the close.
#include <wx/image.h>
#include <wx/toplevel.h>

#include <nlohmann/json.hpp>

#include "app/globals.h"
#include "forms/folder_picker.h"
#include "support/gui_fixture.h"
#include "../shared/file_io.h"
#include "scanner_sim/ScannerSim.h"

namespace {

// Two bitmaps show the same picture when their pixels are equal.
bool samePicture(const wxBitmap& a, const wxBitmap& b)
{
    // Unequal sizes return early, which also ensures the two pixel buffers have the same length
    // before std::equal walks them.
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
        return false;
    wxImage ia = a.ConvertToImage(), ib = b.ConvertToImage();
    // wxImage keeps three bytes per pixel, red, green and blue, with any alpha stored apart, so
    // transparency is not part of the comparison.
    const size_t n = static_cast<size_t>(ia.GetWidth()) * ia.GetHeight() * 3;
    return std::equal(ia.GetData(), ia.GetData() + n, ib.GetData());
}

// Tests on the frame the fixture builds; helpers reach the frame through frame_, so they must run
// only while a frame exists.
class FrameNavigation : public FrameTest
{
protected:
    // Ties one menu button to the frame's two bitmaps for it; the pointers aim into the frame and
    // are valid only while it lives.
    struct MenuButton
    {
        const char* name;
        wxBitmapButton* button;
        const wxBitmap* normal;
        const wxBitmap* highlighted;
    };

    // Built again on each call from frame_, so it always refers to the frame now under test. About
    // is listed although it has no notebook page.
    std::vector<MenuButton> menu()
    {
        PlenorFrame* f = frame_;
        return {{"Scan", f->m_bpMenuScan, &f->m_bmpScan, &f->m_bmpScanPress},
                {"Connection", f->m_bpMenuConnection, &f->m_bmpConnection, &f->m_bmpConnectionPress},
                {"Profile", f->m_bpMenuProfile, &f->m_bmpProfile, &f->m_bmpProfilePress},
                {"Output", f->m_bpMenuOutput, &f->m_bmpOutput, &f->m_bmpOutputPress},
                {"Log", f->m_bpMenuLog, &f->m_bmpLog, &f->m_bmpLogPress},
                {"About", f->m_bpMenuAbout, &f->m_bmpAbout, &f->m_bmpAboutPress}};
    }

    // The name of the one highlighted menu button; "" when all show their normal picture.
    std::string highlighted()
    {
        // Stays empty unless a button shows its highlighted bitmap; with two highlighted, the test
        // fails and the later name is kept.
        std::string found;
        for (const auto& m : menu()) {
            const wxBitmap shown = m.button->GetBitmap();
            if (samePicture(shown, *m.highlighted)) {
                EXPECT_EQ(found, "") << "two buttons highlighted";
                found = m.name;
            } else {
                // A button showing neither bitmap also fails the test but adds no name, so the
                // result can still be "".
                EXPECT_TRUE(samePicture(shown, *m.normal)) << m.name << " shows neither of its pictures";
            }
        }
        return found;
    }
};

// Checks the state right after construction, before any click: which controls accept input, which
// are hidden, control ranges and running timers.
TEST_F(FrameNavigation, StartsOnTheScanPageWithOnlyTheSessionControlsLive)
{
    PlenorFrame* f = makeFrame();
    EXPECT_EQ(f->GetTitle(), "DO Driverless Scanner");
    EXPECT_EQ(f->m_NB->GetSelection(), 0);
    // Five notebook pages against six menu buttons: About opens no page.
    EXPECT_EQ(f->m_NB->GetPageCount(), 5u);

    const std::vector<std::pair<const char*, wxWindow*>> enabled = {
        {"menu Scan", f->m_bpMenuScan},
        {"menu Connection", f->m_bpMenuConnection},
        {"menu Profile", f->m_bpMenuProfile},
        {"menu Output", f->m_bpMenuOutput},
        {"menu Log", f->m_bpMenuLog},
        {"menu About", f->m_bpMenuAbout},
        {"Start Session", f->m_bpStartSession},
        {"Scan address", f->m_SIPAdd},
        {"Connection address", f->m_CIpAdd},
        {"get number", f->m_spGetImageNo},
        {"delete number", f->m_spDeleteImageNo},
        {"Merge PDF", f->m_chkMergePDF},
        {"Auto Start", f->m_pdAutoStart},
        {"Max Doc Length", f->m_slMaxDocLength},
        {"language", f->m_ChLang},
        {"Output OK", f->m_bpOutputOK},
    };
    // The name goes into each failure message, so a failing control is named rather than shown
    // only as a pointer.
    for (const auto& [name, w] : enabled)
        EXPECT_TRUE(w->IsEnabled()) << name;

    const std::vector<std::pair<const char*, wxWindow*>> disabled = {
        {"Start Scan", f->m_bpStartScan},
        {"Stop Scan", f->m_bpStopScan},
        {"End Session", f->m_bpEndSession},
        {"Get One", f->m_bpGet1Image},
        {"Get All", f->m_bpGetAllImage},
        {"Delete One", f->m_bpDelete1Image},
        {"Delete All", f->m_bpDeleteallImage},
        {"Setting OK", f->m_bpSettingOK},
        {"Scan Status", f->m_bpGetStatus},
        {"Scanner Status", f->m_bpConnect},
        {"Apply", f->m_bpApply},
        {"Get Log", f->m_bpGetLog},
        {"session id", f->m_txtSessionID},
        {"images scanned", f->m_txtImagesScanned},
        {"status images scanned", f->m_txtStatusImagesScanned},
        {"paper", f->m_txtPaperDetected},
        {"stored", f->m_txtImagesStored},
        {"memory", f->m_txtMemory},
        {"state", f->m_txtStatus},
        {"scanner name", f->m_txtScannerName},
        {"connection session id", f->m_txtConnSessionID},
        {"last error", f->m_txtLastError},
        {"format", f->m_txtFormat},
    };
    for (const auto& [name, w] : disabled)
        EXPECT_FALSE(w->IsEnabled()) << name;

    // These controls are hidden at start, so they are checked with IsShown rather than IsEnabled.
    EXPECT_FALSE(f->m_bpGetStatus->IsShown());
    EXPECT_FALSE(f->m_txtConnHidden->IsShown());
    EXPECT_FALSE(f->m_bpProfileOK->IsShown());

    // The get-image spinner starts at its minimum of 1 and goes up to 50.
    EXPECT_EQ(f->m_spGetImageNo->GetValue(), 1);
    EXPECT_EQ(f->m_spGetImageNo->GetMin(), 1);
    EXPECT_EQ(f->m_spGetImageNo->GetMax(), 50);
    EXPECT_EQ(f->m_slMaxDocLength->GetMin(), 25);
    EXPECT_EQ(f->m_slMaxDocLength->GetMax(), 400);
    EXPECT_EQ(f->m_ChLang->GetSelection(), 0);
    EXPECT_EQ(f->m_pdAutoStart->GetSelection(), 0);
    // Both timers run from construction on, with no session open.
    EXPECT_TRUE(f->m_timerStatus.IsRunning());
    EXPECT_TRUE(f->m_timerSession.IsRunning());

    // The Scan page is shown, so its menu button carries the highlighted picture.
    EXPECT_EQ(highlighted(), "Scan");
}

// Scan comes last: the frame starts on Scan, and clicking the button of the page already shown
// clears the highlight instead of keeping it.
TEST_F(FrameNavigation, MenuButtonsShowTheirPageAndHighlightTheirButton)
{
    PlenorFrame* f = makeFrame();
    const std::vector<std::tuple<wxWindow*, int, std::string>> cases = {
        {f->m_bpMenuConnection, 1, "Connection"},
        {f->m_bpMenuProfile, 2, "Profile"},
        {f->m_bpMenuOutput, 3, "Output"},
        {f->m_bpMenuLog, 4, "Log"},
        {f->m_bpMenuScan, 0, "Scan"},
    };
    for (const auto& [button, page, name] : cases) {
        // Each click moves from the previous case's page, so every step is a real page change.
        click(button);
        EXPECT_EQ(f->m_NB->GetSelection(), page) << name;
        EXPECT_EQ(highlighted(), name) << "after the " << name << " menu button";
    }
}

// wxNotebook::SetSelection sends the page-change events that a tab click sends, so the highlight
// must come from the notebook's handler, not from the menu buttons'.
TEST_F(FrameNavigation, TheNotebooksOwnTabsMoveTheHighlightToo)
{
    PlenorFrame* f = makeFrame();
    const std::vector<std::pair<int, std::string>> cases = {
        {2, "Profile"}, {4, "Log"}, {1, "Connection"}, {3, "Output"}, {0, "Scan"}};
    for (const auto& [page, name] : cases) {
        f->m_NB->SetSelection(page);  // what a click on the page's tab does
        EXPECT_EQ(highlighted(), name) << "tab " << page;
    }
}

TEST_F(FrameNavigation, TheButtonOfThePageAlreadyShownLeavesAllNormal)
{
    PlenorFrame* f = makeFrame();
    click(f->m_bpMenuOutput);
    // ASSERT stops the test if the first click failed, since the second click's result only means
    // something from a highlighted state.
    ASSERT_EQ(highlighted(), "Output");
    // A second click on the shown page's button keeps page 3 but leaves every button with its
    // normal bitmap.
    click(f->m_bpMenuOutput);
    EXPECT_EQ(f->m_NB->GetSelection(), 3);
    EXPECT_EQ(highlighted(), "");
}

TEST_F(FrameNavigation, AboutLeavesEveryMenuButtonNormalAndThePageAsItWas)
{
    PlenorFrame* f = makeFrame();
    click(f->m_bpMenuProfile);
    // About opens no page: the Profile page stays selected and no button stays highlighted.
    click(f->m_bpMenuAbout);
    EXPECT_EQ(f->m_NB->GetSelection(), 2);
    EXPECT_EQ(highlighted(), "");
}

// The last settings of an operator, whose values show on the Connection and Output Option pages.
void writeLastSettings(const std::filesystem::path& jsonDir, const std::filesystem::path& output)
{
    // The values differ from the form's defaults, so the tests can tell settings that were read
    // from ones the form made itself.
    nlohmann::json last = {
        {"AutoStart", 0},           {"FileFormat", "<FP>_<SN>"}, {"FilenamePrefix", "Batch"},         {"Language", 0},
        {"MaxDocumentLength", 140}, {"MergeImage", true},        {"OutputLocation", output.string()}, {"Profile", 2},
        {"ScannerIP", "10.1.2.3"},  {"SeqNumber", "042"}};
    // Written into the fixture's jsonDir before a frame is made, because the frame reads the last
    // settings when it is constructed.
    writeFile(jsonDir / "lastsetting.json", last.dump());
}

// The window as the program shows it: made and shown, with no event handled yet.
PlenorFrame* shownBeforeIdle()
{
    // Made directly rather than by makeFrame, so no pending event has been handled yet; callers
    // put the pointer in frame_ so that closeFrame can close it.
    auto* frame = new PlenorFrame(nullptr);
    frame->Show(true);
    return frame;
}

// Until the first idle pass, only the Scan page has controls; the other pages are empty windows
// under their tabs and are filled in later.
TEST_F(FrameNavigation, ThePagesBehindTheOtherTabsAreMadeOnceTheWindowIsIdle)
{
    const std::filesystem::path output = dataDir / "out";
    std::filesystem::create_directory(output);
    writeLastSettings(jsonDir, output);
    frame_ = shownBeforeIdle();
    wxNotebook* book = frame_->m_NB;
    const std::vector<wxString> tabs = {"Scan", "Connection", "Profile", "Output Option", "Log"};

    // Shown: the Scan page whole, the other tabs over empty pages.
    ASSERT_EQ(book->GetPageCount(), tabs.size());
    for (size_t i = 0; i < tabs.size(); ++i)
        EXPECT_EQ(book->GetPageText(i), tabs[i]) << i;
    EXPECT_EQ(book->GetCurrentPage(), frame_->m_pageScan);
    // The Scan page already shows the scanner address from the last settings.
    EXPECT_EQ(frame_->m_SIPAdd->GetValue(), "10.1.2.3");
    for (size_t i = 1; i < tabs.size(); ++i)
        EXPECT_TRUE(book->GetPage(i)->GetChildren().empty()) << i;
    // The Connection page's address field is still null, since that page has no controls yet.
    EXPECT_EQ(frame_->m_CIpAdd, nullptr);
    // A page chosen without input (nothing of the program does) stays chosen when its controls come.
    book->ChangeSelection(2);
    EXPECT_TRUE(frame_->completesBeforeInput());

    // After the pending events and idle pass are handled, every page has its controls and the
    // input filter is gone.
    flush();
    EXPECT_FALSE(frame_->completesBeforeInput()) << "input is no longer watched once the window is complete";
    const std::vector<wxWindow*> pages = {frame_->m_pageScan, frame_->m_pageConnection, frame_->m_pageProfile,
                                          frame_->m_pageOutput, frame_->m_pageLog};
    for (size_t i = 0; i < tabs.size(); ++i) {
        // The filled pages are the same window objects, in the same order and with the same tab
        // texts, as the ones shown before.
        EXPECT_EQ(book->GetPage(i), pages[i]) << i;
        EXPECT_EQ(book->GetPageText(i), tabs[i]) << i;
        EXPECT_FALSE(book->GetPage(i)->GetChildren().empty()) << i;
    }
    // The page chosen before completion is still selected, and is still the Profile page object.
    EXPECT_EQ(book->GetSelection(), 2);
    EXPECT_EQ(book->GetCurrentPage(), frame_->m_pageProfile);
    EXPECT_EQ(frame_->m_pdProfile->GetSelection(), 2);
    // The controls made late carry the values of the last settings that were read at construction.
    EXPECT_EQ(frame_->m_CIpAdd->GetValue(), "10.1.2.3");
    EXPECT_EQ(frame_->m_txtPrefix->GetValue(), "Batch");
    EXPECT_EQ(frame_->m_mtxtsqno->GetValue(), "042");
    EXPECT_EQ(frame_->m_dpDestination->GetPath(), output.string());

    // The folder picker builds its file-chooser dialog only when its page is first shown.
    auto* picker = dynamic_cast<FolderPicker*>(frame_->m_dpDestination);
    ASSERT_NE(picker, nullptr);
    // Its page has its controls by now, but the native chooser is made only when the Output page
    // is first shown.
    EXPECT_FALSE(picker->hasNativeButton());
    click(frame_->m_bpMenuOutput);
    flush();
    EXPECT_TRUE(picker->hasNativeButton());
    // Making the native button keeps the path that was set before it.
    EXPECT_EQ(frame_->m_dpDestination->GetPath(), output.string());
}

TEST_F(FrameNavigation, InputBeforeTheWindowIsIdleFindsEveryPageMade)
{
    const std::filesystem::path output = dataDir / "out";
    std::filesystem::create_directory(output);

    // A menu button: its page is shown with its controls.
    writeLastSettings(jsonDir, output);
    frame_ = shownBeforeIdle();
    // A click before any idle pass must find the Connection page already filled.
    click(frame_->m_bpMenuConnection);
    EXPECT_EQ(frame_->m_NB->GetCurrentPage(), frame_->m_pageConnection);
    ASSERT_NE(frame_->m_CIpAdd, nullptr);
    EXPECT_EQ(frame_->m_CIpAdd->GetValue(), "10.1.2.3");
    // The filter that completed the window goes once the input has passed it.
    flush();
    EXPECT_FALSE(frame_->completesBeforeInput());
    closeFrame();

    // A close: the last settings are written back as they were read, not as the form's defaults.
    writeLastSettings(jsonDir, output);
    frame_ = shownBeforeIdle();
    closeFrame();
    // No callback and no exceptions: a file that is not valid JSON gives a discarded value, which
    // the is_object check then rejects.
    const auto saved = nlohmann::json::parse(readFile(jsonDir / "lastsetting.json"), nullptr, false);
    ASSERT_TRUE(saved.is_object());
    // value returns the given default when a key is missing, so a missing key fails on the
    // comparison.
    EXPECT_EQ(saved.value("FilenamePrefix", ""), "Batch");
    EXPECT_EQ(saved.value("SeqNumber", ""), "042");
    EXPECT_EQ(saved.value("FileFormat", ""), "<FP>_<SN>");
    EXPECT_EQ(saved.value("Profile", -1), 2);
    EXPECT_EQ(saved.value("OutputLocation", ""), output.string());
    // Neither frame showed a message box.
    EXPECT_TRUE(modal.seen.empty());
}

TEST_F(FrameNavigation, ACloseWithoutSessionSendsNothingAndDestroysTheFrame)
{
    scanner_sim::ScannerSim sim;
    // Starts the simulator so any request the close might send would be recorded.
    sim.start();
    makeFrame();
    frame_->m_SIPAdd->SetValue(sim.address());
    frame_->m_CIpAdd->SetValue(sim.address());
    // The global address is pointed at the simulator as well as both address fields, so a request
    // made from any of them would reach it.
    s_ipaddress = sim.address();
    closeFrame();
    // No top-level window is left, so the close destroyed the frame and did not just hide it.
    EXPECT_TRUE(wxTopLevelWindows.IsEmpty());
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_TRUE(modal.seen.empty());
}

}  // namespace
