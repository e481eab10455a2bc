// The session, the scanner status and the one-second poll, through the real frame against the scanner
// simulator in-process.
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>

#include "app/globals.h"
#include "scanner/session_steps.h"
#include "scanner/http_exchange.h"
#include "scanner/session_json.h"
#include "scanner_sim/ScannerSim.h"
#include "support/captured_log.h"
#include "support/gui_fixture.h"

namespace {

using scanner_sim::Fault;
using scanner_sim::FaultMode;
using scanner_sim::RecordedRequest;

// Drives the main frame's session buttons, timers and close path against an in-process scanner
// simulator. Each test checks which requests reached the simulator, which boxes the modal recorder
// caught, what the captured log holds, and which fields, pictures, buttons and globals changed.
// The Session fixture installs a capturing log target, builds the frame, swaps in a fixed login
// name and types the simulator's address. Most tests call openSession first, so their counts start
// after the start's own exchange. Faults queued on the simulator by method and path shape
// individual replies, and the style constants compare only a box's button and icon bits.
const long kErrorBox = wxOK | wxICON_ERROR;
const long kWarningBox = wxOK | wxICON_EXCLAMATION;
const char* const kRefused = "Couldn't connect to server";

// Flattens a bitmap into the RGB bytes wxImage holds, three per pixel, so two bitmaps compare by
// content rather than by handle; a 2x3 image gives 18 bytes. A bitmap that is not OK, such as a
// PNG that failed to load, yields an empty vector.
std::vector<unsigned char> pixelsOf(const wxBitmap& bitmap)
{
    if (!bitmap.IsOk())
        return {};
    const wxImage image = bitmap.ConvertToImage();
    const unsigned char* data = image.GetData();
    return std::vector<unsigned char>(data, data + image.GetWidth() * image.GetHeight() * 3);
}

// Fixture shared by every test below. It builds on the inherited sim, modal, frame_ and helpers
// such as click and tickStatusTimer, and adds log capture, the login swap and filters over the
// recorded requests.
class Session : public ScannerFrameTest
{
protected:
    void SetUp() override
    {
        ScannerFrameTest::SetUp();
        // After a fatal failure in the base setup, the log target, frame and login swap below are
        // skipped rather than built on a half-made fixture.
        if (HasFatalFailure())
            return;
        // The captured log becomes the active target. The target SetActiveTarget hands back is
        // kept, so TearDown can put it back and delete this one through the pointer returned then.
        log = new CapturedLog;
        previousLog = wxLog::SetActiveTarget(log);
        makeFrame();
        // A fixed login name, so the session body is known; the program's own buffer comes back after.
        savedLogon = c_logonname;
        c_logonname = logon;
        typeScannerAddress();
    }
    void TearDown() override
    {
        // The base teardown runs first; the captured log is then swapped out and deleted, and the
        // program's login pointer is restored last.
        ScannerFrameTest::TearDown();
        delete wxLog::SetActiveTarget(previousLog);
        c_logonname = savedLogon;
    }

    PlenorFrame& f() { return *frame_; }

    // Opens a session as the operator does, then forgets what the start sent and showed.
    void openSession()
    {
        // An ASSERT inside this helper returns only from the helper, so a failed start still lets
        // the calling test go on and report its own failures.
        click(f().m_bpStartSession);
        ASSERT_TRUE(b_connected);
        // The streamed message reads front() only when the assertion fails, which is exactly when
        // seen holds at least one box.
        ASSERT_TRUE(modal.seen.empty()) << modal.seen.front().message;
        // Clearing the boxes, recorded requests and log records puts every later count at zero
        // after the start's POST, status read and configuration exchange.
        modal.clear();
        sim.clearRequests();
        log->records.clear();
    }

    // Keeps the requests whose method and path match exactly, in the order received; the query
    // string is held apart in query, so a request with any session ID still matches.
    std::vector<RecordedRequest> sent(const std::string& method, const std::string& path) const
    {
        std::vector<RecordedRequest> out;
        for (const auto& r : sim.requests())
            if (r.method == method && r.path == path)
                out.push_back(r);
        return out;
    }
    // Renders each request as method, space and path, without the query, so a whole exchange
    // compares against a short literal list.
    std::vector<std::string> sentLines() const
    {
        std::vector<std::string> out;
        for (const auto& r : sim.requests())
            out.push_back(r.method + " " + r.path);
        return out;
    }

    // An unloadable PNG gives an empty expectation and so false, rather than matching a status
    // bitmap that is just as empty.
    bool showsPicture(const wxString& path)
    {
        const auto expected = pixelsOf(wxBitmap(path, wxBITMAP_TYPE_PNG));
        return !expected.empty() && pixelsOf(f().m_sbmpScannerStatus->GetBitmap()) == expected;
    }

    // The poll's fields, in a fixed order, for "unchanged" checks.
    std::vector<wxString> pollFields()
    {
        // Index 1 is the Scan page counter m_txtImagesScanned, which sessionFields removes by
        // position; moving entries here changes what those checks cover.
        return {f().m_txtStatusImagesScanned->GetValue(),
                f().m_txtImagesScanned->GetValue(),
                f().m_txtImagesStored->GetValue(),
                f().m_txtMemory->GetValue(),
                f().m_txtPaperDetected->GetValue(),
                f().m_txtLastError->GetValue(),
                f().m_txtStatus->GetValue(),
                f().m_txtScannerName->GetValue(),
                f().m_txtSessionID->GetValue(),
                f().m_txtConnSessionID->GetValue()};
    }

