// Shared set-up of the page tests: the real frame against the simulator, an output folder and the
// program's private temporary folder inside one scratch folder, a pattern and sequence number that name
// the pages "Image_001" and on, and helpers to scan, fetch and look at what landed where.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <unistd.h>

#include <wx/listbox.h>
#include <wx/msgdlg.h>

#include "app/globals.h"
#include "forms/DiagFileName.h"
#include "scanner/http_exchange.h"
#include "scanner_sim/Documents.h"
#include "scanner_sim/ScannerSim.h"
#include "support/gui_fixture.h"
#include "tests/shared/file_io.h"
#include "tests/shared/scoped_env.h"

namespace pages_test {

namespace fs = std::filesystem;
using scanner_sim::Fault;
using scanner_sim::FaultMode;
using scanner_sim::PageContent;

constexpr long kErrorBox = wxOK | wxICON_ERROR;
constexpr long kInfoBox = wxOK | wxICON_INFORMATION;
constexpr long kWarningBox = wxOK | wxICON_EXCLAMATION;
constexpr long kQuestion = wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION;
constexpr int kImagesOutput = 0;
constexpr int kPdfOutput = 1;

class PagesTest : public ScannerFrameTest
{
protected:
    void SetUp() override
    {
        ScannerFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        char pattern[] = "/tmp/ostrel-pages-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        out = scratch / "out";
        tmp = scratch / "tmp";
        fs::create_directories(out);
        fs::create_directories(tmp);
        tmpdir.emplace("TMPDIR", tmp.string());
        beforeFrame();
        if (HasFatalFailure() || IsSkipped())
            return;

        makeFrame();
        typeScannerAddress();
        // Pages are named Image_001, Image_002 and on, in the output folder.
        g_filenameprefix = "Image";
        setPattern({0, 11, 3});
        f().m_mtxtsqno->ChangeValue("001");
        f().m_dpDestination->SetPath(wxString::FromUTF8(out.string()));
        f().m_chkMergePDF->SetValue(false);
        modal.clear();
    }

    // What a test needs in place before the frame is made (and its private folder with it).
    virtual void beforeFrame() {}

    void TearDown() override
    {
        ScannerFrameTest::TearDown();
        mounts.clear();
        tmpdir.reset();
        std::error_code ec;
        fs::permissions(scratch, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(scratch, ec);
    }

    PlenorFrame& f() { return *frame_; }

    // The pattern from token-list items, as the operator picks them (0 <FP>, 3 <SN>, 11 "_").
    void setPattern(const std::vector<int>& items)
    {
        click(f().m_bpDelAllFormat);
        for (int item : items) {
            f().m_LB->SetSelection(item);
            wxCommandEvent ev(wxEVT_LISTBOX, f().m_LB->GetId());
            ev.SetEventObject(f().m_LB);
            ev.SetInt(item);
            f().m_LB->HandleWindowEvent(ev);
        }
    }

    // Opens a session; with PDF output chosen on the Profile page first, the scanner then reports "PDF".
    void openSession(bool pdfOutput = false)
    {
        choose(f().m_pdOutputFormat, pdfOutput ? kPdfOutput : kImagesOutput);
        click(f().m_bpStartSession);
        ASSERT_TRUE(b_connected);
        ASSERT_EQ(g_scanneroutputformat, pdfOutput ? "PDF" : "Images");
        ASSERT_TRUE(modal.seen.empty()) << modal.seen.front().message;
    }

    // A finished batch of `pages` pages.
    void scan(int pages)
    {
        sim.setPages(pages);
        sim.setScanDuration(60000);
        click(f().m_bpStartScan);
        sim.finishScan();
        ASSERT_TRUE(b_scanned);
        modal.clear();
        sim.clearRequests();
    }

    void getAll() { click(f().m_bpGetAllImage); }

    // The page requests sent, as "GET 2" or "DELETE 3".
    std::vector<std::string> pageRequests() const
    {
        static const std::string prefix = "/api/session/image/";
        std::vector<std::string> lines;
        for (const auto& r : sim.requests())
            if (r.path.rfind(prefix, 0) == 0)
                lines.push_back(r.method + " " + r.path.substr(prefix.size()));
        return lines;
    }

    // Answers the next dialog by typing `name`, when it is the "New Filename" dialog (counted).
    void typeNewName(const std::string& name)
    {
        modal.onNext([this, name](wxDialog* dialog) {
            if (auto* ask = dynamic_cast<DiagFileName*>(dialog)) {
                ask->m_txtNewFilename->SetValue(wxString::FromUTF8(name));
                ++namesTyped;
            }
            return wxID_OK;
        });
    }
    int namesTyped = 0;

    // The question asked before a page replaces a file of that name.
    static wxString existsQuestion(const std::string& name) { return wxString::FromUTF8(name) + ss_file_exists; }

    // The line that tells how many of the pages the scanner counted as stored a batch did not find.
    static wxString notFound(long long pages)
    {
        wxString text = ss_pages_not_found;
        text.Replace("%1", wxString::Format("%lld", pages));
        return text;
    }

    // The messages of every box since the last clear, the last one "Finished Getting Image" when asked.
    void expectMessages(const std::vector<wxString>& expected) { EXPECT_EQ(modal.messages(), expected); }

    // The collected files still in the private folder.
    std::vector<std::string> collectedFiles() const
    {
        std::vector<std::string> names;
        for (const std::string& name : filesIn(s_tmppath))
            if (name.rfind("collected-", 0) == 0)
                names.push_back(name);
        return names;
    }

    // The files in the private folder but its lock file.
    std::vector<std::string> privateFiles() const
    {
        std::vector<std::string> names = filesIn(s_tmppath);
        names.erase(std::remove(names.begin(), names.end(), ".lock"), names.end());
        return names;
    }

    // The file in the private folder that holds exactly `bytes`; empty when none does.
    std::string privateFileHolding(const std::string& bytes) const
    {
        for (const std::string& name : privateFiles())
            if (fs::is_regular_file(fs::path(s_tmppath) / name) && readFile(fs::path(s_tmppath) / name) == bytes)
                return name;
        return "";
    }

    // A file system of its own at `folder`, `size` bytes large (root only; false otherwise), unmounted
    // at the end of the test.
    bool mountSmallFileSystem(const fs::path& folder, const std::string& size)
    {
        fs::create_directories(folder);
        if (geteuid() != 0 || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
            return false;
        mounts.push_back(std::make_unique<Mounted>(folder));
        return true;
    }

    struct Mounted
    {
        explicit Mounted(fs::path at) : at(std::move(at)) {}
        ~Mounted() { ::umount2(at.c_str(), MNT_DETACH); }
        fs::path at;
    };
    std::vector<std::unique_ptr<Mounted>> mounts;

    fs::path scratch, out, tmp;
    std::optional<ScopedEnv> tmpdir;  // TMPDIR at tmp while the test runs
};

}  // namespace pages_test
