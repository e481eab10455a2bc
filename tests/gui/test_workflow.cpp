// The operator's day through one frame against the scanner simulator in-process: open a session, change
// and apply a profile, scan, fetch a PDF batch merged into one document, a JPEG batch saved page by page
// with the sequence going on, delete the pages, fetch the log, close, and find the settings again at the
// next start. Every box is answered here; none comes unexpected.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <wx/msgdlg.h>

#include "app/globals.h"
#include "scanner/http_exchange.h"
#include "scanner_sim/ScannerSim.h"
#include "support/gui_fixture.h"
#include "tests/shared/file_io.h"
#include "tests/shared/scoped_env.h"

namespace fs = std::filesystem;

namespace {

// What a command prints, and whether it succeeded.
struct CommandOutput
{
    bool ok = false;
    std::string text;
};

CommandOutput run(const std::string& command)
{
    CommandOutput out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
    if (!pipe)
        return out;
    std::array<char, 512> buffer {};
    while (fgets(buffer.data(), buffer.size(), pipe.get()))
        out.text += buffer.data();
    out.ok = pclose(pipe.release()) == 0;
    return out;
}

class Workflow : public ScannerFrameTest
{
protected:
    void SetUp() override
    {
        ScannerFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        exchangeLimits().inactivitySeconds = 2;
        stateHome.emplace("XDG_STATE_HOME", (dataDir / "state").string());
        outputDir = dataDir / "pages";
        logDir = dataDir / "logs";
        fs::create_directories(outputDir);
        fs::create_directories(logDir);
    }
    void TearDown() override
    {
        ScannerFrameTest::TearDown();
        stateHome.reset();
    }

    PlenorFrame& f() { return *frame_; }

    // The frame as the program starts it, keeping its logs in the test's folder.
    void start()
    {
        makeFrame();
        s_logpath = logDir.string() + "/";
    }

    // Answers the next box with `answer` after checking it says `text`.
    void expectBox(const wxString& text, int answer = wxID_OK)
    {
        modal.onNext([this, text, answer](wxDialog* dialog) {
            auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
            EXPECT_NE(box, nullptr);
            if (box) {
                EXPECT_EQ(box->GetMessage(), text);
            }
            ++answered;
            return answer;
        });
    }

    void expectNoOtherBox(const char* step)
    {
        EXPECT_EQ(modal.seen.size(), answered) << step << ": " << modal.seen.back().message;
        modal.clear();
        answered = 0;
    }

    // A batch of `pages` pages scanned to the end and seen by the poll.
    void scanBatch(int pages)
    {
        sim.setPages(pages);
        click(f().m_bpStartScan);
        ASSERT_TRUE(b_scanned);
        sim.finishScan();
        tickStatusTimer();
        ASSERT_EQ(g_state, "Done Scanning");
        ASSERT_EQ(g_imagescanned, pages);
    }

    std::vector<scanner_sim::RecordedRequest> sent(const std::string& method, const std::string& path) const
    {
        std::vector<scanner_sim::RecordedRequest> out;
        for (const auto& r : sim.requests())
            if (r.method == method && r.path == path)
                out.push_back(r);
        return out;
    }