    // The fields that the Idle state and the session end empty.
    std::vector<wxString> sessionFields()
    {
        // Copies the ten poll fields and drops m_txtImagesScanned, leaving nine fields that are
        // expected to be emptied.
        std::vector<wxString> out = pollFields();
        out.erase(out.begin() + 1);  // the Scan page counter keeps its count
        return out;
    }

    void fillPollFields(const wxString& text)
    {
        // Writes the same text into the eight display fields. The two session ID fields are left
        // alone so the IDs from openSession survive, and a later check shows which fields a step
        // emptied or kept.
        for (wxTextCtrl* field :
             {f().m_txtStatusImagesScanned, f().m_txtImagesScanned, f().m_txtImagesStored, f().m_txtMemory,
              f().m_txtPaperDetected, f().m_txtLastError, f().m_txtStatus, f().m_txtScannerName})
            field->SetValue(text);
    }

    std::vector<wxWindow*> sessionButtons()
    {
        // The ten buttons that the start enables and the end disables. Delete One, Start Session
        // and Get Log follow other rules and are checked on their own.
        return {f().m_bpEndSession,     f().m_bpStartScan, f().m_bpStopScan, f().m_bpGet1Image, f().m_bpGetAllImage,
                f().m_bpDeleteallImage, f().m_bpSettingOK, f().m_bpConnect,  f().m_bpGetStatus, f().m_bpApply};
    }

