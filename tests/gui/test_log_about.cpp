// The scanner log (question, session end, view, saved file) and the about window's scanner picture,
// through the real frame against the scanner simulator in-process.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/msgdlg.h>
#include <wx/toplevel.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/globals.h"
#include "forms/AboutFrame.h"
#include "scanner/http_exchange.h"
#include "scanner/scanner_log.h"
#include "scanner/status_messages.h"
#include "scanner_sim/ScannerSim.h"
#include "support/gui_fixture.h"
#include "tests/shared/other_user.h"
#include "tests/shared/scoped_env.h"
#include "tests/shared/file_io.h"

namespace fs = std::filesystem;

namespace {

using scanner_sim::Fault;
using scanner_sim::FaultMode;

// Message boxes are matched on their whole style, so any extra or missing flag fails; kErrorBox is
// the style of every error box checked here, and kQuestion is the confirm box, with No as its
// default button.
const long kErrorBox = wxOK | wxICON_ERROR;
const long kQuestion = wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION;
// CRLF line ends, an empty CRLF line and a last line with no end: the saved file must equal these
// bytes exactly, while the view shows them with one line feed added after the unterminated last
// line.
const char* const kCrlfLog = "10:00:01 [INFO] Ready\r\n10:00:02 [WARN] Feeder open\r\n\r\n10:00:03 [INFO] no line end";

// Top-level windows that are About windows; one already closed but not yet freed (IsBeingDeleted)
// is left out, so after Close and flush() the list is empty.
std::vector<AboutFrame*> aboutWindows()
{
    std::vector<AboutFrame*> out;
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* about = dynamic_cast<AboutFrame*>(w); about && !about->IsBeingDeleted())
            out.push_back(about);
    return out;
}

// RGB bytes only, three per pixel with any alpha ignored, so a 300x200 image gives 180000 bytes;
// an image that failed to load gives an empty vector.
std::vector<unsigned char> pixelsOf(const wxImage& image)
{
    if (!image.IsOk())
        return {};
    const unsigned char* data = image.GetData();
    return std::vector<unsigned char>(data, data + image.GetWidth() * image.GetHeight() * 3);
}

// A PNG of the given size in one colour, as a scanner would send it.
std::string pngOf(int width, int height, unsigned char red)
{
    wxImage image(width, height);
    // Green and blue are fixed, so only the red argument tells apart two pictures of the same
    // size.
    image.SetRGB(wxRect(0, 0, width, height), red, 40, 200);
    wxMemoryOutputStream out;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and this function
    // returns a value.
    EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_PNG));
    // The PNG bytes are copied out of the memory stream into a string of exactly its size.
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

wxImage decode(const std::string& bytes)
{
    wxMemoryInputStream in(bytes.data(), bytes.size());
    // wxBITMAP_TYPE_ANY lets wxWidgets detect the format from the bytes; bytes that are no picture
    // give an image whose IsOk() is false.
    return wxImage(in, wxBITMAP_TYPE_ANY);
}

// The control lies whole inside each window it is in, up to the about window's client area.
void expectInside(AboutFrame* window, wxWindow* shown)
{
    // The rect starts in the parent's client coordinates; after each check it is offset by that
    // parent's position, giving the next parent's coordinates, until the About window or a window
    // with no parent is reached.
    wxRect rect = shown->GetRect();
    for (wxWindow* parent = shown->GetParent();; parent = parent->GetParent()) {
        const wxRect area(wxPoint(0, 0), parent->GetClientSize());
        EXPECT_TRUE(area.Contains(rect)) << shown->GetLabel() << " in " << parent->GetName() << ": " << rect.x << ","
                                         << rect.y << " " << rect.width << "x" << rect.height << " in " << area.width
                                         << "x" << area.height;
        if (parent == window || !parent->GetParent())
            break;
        rect.Offset(parent->GetPosition());
    }
}

