// The main frame as a whole: its state after construction, page navigation with the menu pictures, and
// the close.
#include <wx/image.h>
#include <wx/toplevel.h>

#include "app/globals.h"
#include "support/gui_fixture.h"
#include "scanner_sim/ScannerSim.h"

namespace {

// Two bitmaps show the same picture when their pixels are equal.
bool samePicture(const wxBitmap& a, const wxBitmap& b)
{
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
        return false;
    wxImage ia = a.ConvertToImage(), ib = b.ConvertToImage();
    const size_t n = static_cast<size_t>(ia.GetWidth()) * ia.GetHeight() * 3;
    return std::equal(ia.GetData(), ia.GetData() + n, ib.GetData());
}

class FrameNavigation : public FrameTest
{
protected:
    struct MenuButton
    {
        const char* name;
        wxBitmapButton* button;
        const wxBitmap* normal;
        const wxBitmap* highlighted;
    };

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
        std::string found;
        for (const auto& m : menu()) {
            const wxBitmap shown = m.button->GetBitmap();
            if (samePicture(shown, *m.highlighted)) {
                EXPECT_EQ(found, "") << "two buttons highlighted";
                found = m.name;
            } else {
                EXPECT_TRUE(samePicture(shown, *m.normal)) << m.name << " shows neither of its pictures";
            }
        }
        return found;
    }
};

TEST_F(FrameNavigation, StartsOnTheScanPageWithOnlyTheSessionControlsLive)
{
    PlenorFrame* f = makeFrame();
    EXPECT_EQ(f->GetTitle(), "DO Driverless Scanner");
    EXPECT_EQ(f->m_NB->GetSelection(), 0);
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

    EXPECT_FALSE(f->m_bpGetStatus->IsShown());
    EXPECT_FALSE(f->m_txtConnHidden->IsShown());
    EXPECT_FALSE(f->m_bpProfileOK->IsShown());

    EXPECT_EQ(f->m_spGetImageNo->GetValue(), 1);
    EXPECT_EQ(f->m_spGetImageNo->GetMin(), 1);
    EXPECT_EQ(f->m_spGetImageNo->GetMax(), 50);
    EXPECT_EQ(f->m_slMaxDocLength->GetMin(), 25);
    EXPECT_EQ(f->m_slMaxDocLength->GetMax(), 400);
    EXPECT_EQ(f->m_ChLang->GetSelection(), 0);
    EXPECT_EQ(f->m_pdAutoStart->GetSelection(), 0);
    EXPECT_TRUE(f->m_timerStatus.IsRunning());
    EXPECT_TRUE(f->m_timerSession.IsRunning());

    // The Scan page is shown, so its menu button carries the highlighted picture.
    EXPECT_EQ(highlighted(), "Scan");
}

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
        click(button);
        EXPECT_EQ(f->m_NB->GetSelection(), page) << name;
        EXPECT_EQ(highlighted(), name) << "after the " << name << " menu button";
    }
}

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
    ASSERT_EQ(highlighted(), "Output");
    click(f->m_bpMenuOutput);
    EXPECT_EQ(f->m_NB->GetSelection(), 3);
    EXPECT_EQ(highlighted(), "");
}

TEST_F(FrameNavigation, AboutLeavesEveryMenuButtonNormalAndThePageAsItWas)
{
    PlenorFrame* f = makeFrame();
    click(f->m_bpMenuProfile);
    click(f->m_bpMenuAbout);
    EXPECT_EQ(f->m_NB->GetSelection(), 2);
    EXPECT_EQ(highlighted(), "");
}

TEST_F(FrameNavigation, ACloseWithoutSessionSendsNothingAndDestroysTheFrame)
{
    scanner_sim::ScannerSim sim;
    sim.start();
    makeFrame();
    frame_->m_SIPAdd->SetValue(sim.address());
    frame_->m_CIpAdd->SetValue(sim.address());
    s_ipaddress = sim.address();
    closeFrame();
    EXPECT_TRUE(wxTopLevelWindows.IsEmpty());
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_TRUE(modal.seen.empty());
}

}  // namespace