    // Nine characters plus the terminator; c_logonname points into this array for the fixture's
    // lifetime.
    char logon[16] = "operator7";
    // Holds the program's own login pointer between SetUp and TearDown.
    char* savedLogon = nullptr;
    CapturedLog* log = nullptr;
    wxLog* previousLog = nullptr;
};

// ---- Start Session ----

TEST_F(Session, StartSessionOpensItAndEnablesTheSessionButtons)
{
    // A stale value in the other address field shows that the start copies the typed address over
    // it.
    f().m_CIpAdd->SetValue("old address");
    click(f().m_bpStartSession);

    // The ternary keeps front() from running on an empty list when the expectation passes.
    EXPECT_TRUE(modal.seen.empty()) << (modal.seen.empty() ? "" : modal.seen.front().message);
    ASSERT_TRUE(b_connected);
    ASSERT_TRUE(sim.sessionOpen());
    EXPECT_EQ(s_ipaddress, sim.address());
    EXPECT_EQ(f().m_CIpAdd->GetValue(), sim.address());
    EXPECT_EQ(f().m_txtSessionID->GetValue(), sim.sessionId());
    EXPECT_EQ(f().m_txtConnSessionID->GetValue(), sim.sessionId());
    EXPECT_TRUE(showsPicture(si_online));
    EXPECT_EQ(f().m_txtStatus->GetValue(), "Ready");
    EXPECT_EQ(f().m_txtScannerName->GetValue(), scanner_sim::ScannerSim::kModel);

    // The session, then the scanner status, the profile sent and the configuration read back (once by
    // the send itself, once more by the start).
    EXPECT_EQ(
        sentLines(),
        (std::vector<std::string> {"POST /api/session", "GET /api/scanner/status", "PUT /api/session/configuration",
                                   "GET /api/session/configuration", "GET /api/session/configuration"}));
    const RecordedRequest post = sim.requests().front();
    EXPECT_EQ(post.body, R"({"OCPUserName":"operator7"})");
    // The body {"OCPUserName":"operator7"} is 1 + 13 + 1 + 11 + 1 = 27 bytes, and the header must
    // match that count byte for byte.
    EXPECT_EQ(post.header("Content-Length"), "27");
    // No session ID exists before the POST, so it carries no query.
    EXPECT_EQ(post.query, "");
    // Indexes 2 to 4 are the PUT and the two configuration reads, each tagged with the new session
    // ID.
    for (size_t i = 2; i < 5; ++i)
        EXPECT_EQ(sim.requests()[i].query, "SessionId=" + sim.sessionId());

    // Every session button is now enabled; Delete One too, by the option rules, as the page and the
    // scanner both have image output.
    for (wxWindow* button : sessionButtons())
        EXPECT_TRUE(button->IsEnabled()) << button->GetName();
    EXPECT_TRUE(f().m_bpDelete1Image->IsEnabled());
    EXPECT_TRUE(f().m_bpStartSession->IsEnabled());
    EXPECT_TRUE(f().m_bpGetLog->IsEnabled());
    // Get Status counts as enabled among the session buttons above but stays hidden.
    EXPECT_FALSE(f().m_bpGetStatus->IsShown());
}

TEST_F(Session, StartSessionSendsAnEmptyNameWhenNoneWasRead)
{
    // A null login pointer stands for a name never read; the body then holds an empty string, so
    // {"OCPUserName":""} is 1 + 13 + 1 + 2 + 1 = 18 bytes.
    c_logonname = nullptr;
    click(f().m_bpStartSession);
    ASSERT_FALSE(sim.requests().empty());
    EXPECT_EQ(sim.requests().front().body, R"({"OCPUserName":""})");
    EXPECT_EQ(sim.requests().front().header("Content-Length"), "18");
}

TEST_F(Session, StartSessionWhileOpenSendsNothing)
{
    openSession();
    // An empty address would raise the empty-address box if the start got that far. No request and
    // no box therefore show that the open session is checked before the address.
    f().m_SIPAdd->SetValue("");
    click(f().m_bpStartSession);
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_TRUE(modal.seen.empty());
    EXPECT_TRUE(b_connected);
}

TEST_F(Session, RefusedSessionShowsOfflineAndTheStatusText)
{
    sim.addFault("POST", "/api/session", Fault::reply(423, "Locked"));
    // Setting the online picture first makes the switch to offline visible.
    f().m_sbmpScannerStatus->SetBitmap(wxBitmap(si_online, wxBITMAP_TYPE_PNG));
    click(f().m_bpStartSession);

    EXPECT_FALSE(b_connected);
    EXPECT_TRUE(showsPicture(si_offline));
    ASSERT_EQ(modal.seen.size(), 1u);
    EXPECT_EQ(modal.seen[0].message, ss_locked);
    EXPECT_EQ(modal.seen[0].message, "Locked (423)");
    EXPECT_EQ(modal.seen[0].caption, "Error");
    // Masking with the button and icon bits ignores any other style flags the box carries.
    EXPECT_EQ(modal.seen[0].style & (wxOK | wxICON_MASK), kErrorBox);
    // Only the POST goes out; no status read follows a refused start.
    EXPECT_EQ(sentLines(), std::vector<std::string> {"POST /api/session"});
    EXPECT_FALSE(f().m_bpEndSession->IsEnabled());
}

TEST_F(Session, RefusedConnectionToStartSessionShowsTheLibrarysText)
{
    f().m_sbmpScannerStatus->SetBitmap(wxBitmap(si_online, wxBITMAP_TYPE_PNG));
    // With the simulator stopped the connection is refused, so the box shows curl's text. Unlike a
    // refusal, this leaves the picture alone.
    sim.stop();
    click(f().m_bpStartSession);
    EXPECT_FALSE(b_connected);
    EXPECT_TRUE(showsPicture(si_online));  // unchanged
    ASSERT_EQ(modal.seen.size(), 1u);
    EXPECT_EQ(modal.seen[0].message, kRefused);
    EXPECT_EQ(modal.seen[0].caption, ss_error);
    EXPECT_EQ(modal.seen[0].style & (wxOK | wxICON_MASK), kErrorBox);
}

TEST_F(Session, AScannerThatNeverAnswersIsReportedWithinTheLimit)
{
    // The held request must end in well under 2.5 s with curl's timeout text, showing that the
    // transfer has a time limit.
    sim.addFault("POST", "/api/session", Fault::neverAnswer());
    const auto started = std::chrono::steady_clock::now();
    click(f().m_bpStartSession);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
    EXPECT_FALSE(b_connected);
    ASSERT_EQ(modal.seen.size(), 1u);
    EXPECT_EQ(modal.seen[0].message, "Timeout was reached");

    modal.clear();
    openSession();
    // The poll's GET is held open next. It too times out with a box, but unlike the start it keeps
    // b_connected set.
    sim.addFault("GET", "/api/session", Fault::neverAnswer());
    const auto pollStarted = std::chrono::steady_clock::now();
    tickStatusTimer();
    EXPECT_LT(std::chrono::steady_clock::now() - pollStarted, std::chrono::milliseconds(2500));
    ASSERT_EQ(modal.seen.size(), 1u);
    EXPECT_EQ(modal.seen[0].message, "Timeout was reached");
    EXPECT_TRUE(b_connected);
}

// Each operation that takes an address from a field: the copy, the emptiness box, nothing sent.
TEST_F(Session, EmptyAddressBoxes)
{
    // Pointers to members let one loop empty and read the fields and click the buttons of the
    // current frame.
    struct Case
    {
        const char* operation;
        wxTextCtrl* PlenorFrame::*emptied;  // the field left empty
        wxTextCtrl* PlenorFrame::*copy;     // the other field, which receives the empty text
        wxBitmapButton* PlenorFrame::*button;
        const wxString* caption;
        long style;
    };
    // The three operations differ in which field they read, which field receives the copy, and the
    // box's caption and icon: Start Session and Stop Scan warn, Scanner Status errors.
    const Case cases[] = {
        {"Start Session", &PlenorFrame::m_SIPAdd, &PlenorFrame::m_CIpAdd, &PlenorFrame::m_bpStartSession,
         &ss_exclamation, kWarningBox},
        {"Scanner Status", &PlenorFrame::m_CIpAdd, &PlenorFrame::m_SIPAdd, &PlenorFrame::m_bpConnect, &ss_error,
         kErrorBox},
        {"Stop Scan", &PlenorFrame::m_CIpAdd, &PlenorFrame::m_SIPAdd, &PlenorFrame::m_bpStopScan, &ss_exclamation,
         kWarningBox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        modal.clear();
        (f().*c.emptied)->SetValue("");
        (f().*c.copy)->SetValue(sim.address());
        // Setting s_ipaddress to "stale" shows that each operation copies the empty field text
        // into the global before its check.
        s_ipaddress = "stale";
        click(f().*c.button);
        EXPECT_EQ((f().*c.copy)->GetValue(), "");
        EXPECT_EQ(s_ipaddress, "");
        ASSERT_EQ(modal.seen.size(), 1u);
        EXPECT_EQ(modal.seen[0].message, ss_empty_IP);
        EXPECT_EQ(modal.seen[0].message, "Empty Scanner Name or IP Address");
        EXPECT_EQ(modal.seen[0].caption, *c.caption);
        EXPECT_EQ(modal.seen[0].style & (wxOK | wxICON_MASK), c.style);
    }
    // The literal behind ss_exclamation is checked once here, outside the loop.
    EXPECT_EQ(ss_exclamation, "Exclamation");
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_FALSE(b_connected);
}

TEST_F(Session, EnterCopiesTheAddressIntoTheOtherFieldOnly)
{
    f().m_SIPAdd->SetValue("scanner-a");
    // Enter copies between the two address fields only; the global and the simulator see nothing.
    pressEnter(f().m_SIPAdd);
    EXPECT_EQ(f().m_CIpAdd->GetValue(), "scanner-a");
    f().m_CIpAdd->SetValue("scanner-b");
    pressEnter(f().m_CIpAdd);
    EXPECT_EQ(f().m_SIPAdd->GetValue(), "scanner-b");
    EXPECT_EQ(s_ipaddress, "");
    EXPECT_TRUE(sim.requests().empty());
}

// ---- scanner status ----

TEST_F(Session, ScannerStatusTransportFailureIsLoggedOnly)
{
    openSession();
    const auto before = pollFields();
    sim.stop();
    // m_bpConnect is the Scanner Status button. A transport failure there goes to the log, naming
    // GetScannerStatus, and raises no box.
    click(f().m_bpConnect);
    EXPECT_TRUE(modal.seen.empty());
    EXPECT_EQ(pollFields(), before);
    const auto logged = log->messages();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].message, kRefused);
    EXPECT_NE(logged[0].function.find("GetScannerStatus"), std::string::npos) << logged[0].function;
    // No state was read.
    EXPECT_EQ(readScannerState(f(), FailureReport::Logged), "");
}

