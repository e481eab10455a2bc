// What a misbehaving scanner costs the window: a page that falls silent over the batch's kept connection
// or drips, the batch's connection once the batch is over, and redirects to another host or port.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <wx/toplevel.h>

#include "forms/AboutFrame.h"
#include "forms/ImgFrame.h"
#include "pages_fixture.h"
#include "support/captured_log.h"
#include "tests/shared/stdout_to_file.h"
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

namespace {

wxString tooLarge(const char* size)
{
    return wxString("The scanner's reply is larger than ") + size + ", the most this request takes; it was abandoned";
}

wxString tooLong(int seconds)
{
    return wxString::Format("The scanner did not complete its reply within %d second%s, the most this request "
                            "takes; it was abandoned",
                            seconds, seconds == 1 ? "" : "s");
}

// Shorter ceilings than the program's, one for each reply kind, so an endless reply costs a test little.
void smallCeilings()
{
    ExchangeLimits& limits = exchangeLimits();
    limits.document.maxBytes = 64 * 1024;
    limits.picture.maxBytes = 96 * 1024;
    limits.log.maxBytes = 128 * 1024;
    limits.page.maxBytes = 160 * 1024;
}

}  // namespace

// Each operation against a reply that never ends: the request is abandoned at the ceiling of its reply
// kind and reported in the operation's own form, in words that give the ceiling; the window carries on.
TEST_F(ExchangeLimitsTest, AnEndlessReplyToEachOperationIsAbandonedAndReportedInItsOwnForm)
{
    smallCeilings();
    const fs::path logs = scratch / "logs";
    fs::create_directories(logs);
    s_logpath = logs.string() + "/";
    auto* log = new CapturedLog;
    wxLog* previousLog = wxLog::SetActiveTarget(log);
    const StopSimAfter watchdog(sim, std::chrono::seconds(60));

    openSession();
    scan(3);

    struct Case
    {
        const char* name;
        const char* method;
        const char* path;
        std::function<void()> act;
        std::vector<wxString> boxes;
        std::function<void()> after;
    };
    const Case cases[] = {
        {"scanner status, logged",
         "GET",
         "/api/scanner/status",
         [this] {
             f().m_txtStatus->SetValue("before");
             click(f().m_bpConnect);
         },
         {},
         [this, log] {
             EXPECT_EQ(f().m_txtStatus->GetValue(), "before");
             const auto logged = log->messages();
             ASSERT_FALSE(logged.empty());
             EXPECT_EQ(logged.back().message, tooLarge("64 KiB"));
         }},
        {"poll", "GET", "/api/session", [this] { tickStatusTimer(); }, {tooLarge("64 KiB")}, [] {}},
        {"configuration sent",
         "PUT",
         "/api/session/configuration",
         [this] { click(f().m_bpApply); },
         {tooLarge("64 KiB")},
         [] {}},
        {"configuration read",
         "GET",
         "/api/session/configuration",
         [this] { click(f().m_bpApply); },
         {ss_configuration_data_send, tooLarge("64 KiB")},
         [] {}},
        {"preview",
         "GET",
         "/api/session/image/1",
         [this] {
             f().m_spGetImageNo->SetValue(1);
             click(f().m_bpGet1Image);
         },
         {tooLarge("96 KiB")},
         [] { EXPECT_EQ(openWindows<ImgFrame>(), 0); }},
        {"scanner picture",
         "GET",
         "/api/config/Image",
         [this] { click(f().m_bpMenuAbout); },
         {ss_pls_conn_scanner},
         [] { EXPECT_EQ(openWindows<AboutFrame>(), 0); }},
        {"a page of Get All",
         "GET",
         "/api/session/image/2",
         [this] { getAll(); },
         {tooLarge("160 KiB"), ss_finished_getting_image},
         [this] {
             EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_001.jpeg", "Image_003.jpeg"}));
             EXPECT_TRUE(readFile(out / "Image_003.jpeg") == sim.pageBody(3));
         }},
        {"start scan",
         "POST",
         "/api/session/StartScan",
         [this] { click(f().m_bpStartScan); },
         {tooLarge("64 KiB")},
         [] {}},
        {"scanner log",
         "GET",
         "/api/scanner/log",
         [this] {
             modal.answerNext(wxID_YES);
             click(f().m_bpGetLog);
         },
         {ss_ConfirmDisconnect, tooLarge("128 KiB")},
         [this, &logs] {
             EXPECT_TRUE(filesIn(logs).empty());
             EXPECT_EQ(f().m_txtLog->GetValue(), "");
         }},
        // The log ended the session.
        {"open session",
         "POST",
         "/api/session",
         [this] { click(f().m_bpStartSession); },
         {tooLarge("64 KiB")},
         [] { EXPECT_FALSE(b_connected); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modal.clear();
        sim.addFault(c.method, c.path, Fault::endlessBody());
        const auto started = Clock::now();
        c.act();
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
        expectMessages(c.boxes);
        for (const ModalRecord& box : modal.seen) {
            if (box.message.StartsWith("The scanner")) {
                EXPECT_EQ(box.style, kErrorBox);
            }
        }
        c.after();
    }
    delete wxLog::SetActiveTarget(previousLog);
}

// Start Scan, a page delete, Delete All and End Session have their replies read and dropped: nothing the
// scanner sends reaches the terminal the program was started from, endless or not.
TEST_F(ExchangeLimitsTest, NothingTheScannerSendsReachesStandardOutput)
{
    smallCeilings();
    openSession();
    const std::string codes = "\x1b[2J\x1b]0;owned\x07";
    const StopSimAfter watchdog(sim, std::chrono::seconds(30));
    scan(3);
    StdoutToFile terminal;
    ASSERT_TRUE(terminal.redirected());
    sim.addFault("DELETE", "/api/session/image/1", Fault::okBody(codes));
    f().m_spGetImageNo->SetValue(1);
    modal.answerNext(wxID_YES);
    click(f().m_bpDelete1Image);
    const std::vector<wxString> afterDelete = modal.messages();
    modal.clear();
    sim.addFault("DELETE", "/api/session/image/2", Fault::endlessBody());
    click(f().m_bpDeleteallImage);
    const std::vector<wxString> afterDeleteAll = modal.messages();
    modal.clear();
    sim.addFault("POST", "/api/session/StartScan", Fault::endlessBody());
    click(f().m_bpStartScan);
    const std::vector<wxString> afterEndlessStart = modal.messages();
    modal.clear();
    sim.addFault("DELETE", "/api/session", Fault::okBody(codes));
    click(f().m_bpEndSession);
    const bool connectedAfterEnd = b_connected;
    const std::string written = terminal.written();
    terminal.restore();

    EXPECT_EQ(written.size(), 0u) << written.substr(0, 400);
    EXPECT_EQ(afterEndlessStart, (std::vector<wxString> {tooLarge("64 KiB")}));
    EXPECT_EQ(afterDelete, (std::vector<wxString> {ss_image_deleted}));
    ASSERT_FALSE(afterDeleteAll.empty());
    EXPECT_EQ(afterDeleteAll[0], tooLarge("64 KiB"));
    EXPECT_FALSE(connectedAfterEnd);
}

// Headers or a body at 2 bytes a second: above the floor of a byte a second, but the request ends at its
// total limit and says so.
TEST_F(ExchangeLimitsTest, ADripOfHeadersOrBodyEndsAtTheTotalLimit)
{
    ExchangeLimits& limits = exchangeLimits();
    limits.inactivitySeconds = 30;
    limits.document.totalSeconds = 2;
    openSession();
    const StopSimAfter watchdog(sim, std::chrono::seconds(30));
    struct Case
    {
        const char* name;
        const char* method;
        const char* path;
        Fault fault;
        std::function<void()> act;
        std::vector<wxString> boxes;
    };
    const Case cases[] = {
        {"poll, body", "GET", "/api/session", Fault::endlessBody(2, 1000), [this] { tickStatusTimer(); }, {tooLong(2)}},
        {"poll, headers",
         "GET",
         "/api/session",
         Fault::endlessHeaders(2, 1000),
         [this] { tickStatusTimer(); },
         {tooLong(2)}},
        {"configuration read, headers",
         "GET",
         "/api/session/configuration",
         Fault::endlessHeaders(2, 1000),
         [this] { click(f().m_bpApply); },
         {ss_configuration_data_send, tooLong(2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modal.clear();
        sim.addFault(c.method, c.path, c.fault);
        const auto started = Clock::now();
        c.act();
        const auto took = Clock::now() - started;
        EXPECT_GE(took, std::chrono::milliseconds(1950));
        EXPECT_LT(took, std::chrono::milliseconds(3200));
        expectMessages(c.boxes);
        EXPECT_TRUE(b_connected);
    }
}