    std::optional<ScopedEnv> stateHome;
    fs::path outputDir, logDir;
    size_t answered = 0;
};

TEST_F(Workflow, TheOperatorsDay)
{
    start();
    ASSERT_TRUE(modal.seen.empty());

    // The output options: folder, prefix, pattern, sequence number, Merge PDF.
    f().m_dpDestination->SetPath(wxString::FromUTF8(outputDir.string()));
    f().m_txtPrefix->SetValue("day");
    f().m_txtFormat->SetValue("<FP>_<SN>");
    f().m_mtxtsqno->SetValue("001");
    f().m_chkMergePDF->SetValue(true);
    expectBox(ss_profile_saved);
    click(f().m_bpOutputOK);
    expectNoOtherBox("Output OK");

    // Start Session on the Scan page's address.
    f().m_SIPAdd->SetValue(sim.address());
    pressEnter(f().m_SIPAdd);
    click(f().m_bpStartSession);
    ASSERT_TRUE(b_connected);
    EXPECT_EQ(f().m_txtSessionID->GetValue(), wxString(sim.sessionId()));
    expectNoOtherBox("Start Session");

    // The profile changed to PDF output and applied.
    sim.clearRequests();
    choose(f().m_pdOutputFormat, 1);
    EXPECT_EQ(f().m_pdColor->GetSelection(), 3);
    EXPECT_FALSE(f().m_pdColor->IsEnabled());
    expectBox(ss_configuration_data_send);
    click(f().m_bpApply);
    expectNoOtherBox("Apply PDF");
    const auto puts = sent("PUT", "/api/session/configuration");
    ASSERT_EQ(puts.size(), 1u);
    const auto body = nlohmann::json::parse(puts[0].body);
    EXPECT_EQ(body["Configuration"]["OutputType"], "SinglePageColorPDFPlus2TIFs");
    EXPECT_EQ(body["Configuration"]["ColorMode"], "Color_BW");
    EXPECT_EQ(sim.configuration()["OutputType"], "SinglePageColorPDFPlus2TIFs");
    EXPECT_EQ(g_scanneroutputformat, "PDF");

    // A batch of four PDF pages, fetched and merged into one document named after the first page.
    ASSERT_NO_FATAL_FAILURE(scanBatch(4));
    expectBox(ss_finished_getting_image);
    click(f().m_bpGetAllImage);
    expectNoOtherBox("Get All PDF");
    EXPECT_EQ(filesIn(outputDir), (std::vector<std::string> {"day_001.pdf"}));
    const std::string merged = (outputDir / "day_001.pdf").string();
    const CommandOutput check = run("qpdf --check '" + merged + "'");
    EXPECT_TRUE(check.ok) << check.text;
    EXPECT_EQ(run("qpdf --show-npages '" + merged + "'").text, "4\n");
    // Every page in scan order: the simulator writes "Page N" on page N.
    const CommandOutput text = run("qpdf --qdf --object-streams=disable '" + merged + "' -");
    size_t at = 0;
    for (int page = 1; page <= 4; ++page) {
        const size_t found = text.text.find("Page " + std::to_string(page), at);
        ASSERT_NE(found, std::string::npos) << "page " << page;
        at = found;
    }
    EXPECT_EQ(filesIn(s_tmppath), std::vector<std::string> {".lock"}) << "collected pages left behind";
    EXPECT_EQ(f().m_mtxtsqno->GetValue(), "005");
    EXPECT_FALSE(b_scanned);

    // Back to image output; no question, the batch was fetched.
    sim.clearRequests();
    choose(f().m_pdOutputFormat, 0);
    expectNoOtherBox("output format to images");
    expectBox(ss_configuration_data_send);
    click(f().m_bpApply);
    expectNoOtherBox("Apply images");
    EXPECT_EQ(
        nlohmann::json::parse(sent("PUT", "/api/session/configuration").at(0).body)["Configuration"]["OutputType"],
        "Images");
    EXPECT_EQ(g_scanneroutputformat, "Images");

    // A batch of three JPEG pages saved one by one, the sequence going on.
    ASSERT_NO_FATAL_FAILURE(scanBatch(3));
    sim.clearRequests();
    expectBox(ss_finished_getting_image);
    click(f().m_bpGetAllImage);
    expectNoOtherBox("Get All JPEG");
    EXPECT_EQ(filesIn(outputDir),
              (std::vector<std::string> {"day_001.pdf", "day_005.jpeg", "day_006.jpeg", "day_007.jpeg"}));
    EXPECT_EQ(readFile(outputDir / "day_005.jpeg").substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(sent("GET", "/api/session/image/3").size(), 1u);
    EXPECT_EQ(f().m_mtxtsqno->GetValue(), "008");

    // Delete All: every page gone on the scanner.
    expectBox(ss_image_deleted);
    click(f().m_bpDeleteallImage);
    expectNoOtherBox("Delete All");
    EXPECT_EQ(sim.storedPageCount(), 0);
    EXPECT_TRUE(b_allimagedelete);

    // The scanner log: the session ends, the log is shown and saved.
    expectBox(ss_ConfirmDisconnect, wxID_YES);
    click(f().m_bpGetLog);
    expectNoOtherBox("Get Scanner Log");
    EXPECT_FALSE(b_connected);
    EXPECT_FALSE(sim.sessionOpen());
    const auto logs = filesIn(logDir);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(f().m_txtLog->GetValue(), wxString::FromUTF8((logDir / logs[0]).string()));
    EXPECT_FALSE(f().m_stcLog->GetText().empty());

    // A new session, then the close ends it.
    click(f().m_bpStartSession);
    ASSERT_TRUE(b_connected);
    expectNoOtherBox("second Start Session");
    sim.clearRequests();
    closeFrame();
    expectNoOtherBox("close");
    EXPECT_EQ(sent("DELETE", "/api/session").size(), 1u);
    EXPECT_FALSE(sim.sessionOpen());

    // The next start finds the settings as they were left.
    resetProgramGlobals();
    start();
    expectNoOtherBox("second start");
    EXPECT_EQ(f().m_SIPAdd->GetValue(), wxString(sim.address()));
    EXPECT_EQ(f().m_txtPrefix->GetValue(), "day");
    EXPECT_EQ(f().m_txtFormat->GetValue(), "<FP>_<SN>");
    EXPECT_EQ(f().m_mtxtsqno->GetValue(), "008");
    EXPECT_TRUE(f().m_chkMergePDF->GetValue());
    EXPECT_EQ(f().m_dpDestination->GetPath(), wxString::FromUTF8(outputDir.string()));
    EXPECT_EQ(f().m_pdOutputFormat->GetSelection(), 0);
    EXPECT_EQ(f().m_pdColor->GetSelection(), 3) << "the profile keeps the colour mode PDF output forced";
}

}  // namespace