// The scanner picture lies whole inside the about window's client area, at its own size.
void expectPictureInside(AboutFrame* window, const wxSize& picture)
{
    // The picture control must be exactly the picture's size, neither padded nor stretched.
    EXPECT_EQ(window->m_sbmpScanner->GetSize(), picture);
    expectInside(window, window->m_sbmpScanner);
}

class LogAbout : public ScannerFrameTest
{
protected:
    void SetUp() override
    {
        ScannerFrameTest::SetUp();
        // If the base fixture failed fatally there is no frame to set up.
        if (HasFatalFailure())
            return;
        // The state folder is pointed into the data folder before the frame is made, so fallback
        // saves land there; the optional lets tests replace it later and TearDown restore it.
        stateHome.emplace("XDG_STATE_HOME", (dataDir / "state").string());
        makeFrame();
        // The frame starts with the shared log folder; the tests keep logs in their own folder.
        EXPECT_EQ(s_logpath, "/var/log/");
        // Log names are appended straight to s_logpath, so the folder is stored with its trailing
        // slash.
        logDir = dataDir / "varlog";
        fs::create_directory(logDir);
        s_logpath = logDir.string() + "/";
        // The folder a log falls back to when s_logpath cannot be written, below XDG_STATE_HOME.
        ownDir = dataDir / "state" / "com.dovrin.ostrelscan";
        // A regular file: any path below it fails with "Not a directory", which the tests use to
        // make the log folder unwritable.
        std::ofstream(dataDir / "plainfile") << "a file, so no folder can be made below it";
        typeScannerAddress();
    }
    void TearDown() override
    {
        // About windows are destroyed before the base fixture tears the frame down.
        for (AboutFrame* about : aboutWindows())
            about->Destroy();
        ScannerFrameTest::TearDown();
        // Restores XDG_STATE_HOME only after the frame is gone.
        stateHome.reset();
        std::error_code ec;
        // The other user's home lies outside the data folder, so it is removed here; the
        // error_code keeps a failed removal from throwing in TearDown.
        if (!otherHome.empty())
            fs::remove_all(otherHome, ec);
    }

    PlenorFrame& f() { return *frame_; }

    void openSession()
    {
        // Asserting no box and clearing both records leaves later checks seeing only what the test
        // itself causes.
        click(f().m_bpStartSession);
        ASSERT_TRUE(b_connected);
        ASSERT_TRUE(modal.seen.empty()) << modal.seen.front().message;
        modal.clear();
        sim.clearRequests();
    }

    // Get Scanner Log answered Yes. (The button is enabled once a session was opened, so an address is
    // stored by then; the tests open one first.)
    void fetchLog()
    {
        // Queues Yes for the confirm box the button raises.
        modal.answerNext(wxID_YES);
        click(f().m_bpGetLog);
    }

    std::vector<std::string> sentLines() const
    {
        std::vector<std::string> out;
        for (const auto& r : sim.requests())
            out.push_back(r.method + " " + r.path + (r.query.empty() ? "" : "?" + r.query));
        return out;
    }

    std::string viewBytes()
    {
        const wxCharBuffer raw = f().m_stcLog->GetTextRaw();
        // The length comes from GetLength, not from a terminating NUL, so logs holding NUL bytes
        // are compared whole.
        return std::string(raw.data(), static_cast<std::size_t>(f().m_stcLog->GetLength()));
    }
    std::string shownPath() { return std::string(f().m_txtLog->GetValue().utf8_str()); }

    // The About menu button.
    void about() { click(f().m_bpMenuAbout); }

    // Optional so a test can swap the variable mid-test with emplace and TearDown can restore it
    // with reset.
    std::optional<ScopedEnv> stateHome;
    fs::path logDir, ownDir;
    fs::path otherHome;  // a home folder made for another user, outside the data folder
};

// ---- scanner log ----

