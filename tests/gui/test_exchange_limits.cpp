// What a misbehaving scanner costs the window: a page that falls silent over the batch's kept connection
// or drips, the batch's connection once the batch is over, and redirects to another host or port.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <wx/toplevel.h>

#include "forms/AboutFrame.h"
#include "forms/ImgFrame.h"
#include "pages_fixture.h"
#include "tests/shared/stop_sim_after.h"

using namespace pages_test;
using Clock = std::chrono::steady_clock;

namespace {

template <class Window> int openWindows()
{
    int count = 0;
    for (wxWindow* w : wxTopLevelWindows)
        if (dynamic_cast<Window*>(w) && !w->IsBeingDeleted())
            ++count;
    return count;
}

class ExchangeLimitsTest : public PagesTest
{
protected:
    void TearDown() override
    {
        for (wxWindow* w : wxTopLevelWindows)
            if (dynamic_cast<AboutFrame*>(w) || dynamic_cast<ImgFrame*>(w))
                w->Destroy();
        PagesTest::TearDown();
    }

    // The client ports of the page requests sent (GET and DELETE), in order.
    std::vector<int> pagePorts() const
    {
        std::vector<int> ports;
        for (const auto& r : sim.requests())
            if (r.path.rfind("/api/session/image/", 0) == 0)
                ports.push_back(r.clientPort);
        return ports;
    }

    // Whether every connection the simulator has seen is closed, and by the client, within `ms`.
    bool allClosedByClientSoon(int ms = 1000) const
    {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            bool all = true;
            for (const auto& c : sim.connections())
                all = all && !c.open && c.closedByClient;
            if (all)
                return true;
            if (Clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    bool closedByClientSoon(int clientPort, int ms = 1000) const
    {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            for (const auto& c : sim.connections())
                if (c.clientPort == clientPort && !c.open)
                    return c.closedByClient;
            if (Clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

}  // namespace

// The fixture's inactivity limit is 1 s; the batch's second page is asked for over the connection of
// the first, and nothing ever comes back.
TEST_F(ExchangeLimitsTest, APageThatFallsSilentOnTheKeptConnectionIsReportedAndTheBatchGoesOn)
{
    openSession();
    scan(3);
    sim.addFault("GET", "/api/session/image/2", Fault::neverAnswer());
    const StopSimAfter watchdog(sim, std::chrono::seconds(15));

    const auto started = Clock::now();
    getAll();
    const auto took = Clock::now() - started;

    EXPECT_LT(took, std::chrono::milliseconds(3000));
    expectMessages({"Timeout was reached", ss_finished_getting_image});
    EXPECT_EQ(modal.seen[0].caption, ss_error);
    EXPECT_EQ(modal.seen[0].style, kErrorBox);
    EXPECT_EQ(pageRequests(), (std::vector<std::string> {"GET 1", "GET 2", "GET 3"}));
    const std::vector<int> ports = pagePorts();
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[1], ports[0]) << "page 2 was asked for over the kept connection";
    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_001.jpeg", "Image_003.jpeg"}));
    EXPECT_TRUE(readFile(out / "Image_003.jpeg") == sim.pageBody(3));
}

// A byte every 1.5 s is never silent for the 3 s limit, yet brings too little: the page is given up after
// about the limit, not after the whole drip.
TEST_F(ExchangeLimitsTest, ADrippingPageIsGivenUpAfterAboutTheLimitAndTheBatchGoesOn)
{
    exchangeLimits().inactivitySeconds = 3;
    openSession();
    scan(3);
    sim.addFault("GET", "/api/session/image/2", Fault::drip(1500));
    const StopSimAfter watchdog(sim, std::chrono::seconds(30));

    const auto started = Clock::now();
    getAll();
    const auto took = Clock::now() - started;

    EXPECT_LT(took, std::chrono::milliseconds(5500));
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    expectMessages({"Timeout was reached", ss_finished_getting_image});
    EXPECT_EQ(modal.seen[0].style, kErrorBox);
    EXPECT_EQ(pageRequests(), (std::vector<std::string> {"GET 1", "GET 2", "GET 3"}));
    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_001.jpeg", "Image_003.jpeg"}));
}

TEST_F(ExchangeLimitsTest, TheBatchConnectionClosesWhenGetAllAndDeleteAllEndAndNoneOutlivesTheSession)
{
    openSession();
    scan(3);
    getAll();
    expectMessages({ss_finished_getting_image});
    std::vector<int> ports = pagePorts();
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[1], ports[0]);
    EXPECT_EQ(ports[2], ports[0]);
    EXPECT_TRUE(closedByClientSoon(ports[0]));

    modal.clear();
    sim.clearRequests();
    click(f().m_bpDeleteallImage);
    EXPECT_EQ(pageRequests(), (std::vector<std::string> {"DELETE 1", "DELETE 2", "DELETE 3"}));
    ports = pagePorts();
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[1], ports[0]);
    EXPECT_EQ(ports[2], ports[0]);
    EXPECT_TRUE(closedByClientSoon(ports[0]));

    click(f().m_bpEndSession);
    EXPECT_FALSE(sim.sessionOpen());
    EXPECT_TRUE(allClosedByClientSoon());
}

// Each request that follows redirects, sent to the scanner and redirected to a listener on another port:
// the listener is never contacted, and the request fails in its own form (a box, or the log) where a
// success would have been.
TEST_F(ExchangeLimitsTest, ARedirectToAnotherPortIsNeverFollowedAndIsReportedAsAFailure)
{
    scanner_sim::ScannerSim elsewhere;
    ASSERT_GT(elsewhere.start(), 0);
    const fs::path logs = scratch / "logs";
    fs::create_directories(logs);
    s_logpath = logs.string() + "/";
    openSession();
    scan(1);
    const std::string away = "http://" + elsewhere.address();

    struct Case
    {
        const char* name;
        const char* path;  // redirected to the same path elsewhere
        std::function<void()> act;
        std::vector<wxString> boxes;
        std::function<void()> nothingShown;
    };
    const Case cases[] = {
        // Its failures are logged, not shown; the status fields are left as they were.
        {"scanner status",
         "/api/scanner/status",
         [this] {
             f().m_txtStatus->SetValue("before");
             click(f().m_bpConnect);
         },
         {},
         [this] { EXPECT_EQ(f().m_txtStatus->GetValue(), "before"); }},
        {"scanner picture",
         "/api/config/Image",
         [this] { click(f().m_bpMenuAbout); },
         {wxString()},
         [] { EXPECT_EQ(openWindows<AboutFrame>(), 0); }},
        {"preview",
         "/api/session/image/1",
         [this] {
             f().m_spGetImageNo->SetValue(1);
             click(f().m_bpGet1Image);
         },
         {wxString()},
         [] { EXPECT_EQ(openWindows<ImgFrame>(), 0); }},
        {"scanner log",
         "/api/scanner/log",
         [this] {
             modal.answerNext(wxID_YES);
             click(f().m_bpGetLog);
         },
         {ss_ConfirmDisconnect, wxString()},
         [this, &logs] {
             EXPECT_TRUE(filesIn(logs).empty());
             EXPECT_EQ(f().m_txtLog->GetValue(), "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modal.clear();
        sim.addFault("GET", c.path, Fault::redirect(away + c.path + "?Scanner"));
        c.act();
        expectMessages(c.boxes);
        if (!c.boxes.empty()) {
            EXPECT_EQ(modal.seen.back().caption, ss_error);
            EXPECT_EQ(modal.seen.back().style, kErrorBox);
        }
        c.nothingShown();
    }
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_TRUE(elsewhere.connections().empty());
}