TEST_F(Session, IdleScannerEmptiesTheSessionFieldsButKeepsTheSession)
{
    openSession();
    // Filling the fields with "x" makes the Idle emptying visible; readScannerState is called
    // directly with logged failure reporting rather than through a button.
    fillPollFields("x");
    sim.setScannerState("Idle");
    EXPECT_EQ(readScannerState(f(), FailureReport::Logged), "Idle");
    for (const wxString& field : sessionFields())
        EXPECT_EQ(field, "");
    EXPECT_EQ(f().m_txtImagesScanned->GetValue(), "x");  // the Scan page counter is not the status panel's
    EXPECT_TRUE(showsPicture(si_offline));
    EXPECT_TRUE(b_connected);
    for (wxWindow* button : sessionButtons())
        EXPECT_TRUE(button->IsEnabled()) << button->GetName();
    EXPECT_EQ(sentLines(), std::vector<std::string> {"GET /api/scanner/status"});
}

TEST_F(Session, ScannerStatusIsReadWhateverTheHttpStatus)
{
    openSession();
    // A 500 reply whose body is valid JSON is still read: its ScannerState and Mdl fill the status
    // and scanner name fields, with no box.
    sim.addFault("GET", "/api/scanner/status",
                 Fault::reply(500, R"({"Status":{"ScannerState":"Jammed","Mdl":"X-9"}})", "application/json"));
    EXPECT_EQ(readScannerState(f(), FailureReport::Logged), "Jammed");
    EXPECT_TRUE(modal.seen.empty());
    EXPECT_EQ(f().m_txtStatus->GetValue(), "Jammed");
    EXPECT_EQ(f().m_txtScannerName->GetValue(), "X-9");
}

// ---- the five-minute refresh ----

TEST_F(Session, SessionRefreshShowsTheSessionState)
{
    openSession();
    // Emptying the status first means "Ready" can only come from the refresh.
    f().m_txtStatus->SetValue("");
    tickSessionTimer();
    EXPECT_TRUE(modal.seen.empty());
    EXPECT_EQ(f().m_txtStatus->GetValue(), "Ready");
    const auto gets = sent("GET", "/api/session");
    ASSERT_EQ(gets.size(), 1u);
    // The refresh is a GET on the session with its ID in the query and no body.
    EXPECT_EQ(gets[0].query, "SessionId=" + sim.sessionId());
    EXPECT_EQ(gets[0].body, "");
}

TEST_F(Session, SessionRefreshTransportFailureHasTheCaptionErrorInEveryLanguage)
{
    openSession();
    // The loop ends on language 0, and the caption stays "Error" in each of the three.
    for (int language : {2, 1, 0}) {
        SCOPED_TRACE(language);
        choose(f().m_ChLang, language);
        ASSERT_EQ(g_language, language);
        modal.clear();
        // Closing without a reply gives CURLE_GOT_NOTHING, whose curl text becomes the box
        // message.
        sim.addFault("GET", "/api/session", Fault::closeWithoutReply());
        tickSessionTimer();
        ASSERT_EQ(modal.seen.size(), 1u);
        EXPECT_EQ(modal.seen[0].caption, "Error");
        EXPECT_EQ(modal.seen[0].message, curl_easy_strerror(CURLE_GOT_NOTHING));
        EXPECT_EQ(modal.seen[0].style & (wxOK | wxICON_MASK), kErrorBox);
    }
    // The caption is fixed, not the language's error slot.
    choose(f().m_ChLang, 1);
    // In language 1, ss_error differs from "Error", so the refresh's fixed caption is not taken
    // from ss_error.
    EXPECT_NE(ss_error, "Error");
}

// ---- End Session ----