TEST_F(LogAbout, AnsweredNoSendsNothingAndKeepsTheSession)
{
    openSession();
    // No on the confirm box must leave everything untouched.
    modal.answerNext(wxID_NO);
    click(f().m_bpGetLog);

    ASSERT_EQ(modal.seen.size(), 1u);
    EXPECT_EQ(modal.seen[0].message, ss_ConfirmDisconnect);
    // The literal text is pinned as well as the constant, so a change to the constant is caught.
    EXPECT_EQ(modal.seen[0].message, "The current Session will End, Continue?");
    EXPECT_EQ(modal.seen[0].caption, ss_info);
    EXPECT_EQ(modal.seen[0].style, kQuestion);
    // The streamed first request is built only when the check fails, that is when the list is not
    // empty.
    EXPECT_TRUE(sim.requests().empty()) << sentLines().front();
    EXPECT_TRUE(b_connected);
    EXPECT_TRUE(sim.sessionOpen());
    EXPECT_EQ(viewBytes(), "");
    EXPECT_EQ(shownPath(), "");
    EXPECT_TRUE(filesIn(logDir).empty());
}

// Yes ends the session whether one is open or not, then fetches the log from the Scan page's address.
TEST_F(LogAbout, YesEndsTheSessionAndFetchesFromTheScanPageAddress)
{
    // Both passes: Yes ends a session that is open, and still sends the DELETE when the session
    // was ended before.
    for (const bool sessionOpen : {true, false}) {
        SCOPED_TRACE(sessionOpen ? "session open" : "session ended before");
        openSession();
        if (!sessionOpen) {
            // Requests of the manual end are cleared, so only those caused by Get Scanner Log are
            // compared.
            click(f().m_bpEndSession);
            sim.clearRequests();
        }
        const std::string id = sim.sessionId();
        // An address nobody answers on, so a fetch that used this field instead of the stored
        // address would fail.
        f().m_CIpAdd->SetValue("127.0.0.1:1");  // another scanner on the Connection page
        fetchLog();

        ASSERT_EQ(modal.seen.size(), 1u) << modal.seen.back().message;
        // The session is ended before the log is asked for, in this order.
        EXPECT_EQ(sentLines(),
                  (std::vector<std::string> {"DELETE /api/session?SessionId=" + id, "GET /api/scanner/log"}));
        EXPECT_FALSE(b_connected);
        EXPECT_FALSE(sim.sessionOpen());
        EXPECT_EQ(s_ipaddress, sim.address());
        EXPECT_EQ(f().m_CIpAdd->GetValue(), "127.0.0.1:1");
        EXPECT_TRUE(f().m_bpGetLog->IsEnabled());
        EXPECT_FALSE(f().m_bpEndSession->IsEnabled());
        // Restores the field and the records for the next pass.
        f().m_CIpAdd->SetValue(sim.address());
        modal.clear();
        sim.clearRequests();
    }
}

TEST_F(LogAbout, CrlfLogKeptByteForByteInTheFileAndWithItsCarriageReturnsInTheView)
{
    openSession();
    sim.addFault("GET", "/api/scanner/log", Fault::okBody(kCrlfLog, "text/plain"));
    // The save time is bracketed; the file name may carry any second from before to after.
    const std::time_t before = std::time(nullptr);
    fetchLog();
    const std::time_t after = std::time(nullptr);

    ASSERT_EQ(modal.seen.size(), 1u) << modal.seen.back().message;
    // The view adds a line feed because the log's last line had none.
    EXPECT_EQ(viewBytes(), std::string(kCrlfLog) + "\n");
    const std::string path = shownPath();
    ASSERT_EQ(filesIn(logDir).size(), 1u);
    EXPECT_EQ(path, s_logpath + filesIn(logDir)[0]);
    EXPECT_EQ(readFile(path), kCrlfLog);
    std::vector<std::string> names;
    for (std::time_t t = before; t <= after; ++t)
        names.push_back(s_logpath + logFileName(t));
    EXPECT_NE(std::find(names.begin(), names.end(), path), names.end()) << path;
    // Name pattern: scannerlog_ followed by a date and a time with dashes, ending in .log.
    EXPECT_TRUE(std::regex_match(path, std::regex(".*/scannerlog_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.log")))
        << path;
}

// Whatever bytes the log holds, the view takes them as they came, each line with its line feed, and the
// file keeps them byte for byte; the log appended is no edit to undo.
TEST_F(LogAbout, EveryByteOfTheLogReachesTheViewAndTheFile)
{
    const std::string logs[] = {
        std::string("nul\0byte\r\nnot UTF-8 \xff\xfe\xc3\r\ncarriage\ronly\n\n\xe6\x97\xa5\xe5\xbf\x97 tail", 51),
        "ends with its line feed\r\n",
        "\n",
    };
    openSession();
    std::string shown;
    for (const std::string& log : logs) {
        SCOPED_TRACE(log);
        sim.addFault("GET", "/api/scanner/log", Fault::okBody(log, "text/plain"));
        fetchLog();
        ASSERT_EQ(modal.seen.size(), 1u) << modal.seen.back().message;
        // A line feed is added only when the log does not end with one; the "\n" log adds nothing.
        shown += log + (log.back() == '\n' ? "" : "\n");
        EXPECT_EQ(viewBytes(), shown);
        EXPECT_EQ(readFile(shownPath()), log);
        // Loading a log must not be recorded as an undoable edit.
        EXPECT_FALSE(f().m_stcLog->CanUndo());
        modal.clear();
    }
    // The view still takes the operator's edits, and undoes them.
    f().m_stcLog->AppendText("typed");
    EXPECT_TRUE(f().m_stcLog->CanUndo());
    f().m_stcLog->Undo();
    EXPECT_EQ(viewBytes(), shown);
}

TEST_F(LogAbout, TwoFetchesAreShownTwiceAndTwoInOneSecondKeepTwoFiles)
{
    openSession();
    // Persistent: the same body answers every fetch in this test.
    sim.addFault("GET", "/api/scanner/log", Fault::okBody(kCrlfLog, "text/plain"), FaultMode::Persistent);
    fetchLog();
    std::string first = shownPath();
    fetchLog();
    std::string second = shownPath();
    EXPECT_EQ(viewBytes(), std::string(kCrlfLog) + "\n" + kCrlfLog + "\n");

    // Two fetches a few milliseconds apart share their second, unless they straddle one: then again.
    const auto stamp = [](const std::string& path) { return fs::path(path).filename().string().substr(0, 30); };
    // Up to five tries with an emptied folder, until both fetches fall in the same second.
    for (int attempt = 0; attempt < 5 && stamp(first) != stamp(second); ++attempt) {
        fs::remove_all(logDir);
        fs::create_directory(logDir);
        fetchLog();
        first = shownPath();
        fetchLog();
        second = shownPath();
    }
    // 30 stamp characters plus ".log" make 34 after the folder.
    ASSERT_EQ(first.size(), s_logpath.size() + 34) << first;
    // The second save in the same second gets "_2" before the extension instead of overwriting the
    // first.
    EXPECT_EQ(second, first.substr(0, first.size() - 4) + "_2.log");
    EXPECT_EQ(readFile(first), kCrlfLog);
    EXPECT_EQ(readFile(second), kCrlfLog);
    EXPECT_EQ(filesIn(logDir).size(), 2u);
    // The only boxes are the confirm boxes, one per fetch; no save error was shown.
    for (const auto& box : modal.seen)
        EXPECT_EQ(box.message, ss_ConfirmDisconnect);
}

TEST_F(LogAbout, UnwritableLogFolderSavesInTheUsersOwnFolder)
{
    openSession();
    // A folder below a regular file cannot be made, so the save must fall back to the user's own
    // folder.
    s_logpath = (dataDir / "plainfile" / "log").string() + "/";
    sim.addFault("GET", "/api/scanner/log", Fault::okBody(kCrlfLog, "text/plain"));
    fetchLog();

    ASSERT_EQ(modal.seen.size(), 1u) << modal.seen.back().message;
    const std::string path = shownPath();
    // rfind with position 0 tests that the path starts with the fallback folder and name prefix.
    EXPECT_EQ(path.rfind(ownDir.string() + "/scannerlog_", 0), 0u) << path;
    EXPECT_EQ(readFile(path), kCrlfLog);
    // The fallback folder is made for the owner only (rwx------).
    EXPECT_EQ(fs::status(ownDir).permissions() & fs::perms::all, fs::perms::owner_all);
}