TEST_F(Session, EndSessionAfterAnyReplyEmptiesFieldsAndDisablesTheSession)
{
    struct Case
    {
        const char* name;
        std::optional<Fault> fault;
    };
    // One case ends after a 200, the other after a 500 with a plain body; both must end the
    // session the same way.
    const Case cases[] = {{"200", std::nullopt}, {"error status", Fault::reply(500, "boom")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second case needs a session again. The refused end left the simulator's session
        // open, so the simulator is restarted and its new address typed before reopening.
        if (!b_connected) {
            if (sim.sessionOpen()) {  // the refused end left the simulated session open
                sim.stop();
                ASSERT_GT(sim.start(), 0);
                f().m_SIPAdd->SetValue(sim.address());
            }
            openSession();
        }
        // The ID is taken before the end, since the DELETE query must carry it.
        const std::string id = sim.sessionId();
        fillPollFields("x");
        if (c.fault)
            sim.addFault("DELETE", "/api/session", *c.fault);
        click(f().m_bpEndSession);

        EXPECT_FALSE(b_connected);
        EXPECT_TRUE(modal.seen.empty());
        const auto deletes = sent("DELETE", "/api/session");
        ASSERT_EQ(deletes.size(), 1u);
        EXPECT_EQ(deletes[0].query, "SessionId=" + id);
        EXPECT_EQ(deletes[0].body, "");
        for (const wxString& field : sessionFields())
            EXPECT_EQ(field, "");
        EXPECT_EQ(f().m_txtImagesScanned->GetValue(), "x");
        EXPECT_TRUE(showsPicture(si_offline));
        for (wxWindow* button : sessionButtons())
            EXPECT_FALSE(button->IsEnabled()) << button->GetName();
        EXPECT_FALSE(f().m_bpDelete1Image->IsEnabled());
        // After the end only Get Log and Start Session stay enabled among the checked buttons.
        EXPECT_TRUE(f().m_bpGetLog->IsEnabled());
        EXPECT_TRUE(f().m_bpStartSession->IsEnabled());
        sim.clearRequests();
    }
}

TEST_F(Session, EndSessionWhoseTransferFailsKeepsFieldsAndStopsTheTimers)
{
    openSession();
    fillPollFields("x");
    // A DELETE with no reply still clears b_connected and shows curl's text. It keeps the fields,
    // the ID, the online picture and the enabled buttons.
    sim.addFault("DELETE", "/api/session", Fault::closeWithoutReply());
    click(f().m_bpEndSession);

    EXPECT_FALSE(b_connected);
    ASSERT_EQ(modal.seen.size(), 1u);
    EXPECT_EQ(modal.seen[0].message, curl_easy_strerror(CURLE_GOT_NOTHING));
    EXPECT_EQ(modal.seen[0].caption, ss_error);
    EXPECT_EQ(f().m_txtStatus->GetValue(), "x");
    EXPECT_EQ(f().m_txtSessionID->GetValue(), sim.sessionId());
    EXPECT_TRUE(showsPicture(si_online));
    for (wxWindow* button : sessionButtons())
        EXPECT_TRUE(button->IsEnabled()) << button->GetName();

    sim.clearRequests();
    // With b_connected cleared, neither timer sends anything afterwards.
    tickStatusTimer();
    tickSessionTimer();
    EXPECT_TRUE(sim.requests().empty());
}

// ---- the poll ----

TEST_F(Session, PollShowsEveryFieldInItsRendering)
{
    openSession();
    struct Case
    {
        const char* reply;
        std::vector<const char*> fields;  // scanned (both), stored, memory, paper, last error, state
        int count;
    };
    // In the first reply PercentAvailable 42 shows as "42%" and PaperDetected "0" as "No". The
    // second shows 7.5 stored as "7.5", 0 as "0%" and "1" as "Yes", and puts 12000 in
    // g_imagescanned.
    const Case cases[] = {
        {R"({"Status":{"NumImagesScanned":3,"NumImagesStored":2,"PercentAvailable":42,"PaperDetected":"0",
            "LastError":"None","State":"Scanning"}})",
         {"3", "3", "2", "42%", "No", "None", "Scanning"},
         3},
        {R"({"Status":{"NumImagesScanned":12000,"NumImagesStored":7.5,"PercentAvailable":0,"PaperDetected":"1",
            "LastError":"Paper jam","State":"Done Scanning"}})",
         {"12000", "12000", "7.5", "0%", "Yes", "Paper jam", "Done Scanning"},
         12000},
    };
    for (const auto& c : cases) {
        // Each reply is queued for the next session GET only, so each tick reads its own case.
        sim.addFault("GET", "/api/session", Fault::okBody(c.reply));
        tickStatusTimer();
        EXPECT_TRUE(modal.seen.empty());
        const std::vector<wxString> shown = {f().m_txtStatusImagesScanned->GetValue(),
                                             f().m_txtImagesScanned->GetValue(),
                                             f().m_txtImagesStored->GetValue(),
                                             f().m_txtMemory->GetValue(),
                                             f().m_txtPaperDetected->GetValue(),
                                             f().m_txtLastError->GetValue(),
                                             f().m_txtStatus->GetValue()};
        // The expected text is converted from const char* to wxString so both vectors compare
        // element by element.
        EXPECT_EQ(shown, std::vector<wxString>(c.fields.begin(), c.fields.end()));
        EXPECT_EQ(g_imagescanned, c.count);
        EXPECT_EQ(g_state, c.fields.back());
    }
    const auto gets = sent("GET", "/api/session");
    // Two ticks, two GETs, each carrying the session ID.
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[0].query, "SessionId=" + sim.sessionId());
}