// As the program starts, a user other than root cannot write the shared log folder: the log goes to
// that user's own state folder.
TEST_F(LogAbout, ForAnotherUserTheLogGoesToTheirOwnStateFolder)
{
    {
        ActAsOtherUser other;
        ASSERT_TRUE(other.ok());
        // AT_EACCESS checks with the other user's effective ids; where that user may write
        // /var/log the fallback cannot be shown.
        if (::faccessat(AT_FDCWD, "/var/log/", W_OK, AT_EACCESS) == 0)
            GTEST_SKIP() << "this user may write /var/log/";
    }
    openSession();
    s_logpath = "/var/log/";
    // mkdtemp replaces the XXXXXX with a unique name and makes the folder; the path is kept in
    // otherHome for TearDown.
    char pattern[] = "/tmp/ostrel-state-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path home = otherHome = pattern;
    const UserIds ids = otherUserIds();
    // The home is handed to the other user so the state folder can be made under it while acting
    // as them.
    ASSERT_EQ(::chown(home.c_str(), ids.uid, ids.gid), 0);
    stateHome.emplace("XDG_STATE_HOME", (home / "state").string());
    sim.addFault("GET", "/api/scanner/log", Fault::okBody(kCrlfLog, "text/plain"));
    {
        ActAsOtherUser other;
        ASSERT_TRUE(other.ok());
        // The save runs with the other user's ids, so the created file is theirs.
        fetchLog();
    }

    ASSERT_EQ(modal.seen.size(), 1u) << modal.seen.back().message;
    const std::string path = shownPath();
    const fs::path own = home / "state" / "com.dovrin.ostrelscan";
    EXPECT_EQ(fs::path(path).parent_path(), own) << path;
    EXPECT_EQ(readFile(path), kCrlfLog);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ids.uid);
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(LogAbout, LogThatCannotBeWrittenIsReportedWithNoPathShown)
{
    openSession();
    // A first successful save, so the test can show that a failed one clears the shown path.
    fetchLog();  // a first log saved and its path shown
    ASSERT_NE(shownPath(), "");
    const std::string firstView = viewBytes();
    modal.clear();

    s_logpath = (dataDir / "plainfile" / "log").string() + "/";
    // Both the log folder and the fallback state folder lie below the plain file, so both attempts
    // fail.
    stateHome.emplace("XDG_STATE_HOME", (dataDir / "plainfile" / "state").string());
    sim.addFault("GET", "/api/scanner/log", Fault::okBody(kCrlfLog, "text/plain"));
    fetchLog();

    // The confirm box, then the error box.
    ASSERT_EQ(modal.seen.size(), 2u);
    const ModalRecord& box = modal.seen[1];
    EXPECT_EQ(box.caption, ss_error);
    EXPECT_EQ(box.style, kErrorBox);
    const std::string text(box.message.utf8_str());
    EXPECT_EQ(text.rfind("The scanner log could not be saved:\n", 0), 0u) << text;
    // The message names both paths that were tried and the system's reason.
    EXPECT_NE(text.find(s_logpath + "scannerlog_"), std::string::npos) << text;
    EXPECT_NE(text.find((dataDir / "plainfile" / "state").string()), std::string::npos) << text;
    EXPECT_NE(text.find("Not a directory"), std::string::npos) << text;
    // No path is shown, yet the fetched log is still appended to the view, and no second file
    // exists.
    EXPECT_EQ(shownPath(), "");
    EXPECT_EQ(viewBytes(), firstView + kCrlfLog + "\n");
    EXPECT_EQ(filesIn(logDir).size(), 1u);
}