TEST_F(Session, PollFollowsABatchToDoneScanning)
{
    openSession();
    // Four pages and a 60000 scan duration hold the simulator in Scanning until finishScan.
    sim.setPages(4);
    sim.setScanDuration(60000);
    click(f().m_bpStartScan);
    ASSERT_TRUE(b_scanned);
    // GetScanStatus returns true after a poll it could read, here showing "Scanning" before the
    // batch ends.
    ASSERT_TRUE(frame_->GetScanStatus());
    EXPECT_EQ(f().m_txtStatus->GetValue(), "Scanning");
    sim.finishScan();
    ASSERT_TRUE(frame_->GetScanStatus());
    EXPECT_EQ(f().m_txtStatus->GetValue(), s_donescanning);
    EXPECT_EQ(g_state, s_donescanning);
    // After finishScan the poll reports all four pages in both the global count and the Scan page
    // counter.
    EXPECT_EQ(g_imagescanned, 4);
    EXPECT_EQ(f().m_txtImagesScanned->GetValue(), "4");
    EXPECT_EQ(f().m_txtPaperDetected->GetValue(), "No");
}

TEST_F(Session, ScanStatusButtonLeavesTheStateFieldAndTheCount)
{
    openSession();
    f().m_txtStatus->SetValue("kept");
    g_imagescanned = 9;
    sim.addFault("GET", "/api/session",
                 Fault::okBody(R"({"Status":{"NumImagesScanned":3,"NumImagesStored":3,"PercentAvailable":90,
                     "PaperDetected":"0","LastError":"None","State":"Done Scanning"}})"));
    // The Get Status button writes g_state and the status panel fields, for example "90%" memory,
    // but leaves m_txtStatus and g_imagescanned as they were.
    click(f().m_bpGetStatus);
    EXPECT_EQ(f().m_txtStatus->GetValue(), "kept");
    EXPECT_EQ(g_imagescanned, 9);
    EXPECT_EQ(g_state, "Done Scanning");
    EXPECT_EQ(f().m_txtStatusImagesScanned->GetValue(), "3");
    EXPECT_EQ(f().m_txtMemory->GetValue(), "90%");
}

// The status table as the operator sees it, through the poll: the box's text, and the fields untouched.
TEST_F(Session, RefusedPollShowsTheStatusTextAndLeavesTheFields)
{
    openSession();
    fillPollFields("kept");
    const auto before = pollFields();
    struct Case
    {
        int status;
        std::string refusedConfiguration;  // g_http405response
        const wxString* text;              // null: an empty box
    };
    // The 404 and 420 replies share one text. A 405 picks its text from g_http405response: empty
    // gives method-not-allowed, and the two refused configurations give invalid-setting and
    // scanning-active. The 401, 500 and 302 replies show an empty box.
    const Case cases[] = {
        {423, "", &ss_locked},
        {404, "", &ss_image_deleted},
        {420, "", &ss_image_deleted},
        {400, "", &ss_bad_request},
        {408, "", &ss_scanner_wakeup},
        {520, "", &ss_unknown_error},
        {405, "", &ss_method_not_allow},
        {405, "Invalid setting: DPI", &ss_invalid_setting},
        {405, "Fix error, then Scanning already Active", &ss_Scanning_Active},
        {401, "", nullptr},
        {500, "", nullptr},
        {302, "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        modal.clear();
        g_http405response = c.refusedConfiguration;
        // The reply's own body plays no part: a 405 is told by the last refused configuration.
        sim.addFault("GET", "/api/session", Fault::reply(c.status, "Session must first be created"));
        // GetScanStatus returns false for each refused poll, and no field changes.
        EXPECT_FALSE(frame_->GetScanStatus());
        ASSERT_EQ(modal.seen.size(), 1u);
        EXPECT_EQ(modal.seen[0].message, c.text ? *c.text : wxString());
        EXPECT_EQ(modal.seen[0].caption, ss_error);
        EXPECT_EQ(modal.seen[0].style & (wxOK | wxICON_MASK), kErrorBox);
        EXPECT_EQ(pollFields(), before);
    }
    EXPECT_EQ(ss_locked, "Locked (423)");
    EXPECT_EQ(ss_image_deleted, "Image(s) Deleted");
    // The poll's box counter is back at zero once every box has closed.
    EXPECT_EQ(i_pollboxesopen, 0);
}

TEST_F(Session, TimersDoNothingWithoutASession)
{
    // Without a session neither timer sends a request or shows a box.
    tickStatusTimer();
    tickSessionTimer();
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_TRUE(modal.seen.empty());
}

// With the scanner gone, the ticks that come while the first box is open start nothing.
TEST_F(Session, OneBoxAtATimeWhileTheScannerIsGone)
{
    openSession();
    // The fault is persistent, so every session GET fails, not just the next one.
    sim.addFault("GET", "/api/session", Fault::closeWithoutReply(), FaultMode::Persistent);
    // The sentinel 99 makes the later check fail if the callback never ran.
    size_t requestsWhileOpen = 99;
    // The callback runs while the first box is open. It fires ten status and ten refresh ticks and
    // counts the requests they send before closing the box with wxID_OK.
    modal.onNext([&](wxDialog*) {
        const size_t before = sim.requests().size();
        for (int i = 0; i < 10; ++i) {
            tickStatusTimer();
            tickSessionTimer();
        }
        requestsWhileOpen = sim.requests().size() - before;
        return wxID_OK;
    });
    tickStatusTimer();
    EXPECT_EQ(modal.seen.size(), 1u);
    EXPECT_EQ(requestsWhileOpen, 0u);
    EXPECT_EQ(i_pollboxesopen, 0);

    // Closed, the next tick polls again and reports again.
    tickStatusTimer();
    EXPECT_EQ(modal.seen.size(), 2u);
    // Only the two reporting ticks sent a GET; the twenty ticks inside the box sent none.
    EXPECT_EQ(sent("GET", "/api/session").size(), 2u);

    // The refresh's box holds the poll back the same way.
    modal.onNext([&](wxDialog*) {
        const size_t before = sim.requests().size();
        for (int i = 0; i < 10; ++i)
            tickStatusTimer();
        requestsWhileOpen = sim.requests().size() - before;
        return wxID_OK;
    });
    tickSessionTimer();
    EXPECT_EQ(modal.seen.size(), 3u);
    EXPECT_EQ(requestsWhileOpen, 0u);
}

// ---- Start Scan and Stop Scan ----

TEST_F(Session, StartScanPostsAnEmptyBodyAndSetsScanned)
{
    openSession();
    // b_allimagedelete is set first to show that a scan start clears it.
    b_allimagedelete = true;
    click(f().m_bpStartScan);
    EXPECT_TRUE(b_scanned);
    EXPECT_FALSE(b_allimagedelete);
    EXPECT_TRUE(modal.seen.empty());
    // The start reads the scanner status before posting the scan.
    EXPECT_EQ(sentLines(), (std::vector<std::string> {"GET /api/scanner/status", "POST /api/session/StartScan"}));
    const RecordedRequest post = sim.requests().back();
    EXPECT_EQ(post.query, "SessionId=" + sim.sessionId());
    EXPECT_EQ(post.body, "");
    // The POST has an empty body and a Content-Length of 0.
    EXPECT_EQ(post.header("Content-Length"), "0");
}

TEST_F(Session, StartScanWhileScanningSendsNothing)
{
    openSession();
    // With the scanner already scanning, only the status read goes out. The start still clears
    // b_allimagedelete but leaves b_scanned false, and shows no box.
    sim.setScannerState("Scanning");
    b_allimagedelete = true;
    b_scanned = false;
    click(f().m_bpStartScan);
    EXPECT_EQ(sentLines(), std::vector<std::string> {"GET /api/scanner/status"});
    EXPECT_TRUE(modal.seen.empty());
    EXPECT_FALSE(b_allimagedelete);
    EXPECT_FALSE(b_scanned);
}

TEST_F(Session, ScannedFlagAfterRefusalAndTransportFailure)
{
    openSession();
    struct Case
    {
        const char* name;
        Fault fault;
        bool before;
        bool after;
        wxString message;
    };
    // A refusal, including a 405 with no refused configuration, clears b_scanned. A failed
    // transfer leaves it as it was, whether it was true or false.
    const Case cases[] = {
        {"refused", Fault::reply(423, "Locked"), true, false, ss_locked},
        {"405 without a refused configuration", Fault::reply(405, "Scanning already Active"), true, false,
         "Method not allowed (405)"},
        {"transfer failed, was true", Fault::closeWithoutReply(), true, true, curl_easy_strerror(CURLE_GOT_NOTHING)},
        {"transfer failed, was false", Fault::closeWithoutReply(), false, false, curl_easy_strerror(CURLE_GOT_NOTHING)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        modal.clear();
        b_scanned = c.before;
        sim.addFault("POST", "/api/session/StartScan", c.fault);
        click(f().m_bpStartScan);
        EXPECT_EQ(b_scanned, c.after);
        ASSERT_EQ(modal.seen.size(), 1u);
        EXPECT_EQ(modal.seen[0].message, c.message);
        EXPECT_EQ(modal.seen[0].caption, ss_error);
    }
}

TEST_F(Session, StopScanPostsAndLogsATransportFailure)
{
    openSession();
    // Stop Scan reads the address from m_CIpAdd and copies it over m_SIPAdd, replacing
    // "elsewhere".
    f().m_SIPAdd->SetValue("elsewhere");
    click(f().m_bpStopScan);
    EXPECT_EQ(f().m_SIPAdd->GetValue(), sim.address());
    const auto posts = sent("POST", "/api/session/StopScan");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].query, "SessionId=" + sim.sessionId());
    EXPECT_EQ(posts[0].header("Content-Length"), "0");
    EXPECT_TRUE(modal.seen.empty());

    // A refused stop shows the status box.
    sim.addFault("POST", "/api/session/StopScan", Fault::reply(423, "Locked"));
    click(f().m_bpStopScan);
    ASSERT_EQ(modal.seen.size(), 1u);
    EXPECT_EQ(modal.seen[0].message, ss_locked);

    modal.clear();
    // A failed transfer is only logged, naming StopScan, with no box.
    sim.addFault("POST", "/api/session/StopScan", Fault::closeWithoutReply());
    click(f().m_bpStopScan);
    EXPECT_TRUE(modal.seen.empty());
    const auto logged = log->messages();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].message, curl_easy_strerror(CURLE_GOT_NOTHING));
    EXPECT_NE(logged[0].function.find("StopScan"), std::string::npos) << logged[0].function;
}

// ---- replies that cannot be read ----