TEST_F(LogAbout, FailedFetchIsReportedAfterTheSessionEnded)
{
    struct Case
    {
        const char* name;
        Fault fault;
        wxString message;
    };
    // A status reply and a connection closed with no reply, each with the message the error box
    // must show.
    const Case cases[] = {
        {"status", Fault::reply(423, "busy"), "Locked (423)"},
        {"no reply", Fault::closeWithoutReply(), "Server returned nothing (no headers, no data)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openSession();
        sim.addFault("GET", "/api/scanner/log", c.fault);
        fetchLog();
        ASSERT_EQ(modal.seen.size(), 2u);
        EXPECT_EQ(modal.seen[1].message, c.message);
        EXPECT_EQ(modal.seen[1].caption, ss_error);
        EXPECT_EQ(modal.seen[1].style, kErrorBox);
        // The session was ended by Yes before the fetch, so it stays ended though the fetch
        // failed.
        EXPECT_FALSE(b_connected);
        EXPECT_FALSE(sim.sessionOpen());
        EXPECT_EQ(viewBytes(), "");
        EXPECT_EQ(shownPath(), "");
        EXPECT_TRUE(filesIn(logDir).empty());
        modal.clear();
    }
}

// ---- about picture ----

TEST_F(LogAbout, AboutWithoutAReachableScannerAsksToConnect)
{
    // Before any request stored an address the URL has no host; then a scanner that drops the request.
    for (const bool withAddress : {false, true}) {
        // Without an address no request is sent; with one the dropped request still ends in the
        // same box.
        SCOPED_TRACE(withAddress ? "address stored" : "no address yet");
        if (withAddress) {
            s_ipaddress = sim.address();
            sim.addFault("GET", "/api/config/Image", Fault::closeWithoutReply());
        }
        about();
        ASSERT_EQ(modal.seen.size(), 1u);
        EXPECT_EQ(modal.seen[0].message, ss_pls_conn_scanner);
        EXPECT_EQ(modal.seen[0].message, "Please connect to the scanner");
        EXPECT_EQ(modal.seen[0].caption, ss_error);
        EXPECT_EQ(modal.seen[0].style, kErrorBox);
        EXPECT_TRUE(aboutWindows().empty());
        EXPECT_EQ(sim.requests().size(), withAddress ? 1u : 0u);
        modal.clear();
    }
}

TEST_F(LogAbout, AboutShowsTheScannerPictureAtItsOwnSizeWithoutASession)
{
    // Connect's status read stores the address without opening a session, which the About request
    // then uses.
    click(f().m_bpConnect);  // the status read stores the address, as any request does
    ASSERT_TRUE(modal.seen.empty());
    sim.clearRequests();
    about();

    ASSERT_TRUE(modal.seen.empty()) << modal.seen.front().message;
    EXPECT_EQ(sentLines(), std::vector<std::string> {"GET /api/config/Image?Scanner"});
    EXPECT_FALSE(sim.sessionOpen());
    const auto windows = aboutWindows();
    ASSERT_EQ(windows.size(), 1u);
    AboutFrame* window = windows[0];
    // The global aframe points at the open About window, and g_aboutwinid is its id.
    EXPECT_EQ(window, aframe);
    EXPECT_EQ(window->GetId(), g_aboutwinid);
    EXPECT_EQ(window->GetTitle(), "Ostrel");
    EXPECT_TRUE(window->IsShown());
    EXPECT_EQ(window->GetParent(), nullptr);
    // A first opening is placed at 300,300.
    EXPECT_EQ(window->GetPosition(), wxPoint(300, 300));
    // At least as wide as the picture and its border on both sides.
    EXPECT_GE(window->GetClientSize().x, 300 + 2 * AboutFrame::kPictureBorder);
    const long style = window->GetWindowStyleFlag();
    // Caption, stay-on-top and close box are required; resizing, minimise and maximise must be
    // absent.
    EXPECT_EQ(style & (wxCAPTION | wxSTAY_ON_TOP | wxCLOSE_BOX), wxCAPTION | wxSTAY_ON_TOP | wxCLOSE_BOX);
    EXPECT_EQ(style & (wxRESIZE_BORDER | wxMINIMIZE_BOX | wxMAXIMIZE_BOX), 0);

    // The simulator's own picture, unscaled.
    MemoryBlock block;
    HttpRequest request;
    request.kind = RequestKind::GetMemory;
    request.url = scannerUrl(sim.address(), s_scannerimage);
    request.block = &block;
    ASSERT_EQ(httpExchange(request).status, 200);
    const wxImage expected = decode(std::string(block.memory, block.size));
    ASSERT_EQ(expected.GetSize(), wxSize(300, 200));
    const wxBitmap shown = window->m_sbmpScanner->GetBitmap();
    ASSERT_TRUE(shown.IsOk());
    EXPECT_EQ(shown.GetSize(), wxSize(300, 200));
    EXPECT_EQ(pixelsOf(shown.ConvertToImage()), pixelsOf(expected));
    // Pending layout is run before sizes and positions are checked.
    flush();
    expectPictureInside(window, wxSize(300, 200));
}

TEST_F(LogAbout, SecondAboutReusesTheOpenWindowAndAClosedOneIsMadeAnew)
{
    s_ipaddress = sim.address();
    about();
    ASSERT_EQ(aboutWindows().size(), 1u);
    AboutFrame* window = aboutWindows()[0];
    // A moved window must keep its place when About reuses it.
    window->Move(350, 320);  // the operator moved it

    const std::string other = pngOf(120, 90, 220);
    sim.addFault("GET", "/api/config/Image", Fault::okBody(other, "image/png"));
    // The open window is reused and its picture replaced by the new 120x90 one.
    about();
    ASSERT_TRUE(modal.seen.empty()) << modal.seen.front().message;
    ASSERT_EQ(aboutWindows().size(), 1u);
    EXPECT_EQ(aboutWindows()[0], window);
    EXPECT_EQ(window->GetPosition(), wxPoint(350, 320));
    EXPECT_GE(window->GetClientSize().x, 120 + 2 * AboutFrame::kPictureBorder);
    EXPECT_EQ(window->m_sbmpScanner->GetBitmap().GetSize(), wxSize(120, 90));
    EXPECT_EQ(pixelsOf(window->m_sbmpScanner->GetBitmap().ConvertToImage()), pixelsOf(decode(other)));
    flush();
    expectPictureInside(window, wxSize(120, 90));

    // The operator closes it; the next About opens a new one where a first one opens.
    window->Close(true);
    flush();
    ASSERT_TRUE(aboutWindows().empty());
    about();
    ASSERT_EQ(aboutWindows().size(), 1u);
    EXPECT_EQ(aboutWindows()[0]->GetPosition(), wxPoint(300, 300));
    EXPECT_EQ(aboutWindows()[0]->m_sbmpScanner->GetBitmap().GetSize(), wxSize(300, 200));
}

// Every opening, new window or the open one, with any picture: the whole picture (smaller only where
// the display has no room for it) and every text at its full size, inside the window and the display.
TEST_F(LogAbout, EveryOpeningShowsTheWholePictureAndEveryText)
{
    s_ipaddress = sim.address();
    struct Opening
    {
        int width, height;
        bool closeFirst;  // the operator closed the window before
    };
    // Small, large, very tall and very wide pictures, some after the window was closed and some
    // reusing it, so both paths meet each size.
    const Opening openings[] = {
        {300, 200, false}, {310, 709, false},   {120, 90, false},  {1, 1, true},     {40, 1500, false},
        {2500, 300, true}, {3000, 3000, false}, {700, 480, false}, {600, 900, true},
    };
    // The usable area of the first display, which the window and any shrunk picture must stay
    // within.
    const wxRect display = wxDisplay(0u).GetClientArea();
    for (const Opening& o : openings) {
        SCOPED_TRACE(std::to_string(o.width) + "x" + std::to_string(o.height));
        if (o.closeFirst && aframe) {
            aframe->Close(true);
            flush();
        }
        sim.addFault("GET", "/api/config/Image", Fault::okBody(pngOf(o.width, o.height, 90), "image/png"));
        about();
        ASSERT_TRUE(modal.seen.empty()) << modal.seen.front().message;
        ASSERT_EQ(aboutWindows().size(), 1u);
        AboutFrame* window = aboutWindows()[0];
        // Several rounds of flush, yield and short sleep let deferred size and layout events
        // settle before the geometry is read.
        for (int i = 0; i < 10; ++i) {
            flush();
            wxTheApp->Yield(true);
            wxMilliSleep(10);
        }

        // The picture: unscaled when it fits the display, otherwise as large as fits, its shape kept.
        const wxSize shown = window->m_sbmpScanner->GetBitmap().GetSize();
        // A picture counts as fitting when its width plus both borders fits the display width and
        // its height plus 400 fits the display height.
        if (o.width + 2 * AboutFrame::kPictureBorder <= display.width && o.height + 400 <= display.height) {
            EXPECT_EQ(shown, wxSize(o.width, o.height));
        } else {
            EXPECT_LE(shown.x, o.width);
            EXPECT_LE(shown.y, o.height);
            // The shape is kept within 2% of the aspect ratio plus one pixel's rounding of the
            // height; for 2500x300 that is 0.167 plus 1/shown.y around 8.33.
            EXPECT_NEAR(static_cast<double>(shown.x) / shown.y, static_cast<double>(o.width) / o.height,
                        0.02 * o.width / o.height + 1.0 / shown.y);
        }
        expectPictureInside(window, shown);
        EXPECT_TRUE(display.Contains(window->GetScreenRect()))
            << window->GetScreenRect().x << "," << window->GetScreenRect().y << " " << window->GetScreenRect().width
            << "x" << window->GetScreenRect().height;

        // Every text and the logo at its full size, inside the window.
        EXPECT_EQ(window->m_stTitle->GetLabel(), "Dovrin Ostrel Driverless Scanning Software");
        EXPECT_EQ(window->m_stVersion->GetLabel(), "1.3.0.1 UOS ARM");
        for (wxWindow* control :
             std::initializer_list<wxWindow*> {window->m_stTitle, window->m_stVersion, window->m_bpLogo}) {
            // The cached best size is dropped so it is measured afresh for the current label and
            // font.
            control->InvalidateBestSize();
            const wxSize best = control->GetBestSize();
            EXPECT_GE(control->GetSize().x, best.x) << control->GetLabel();
            EXPECT_GE(control->GetSize().y, best.y) << control->GetLabel();
            EXPECT_TRUE(control->IsShownOnScreen()) << control->GetLabel();
            expectInside(window, control);
        }
        // The two panes do not overlap: the texts are below the picture.
        EXPECT_GE(window->m_panelInfo->GetPosition().y,
                  window->m_panelPicture->GetPosition().y + window->m_panelPicture->GetSize().y);
    }
}

TEST_F(LogAbout, AboutReportsABodyThatIsNoPictureAndAStatus)
{
    s_ipaddress = sim.address();
    struct Case
    {
        const char* name;
        Fault fault;
        wxString message;
    };
    const Case cases[] = {
        {"no picture", Fault::okBody("GIF89a but not really", "image/png"), ss_failed_load_image},
        {"empty body", Fault::okBody("", "image/png"), ss_failed_load_image},
        {"404", Fault::reply(404, "not here"), httpStatusMessage(404, "")},
        {"423", Fault::reply(423, "busy"), "Locked (423)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.addFault("GET", "/api/config/Image", c.fault);
        about();
        ASSERT_EQ(modal.seen.size(), 1u);
        EXPECT_EQ(modal.seen[0].message, c.message);
        EXPECT_EQ(modal.seen[0].caption, ss_error);
        EXPECT_EQ(modal.seen[0].style, kErrorBox);
        // A failed About leaves no window behind.
        EXPECT_TRUE(aboutWindows().empty());
        modal.clear();
    }
    // The load failure's text is pinned as well.
    EXPECT_EQ(ss_failed_load_image, "Failed to load the image");
}

}  // namespace