TEST_F(Session, MalformedSessionReplyOpensNothing)
{
    // A numeric SessionId, a cut-off object and an HTML page each give the bad-reply box. Nothing
    // follows the POST, and no session is opened.
    for (const char* reply : {R"({"SessionId":5})", "{\"SessionId\":", "<html>ok</html>"}) {
        SCOPED_TRACE(reply);
        modal.clear();
        sim.clearRequests();
        sim.addFault("POST", "/api/session", Fault::okBody(reply));
        click(f().m_bpStartSession);
        EXPECT_FALSE(b_connected);
        EXPECT_EQ(f().m_txtSessionID->GetValue(), "");
        EXPECT_FALSE(f().m_bpEndSession->IsEnabled());
        EXPECT_TRUE(showsPicture(si_offline));
        EXPECT_EQ(sentLines(), std::vector<std::string> {"POST /api/session"});
        ASSERT_EQ(modal.seen.size(), 1u);
        EXPECT_EQ(modal.seen[0].message, ss_bad_reply);
        EXPECT_EQ(modal.seen[0].message, "The scanner sent a reply that could not be read");
        EXPECT_EQ(modal.seen[0].caption, ss_error);
    }
}

TEST_F(Session, MalformedScannerStatusIsLoggedAndChangesNothing)
{
    openSession();
    const auto before = pollFields();
    // Broken JSON and a numeric Mdl are both logged rather than boxed. Even the Idle state in the
    // second reply empties no field, since the whole reply is checked first.
    for (Fault fault : {Fault::malformedJson(), Fault::okBody(R"({"Status":{"ScannerState":"Idle","Mdl":7}})")}) {
        log->records.clear();
        sim.addFault("GET", "/api/scanner/status", fault);
        EXPECT_EQ(readScannerState(f(), FailureReport::Logged), "");
        EXPECT_TRUE(modal.seen.empty());
        EXPECT_EQ(pollFields(), before);  // not even the Idle emptying
        const auto logged = log->messages();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].message, ss_bad_reply);
    }
}

TEST_F(Session, MalformedPollAndRefreshLeaveTheFields)
{
    openSession();
    fillPollFields("kept");
    g_imagescanned = 5;
    g_state = "kept";
    const auto before = pollFields();
    // A cut-off object, a null State and a quoted count each fail the poll. Fields and globals
    // keep their values, and a bad-reply box is shown.
    const char* const replies[] = {
        "{\"Status\":{\"NumImagesScanned\":3",
        // Every key but the last is good: nothing may be written before the whole reply is checked.
        R"({"Status":{"NumImagesScanned":3,"NumImagesStored":2,"PercentAvailable":42,"PaperDetected":"0",
            "LastError":"None","State":null}})",
        R"({"Status":{"NumImagesScanned":"3","NumImagesStored":2,"PercentAvailable":42,"PaperDetected":"0",
            "LastError":"None","State":"Ready"}})",
    };
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        modal.clear();
        sim.addFault("GET", "/api/session", Fault::okBody(reply));
        EXPECT_FALSE(frame_->GetScanStatus());
        EXPECT_EQ(pollFields(), before);
        EXPECT_EQ(g_imagescanned, 5);
        EXPECT_EQ(g_state, "kept");
        ASSERT_EQ(modal.seen.size(), 1u);
        EXPECT_EQ(modal.seen[0].message, ss_bad_reply);
        EXPECT_EQ(modal.seen[0].caption, ss_error);
    }

    // The refresh reports in its own fixed-caption box.
    modal.clear();
    // A State given as an array fails the refresh, which shows its box with the literal caption
    // "Error".
    sim.addFault("GET", "/api/session", Fault::okBody(R"({"Status":{"State":["Ready"]}})"));
    tickSessionTimer();
    EXPECT_EQ(pollFields(), before);
    ASSERT_EQ(modal.seen.size(), 1u);
    EXPECT_EQ(modal.seen[0].message, ss_bad_reply);
    EXPECT_EQ(modal.seen[0].caption, "Error");

    // The program goes on: the next good poll fills the fields.
    EXPECT_TRUE(frame_->GetScanStatus());
    EXPECT_EQ(f().m_txtStatus->GetValue(), "Ready");
}

// ---- close ----

TEST_F(Session, CloseReadsTheStatusThenEndsTheSession)
{
    openSession();
    // Closing with a session open reads the scanner status and then deletes the session.
    closeFrame();
    EXPECT_EQ(sentLines(), (std::vector<std::string> {"GET /api/scanner/status", "DELETE /api/session"}));
    EXPECT_FALSE(sim.sessionOpen());
    EXPECT_FALSE(b_connected);
}

TEST_F(Session, CloseWithTheScannerGoneReportsBothFailuresAndStillCloses)
{
    openSession();
    sim.stop();
    closeFrame();
    // The failed status read is logged only; the session end that follows shows its own box.
    ASSERT_EQ(log->messages().size(), 1u);
    // The refused status read is logged with curl's connect-failure text, and the same text
    // appears in the end's box.
    EXPECT_EQ(log->messages()[0].message, wxString(curl_easy_strerror(CURLE_COULDNT_CONNECT)));
    ASSERT_EQ(modal.seen.size(), 1u);
    EXPECT_EQ(modal.seen[0].message, wxString(curl_easy_strerror(CURLE_COULDNT_CONNECT)));
    EXPECT_EQ(modal.seen[0].caption, ss_error);
    EXPECT_FALSE(b_connected);
    // The frame is destroyed even though both steps failed.
    EXPECT_TRUE(wxTopLevelWindows.IsEmpty());
}

TEST_F(Session, CloseWithAnIdleScannerOnlyReadsTheStatus)
{
    openSession();
    sim.setScannerState("Idle");
    closeFrame();
    // An Idle scanner leaves only the status read with no DELETE, yet b_connected is still
    // cleared.
    EXPECT_EQ(sentLines(), std::vector<std::string> {"GET /api/scanner/status"});
    EXPECT_FALSE(b_connected);
}

}  // namespace
