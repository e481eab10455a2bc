// Get All through the real frame: pages saved under the pattern and the sequence number, the extension
// from the content type, the questions before a name is reused, the private temporary folder, and every
// failure reported while the batch goes on.
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>

#include "output/page_store.h"
#include "pages_fixture.h"

using namespace pages_test;

namespace {

const std::string kJpegType = "image/jpeg";
const std::string kTiffType = "image/tiff";
const std::string kPdfType = "application/pdf";

// Distinct bytes that start like a JPEG, so a page's file can be told from the others.
std::string jpegBytes(const std::string& tag) { return scanner_sim::jpegPage(300) + tag; }

class GetAll : public PagesTest
{
};

}  // namespace

TEST_F(GetAll, ThreePagesNamedByPatternAndSequenceWithTheirContentTypes)
{
    openSession();
    scan(3);
    sim.setPageContent(1, {scanner_sim::jpegPage(300), kJpegType});
    sim.setPageContent(2, {scanner_sim::tiffPage(200), kTiffType});
    sim.setPageContent(3, {scanner_sim::pdfPage(3), kPdfType});
    f().m_chkMergePDF->SetValue(false);

    getAll();

    expectMessages({ss_finished_getting_image});
    EXPECT_EQ(modal.seen.back().caption, ss_information);
    EXPECT_EQ(modal.seen.back().style, kInfoBox);
    EXPECT_EQ(pageRequests(), (std::vector<std::string> {"GET 1", "GET 2", "GET 3"}));
    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_001.jpeg", "Image_002.tiff", "Image_003.pdf"}));
    EXPECT_TRUE(readFile(out / "Image_001.jpeg") == sim.pageBody(1));
    EXPECT_TRUE(readFile(out / "Image_002.tiff") == sim.pageBody(2));
    EXPECT_TRUE(readFile(out / "Image_003.pdf") == sim.pageBody(3));
    // The field holds the next page's number; the batch counts as fetched.
    EXPECT_EQ(f().m_mtxtsqno->GetValue(), "004");
    EXPECT_FALSE(b_scanned);
    EXPECT_EQ(g_lastimagecount, 4);

    // A second batch goes on from there.
    scan(2);
    getAll();
    EXPECT_EQ(filesIn(out),
              (std::vector<std::string> {"Image_001.jpeg", "Image_002.tiff", "Image_003.pdf", "Image_004.jpeg",
                                         "Image_005.tiff"}));
    EXPECT_EQ(f().m_mtxtsqno->GetValue(), "006");
    // The download file goes once its page is saved.
    EXPECT_TRUE(privateFiles().empty());
}

TEST_F(GetAll, TakenNamesAreAskedAboutWithTheFileNameOnly)
{
    // One name for every page: each page after the first finds it taken.
    setPattern({0});
    openSession();
    scan(4);
    for (int page = 1; page <= 4; ++page)
        sim.setPageContent(page, {jpegBytes("page " + std::to_string(page)), kJpegType});
    writeFile(out / "renamed.jpeg", "kept");

    // Page 1: the name is free. Page 2: Yes replaces the file. Page 3: No, then a free name is typed.
    // Page 4: No, a taken name is typed and asked about again; No again, then a free one.
    modal.answerNext(wxID_YES);
    modal.answerNext(wxID_NO);
    typeNewName("other");
    modal.answerNext(wxID_NO);
    typeNewName("renamed");
    modal.answerNext(wxID_NO);
    typeNewName("last");
    getAll();

    ASSERT_EQ(modal.seen.size(), 8u);
    const std::vector<wxString> questions = {existsQuestion("Image.jpeg"), existsQuestion("Image.jpeg"),
                                             existsQuestion("Image.jpeg"), existsQuestion("renamed.jpeg")};
    const std::size_t questionAt[] = {0, 1, 3, 5};
    for (std::size_t i = 0; i < 4; ++i) {
        const ModalRecord& box = modal.seen[questionAt[i]];
        EXPECT_EQ(box.message, questions[i]) << i;
        EXPECT_EQ(box.caption, ss_info) << i;
        EXPECT_EQ(box.style, kQuestion) << i;
    }
    EXPECT_EQ(existsQuestion("Image.jpeg"), "Image.jpeg Exists, Yes, Overwrite the file, No, Rename the file");
    for (std::size_t at : {2u, 4u, 6u})
        EXPECT_EQ(modal.seen[at].caption, "New Filename") << at;
    EXPECT_EQ(namesTyped, 3);
    EXPECT_EQ(modal.seen[7].message, ss_finished_getting_image);

    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image.jpeg", "last.jpeg", "other.jpeg", "renamed.jpeg"}));
    EXPECT_EQ(readFile(out / "Image.jpeg"), jpegBytes("page 2"));
    EXPECT_EQ(readFile(out / "other.jpeg"), jpegBytes("page 3"));
    EXPECT_EQ(readFile(out / "last.jpeg"), jpegBytes("page 4"));
    EXPECT_EQ(readFile(out / "renamed.jpeg"), "kept");
}

TEST_F(GetAll, ANewFilenameThatIsEmptyOrLeavesTheFolderIsAskedForAgain)
{
    setPattern({0});
    openSession();
    scan(1);
    sim.setPageContent(1, {jpegBytes("page 1"), kJpegType});
    writeFile(out / "Image.jpeg", "kept");
    modal.answerNext(wxID_NO);
    typeNewName("");
    typeNewName("../escaped");
    typeNewName("sub/name");
    typeNewName("..");
    typeNewName("good");
    getAll();

    EXPECT_EQ(namesTyped, 5);
    ASSERT_GE(modal.seen.size(), 6u);
    for (std::size_t at = 1; at <= 5; ++at)
        EXPECT_EQ(modal.seen[at].caption, "New Filename") << at;
    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image.jpeg", "good.jpeg"}));
    EXPECT_EQ(readFile(out / "good.jpeg"), jpegBytes("page 1"));
    EXPECT_EQ(readFile(out / "Image.jpeg"), "kept");
    EXPECT_FALSE(fs::exists(scratch / "escaped.jpeg"));
}

namespace {

// A folder as a killed run leaves it in `base`, its lock let go: one kept page and its note.
fs::path leftFolderWithAPage(const fs::path& base, const std::string& name, const std::string& bytes,
                             const std::string& folder, const std::string& pageName)
{
    const fs::path left = base / ("ostrelscan-" + name);
    fs::create_directory(left);
    fs::permissions(left, fs::perms::owner_all);
    writeFile(left / ".lock", "");
    writeFile(left / "kept-1.jpeg", bytes);
    writeFile(left / ".kept-1.jpeg.to", folder + '\0' + pageName + '\0' + "jpeg" + '\0');
    return left;
}

}  // namespace

TEST_F(GetAll, AtStartWhatCouldNotBeSavedIsToldInOneBox)
{
    closeFrame();
    // 300 left folders whose output folder is gone.
    const fs::path gone = scratch / "gone";
    for (int i = 0; i < 300; ++i)
        leftFolderWithAPage(tmp, "gone" + std::to_string(1000 + i), "a page", gone.string(),
                            "Image_" + std::to_string(i));
    modal.clear();
    makeFrame();

    ASSERT_EQ(modal.seen.size(), 1u);
    const wxString text = modal.seen[0].message;
    EXPECT_EQ(modal.seen[0].caption, ss_error);
    EXPECT_TRUE(text.StartsWith(ss_pages_not_saved + "300\n" + wxString::FromUTF8((gone / "Image_0.jpeg").string()) +
                                ": No such file or directory\n"))
        << text;
    EXPECT_NE(text.Find(ss_pages_kept + wxString::FromUTF8((tmp / "ostrelscan-gone1000").string()) + "/\n"),
              wxNOT_FOUND)
        << text;
    // The first few of each, not a line for every one.
    EXPECT_TRUE(text.EndsWith(wxString::FromUTF8((tmp / "ostrelscan-gone1004").string()) + "/\n...")) << text;
}

TEST_F(GetAll, AtStartATakenNameIsAskedWithItsPathAndThePagesCanBeKeptForLater)
{
    closeFrame();
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "Image_00" + std::to_string(i);
        writeFile(out / (name + ".jpeg"), "the operator's");
        leftFolderWithAPage(tmp, "taken" + std::to_string(i), "page", out.string(), name);
    }
    modal.clear();
    modal.answerNext(wxID_CANCEL);
    makeFrame();

    ASSERT_EQ(modal.seen.size(), 2u);
    EXPECT_EQ(modal.seen[0].message,
              ss_earlier_page + wxString::FromUTF8((out / "Image_001.jpeg").string()) + "\n" + ss_earlier_page_exists);
    EXPECT_EQ(modal.seen[0].style, wxYES_NO | wxCANCEL | wxNO_DEFAULT | wxICON_QUESTION);
    std::vector<std::string> folders;
    for (int i = 1; i <= 3; ++i)
        folders.push_back((tmp / ("ostrelscan-taken" + std::to_string(i))).string() + "/");
    EXPECT_EQ(modal.seen[1].message,
              ss_pages_kept + wxString::FromUTF8(folders[0]) + "\n" + wxString::FromUTF8(folders[1]) + "\n" +
                  wxString::FromUTF8(folders[2]));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(readFile(out / ("Image_00" + std::to_string(i) + ".jpeg")), "the operator's");
}

TEST_F(GetAll, ExtensionFollowsAPlainSubtypeElseTheFirstBytesAndNeverLeavesTheFolder)
{
    struct Case
    {
        PageContent content;
        std::string file;
    };
    const std::string tiff = scanner_sim::tiffPage(300);
    const std::string png = "\x89PNG\r\n\x1A\n" + std::string(40, 'p');
    const std::vector<Case> cases = {
        {{jpegBytes("1"), kJpegType}, "Image_001.jpeg"},
        {{tiff, kTiffType}, "Image_002.tiff"},
        {{scanner_sim::pdfPage(3), kPdfType}, "Image_003.pdf"},
        {{png, std::nullopt}, "Image_004.png"},
        {{tiff, std::string("image/../../x")}, "Image_005.tiff"},
        {{"plain words", std::string("image/../../../../tmp/x")}, "Image_006.bin"},
        {{jpegBytes("7"), std::string("jpeg")}, "Image_007.jpeg"},
        {{jpegBytes("8"), std::string("image/jpeg; name=/etc/passwd")}, "Image_008.jpeg"},
    };
    openSession();
    scan(static_cast<int>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i)
        sim.setPageContent(static_cast<int>(i + 1), cases[i].content);
    writeFile(scratch / "x", "outside");

    getAll();

    expectMessages({ss_finished_getting_image});
    std::vector<std::string> expected;
    for (const auto& c : cases)
        expected.push_back(c.file);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(out), expected);
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE(readFile(out / cases[i].file) == cases[i].content.body) << cases[i].file;
    // Nothing beside the output folder changed.
    EXPECT_EQ(filesIn(scratch), (std::vector<std::string> {"out", "tmp", "x"}));
    EXPECT_EQ(readFile(scratch / "x"), "outside");
}

TEST_F(GetAll, DownloadsGoToAPrivateFolderNeverThroughALinkAtTheOldPath)
{
    // The private folder is this user's alone, in the system temporary folder.
    ASSERT_FALSE(s_tmppath.empty());
    EXPECT_EQ(fs::path(s_tmppath).parent_path().parent_path(), tmp);
    struct stat info;
    ASSERT_EQ(stat(s_tmppath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());

    // Another user's link planted at the old fixed name would redirect a download elsewhere.
    const fs::path planted = tmp / "page.out";
    const fs::path victim = scratch / "operators-file";
    writeFile(victim, "precious");
    fs::create_symlink(victim, planted);
    bool plantedAtTmp = false;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status("/tmp/page.out", ec))) {
        fs::create_symlink(victim, "/tmp/page.out");
        plantedAtTmp = true;
    }

    openSession();
    scan(2);
    getAll();
    if (plantedAtTmp)
        fs::remove("/tmp/page.out");

    expectMessages({ss_finished_getting_image});
    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_001.jpeg", "Image_002.jpeg"}));
    EXPECT_TRUE(readFile(out / "Image_002.jpeg") == sim.pageBody(2));
    EXPECT_EQ(readFile(victim), "precious");
    EXPECT_TRUE(fs::is_symlink(planted));
}

TEST_F(GetAll, ADownloadFileThatCannotBeMadeIsReportedAndThatPageNotFetched)
{
    openSession();
    scan(2);
    // Something that is no file stands at the download file's name.
    const std::string download = s_tmppath + "page.out";
    fs::create_directories(fs::path(download) / "inside");

    getAll();

    const wxString box = ss_download_failed + wxString::FromUTF8(download) + "\nIs a directory";
    expectMessages({box, box, ss_finished_getting_image});
    EXPECT_EQ(modal.seen[0].caption, ss_error);
    EXPECT_EQ(modal.seen[0].style, kErrorBox);
    EXPECT_TRUE(pageRequests().empty());
    EXPECT_TRUE(filesIn(out).empty());
    fs::remove_all(download);
}

TEST_F(GetAll, FailuresAreReportedAndTheBatchGoesOn)
{
    openSession();
    scan(6);
    // Page 1: the connection closes without a reply. Page 2: 404, silent. Page 3 was deleted: 420, silent
    // too. Page 4: its name is taken by a folder, so the copy fails. Page 5: a redirect, not followed.
    sim.addFault("GET", "/api/session/image/1", Fault::closeWithoutReply());
    sim.addFault("GET", "/api/session/image/2", Fault::reply(404, "Not Found"));
    f().m_spDeleteImageNo->SetValue(3);
    click(f().m_bpDelete1Image);
    ASSERT_EQ(modal.messages(), std::vector<wxString> {ss_image_deleted});
    modal.clear();
    sim.clearRequests();
    fs::create_directory(out / "Image_004.jpeg");
    fs::create_directory(out / "Image_004.jpeg" / "inside");
    sim.addFault("GET", "/api/session/image/5", Fault::redirect("/api/session/image/6"));
    modal.answerNext(wxID_OK);   // page 1
    modal.answerNext(wxID_YES);  // page 4: replace "the file"

    getAll();

    const wxString copyFailed = ss_page_save_failed + wxString::FromUTF8((out / "Image_004.jpeg").string()) +
        "\nIs a directory\n" + ss_page_kept + wxString::FromUTF8(s_tmppath);
    // The scanner counts page 2 as stored, yet answered 404: the final box says one page was not found.
    expectMessages({"Server returned nothing (no headers, no data)", existsQuestion("Image_004.jpeg"), copyFailed,
                    wxString(), ss_finished_getting_image + "\n" + notFound(1)});
    EXPECT_EQ(modal.seen[0].caption, ss_error);
    EXPECT_EQ(modal.seen[2].caption, ss_error);
    EXPECT_EQ(modal.seen[2].style, kErrorBox);
    EXPECT_EQ(modal.seen[3].style, kErrorBox);  // 302 has no text of its own
    EXPECT_EQ(pageRequests(), (std::vector<std::string> {"GET 1", "GET 2", "GET 3", "GET 4", "GET 5", "GET 6"}));
    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_004.jpeg", "Image_006.jpeg"}));
    EXPECT_TRUE(fs::is_directory(out / "Image_004.jpeg"));
    EXPECT_TRUE(readFile(out / "Image_006.jpeg") == sim.pageBody(6));
    EXPECT_EQ(f().m_mtxtsqno->GetValue(), "007");
}

TEST_F(GetAll, ShortSequenceNumberEndsTheRunAtOnce)
{
    openSession();
    scan(3);
    f().m_mtxtsqno->ChangeValue("12");
    getAll();
    expectMessages({ss_sequence_number});
    EXPECT_EQ(modal.seen[0].caption, ss_error);
    EXPECT_TRUE(pageRequests().empty());
    EXPECT_TRUE(filesIn(out).empty());
    EXPECT_TRUE(b_scanned);
}

TEST_F(GetAll, WhatABatchThatIsNotReadyShows)
{
    openSession();
    // Still scanning with pages in: the state word itself.
    sim.setPages(4);
    sim.setScanDuration(60000);
    click(f().m_bpStartScan);
    sim.advanceScan(30000);
    modal.clear();
    sim.clearRequests();
    getAll();
    expectMessages({"Scanning"});
    EXPECT_EQ(modal.seen[0].caption, ss_info);
    EXPECT_EQ(modal.seen[0].style, kWarningBox);
    EXPECT_TRUE(pageRequests().empty());
    EXPECT_FALSE(b_scanned);

    // Finished with no page: nothing fetched, then the final message.
    sim.finishScan();
    sim.setPages(0);
    click(f().m_bpStartScan);
    sim.finishScan();
    ASSERT_TRUE(b_scanned);
    modal.clear();
    sim.clearRequests();
    getAll();
    expectMessages({ss_finished_getting_image});
    EXPECT_TRUE(pageRequests().empty());
    EXPECT_FALSE(b_scanned);
}

TEST_F(GetAll, TheCountIsReadAgainBeforeEveryPage)
{
    openSession();
    scan(2);
    // While the box about page 1 is open, the poll learns of a third page.
    sim.addFault("GET", "/api/session/image/1", Fault::reply(423, "Locked"));
    modal.onNext([this](wxDialog*) {
        sim.addFault("GET", "/api/session",
                     Fault::okBody(R"({"Status":{"State":"Done Scanning","NumImagesScanned":3,"NumImagesStored":3,)"
                                   R"("PercentAvailable":90,"PaperDetected":"0","LastError":"None"}})"));
        tickStatusTimer();
        return wxID_OK;
    });
    getAll();
    EXPECT_EQ(g_imagescanned, 3);
    EXPECT_EQ(pageRequests(), (std::vector<std::string> {"GET 1", "GET 2", "GET 3"}));
    // The third page was only counted, never served: the final box says so.
    expectMessages({ss_locked, ss_finished_getting_image + "\n" + notFound(1)});
}

TEST_F(GetAll, TheSequenceFieldShowsTheNextNumberWheneverABoxOpens)
{
    openSession();
    scan(3);
    // While the box about page 2 is open, the window may be seen: the field shows page 2's number.
    sim.addFault("GET", "/api/session/image/2", Fault::reply(423, "Locked"));
    wxString shownAtBox;
    modal.onNext([this, &shownAtBox](wxDialog*) {
        shownAtBox = f().m_mtxtsqno->GetValue();
        return wxID_OK;
    });
    getAll();
    expectMessages({ss_locked, ss_finished_getting_image});
    EXPECT_EQ(shownAtBox, "002");
    EXPECT_EQ(f().m_mtxtsqno->GetValue(), "004");
    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_001.jpeg", "Image_003.jpeg"}));
}

TEST_F(GetAll, APageThatCannotBeSavedStaysOnThisMachineAndIsSavedAtClose)
{
    openSession();
    scan(3);
    for (int page = 1; page <= 3; ++page)
        sim.setPageContent(page, {jpegBytes("page " + std::to_string(page)), kJpegType});
    // A folder stands at page 2's name; Yes cannot replace it.
    fs::create_directories(out / "Image_002.jpeg" / "inside");
    modal.answerNext(wxID_YES);

    getAll();

    expectMessages({existsQuestion("Image_002.jpeg"),
                    ss_page_save_failed + wxString::FromUTF8((out / "Image_002.jpeg").string()) + "\nIs a directory\n" +
                        ss_page_kept + wxString::FromUTF8(s_tmppath),
                    ss_finished_getting_image});
    EXPECT_EQ(modal.seen[1].style, kErrorBox);
    // The page's bytes are still on this machine, in the private folder.
    EXPECT_FALSE(privateFileHolding(jpegBytes("page 2")).empty());
    EXPECT_EQ(readFile(out / "Image_001.jpeg"), jpegBytes("page 1"));
    EXPECT_EQ(readFile(out / "Image_003.jpeg"), jpegBytes("page 3"));

    // Once the name is free, the close saves it there and removes the folder.
    fs::remove_all(out / "Image_002.jpeg");
    const std::string folder = s_tmppath;
    modal.clear();
    closeFrame();
    EXPECT_TRUE(modal.seen.empty()) << modal.seen.front().message;
    EXPECT_EQ(readFile(out / "Image_002.jpeg"), jpegBytes("page 2"));
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(GetAll, AFullOutputFolderKeepsTheOldFileWholeAndThePageOnThisMachine)
{
    // The output folder on a small file system of its own, so each page is copied there.
    if (!mountSmallFileSystem(out, "512k"))
        GTEST_SKIP() << "needs root to mount a small file system";
    const std::string old = "the page saved before, whole";
    writeFile(out / "Image_001.jpeg", old);
    const std::string page = jpegBytes(std::string(1024 * 1024, 'x'));
    openSession();
    scan(1);
    sim.setPageContent(1, {page, kJpegType});
    modal.answerNext(wxID_YES);

    getAll();

    expectMessages({existsQuestion("Image_001.jpeg"),
                    ss_page_save_failed + wxString::FromUTF8((out / "Image_001.jpeg").string()) +
                        "\nNo space left on device\n" + ss_page_kept + wxString::FromUTF8(s_tmppath),
                    ss_finished_getting_image});
    EXPECT_EQ(readFile(out / "Image_001.jpeg"), old);
    EXPECT_EQ(filesIn(out), std::vector<std::string> {"Image_001.jpeg"});
    EXPECT_FALSE(privateFileHolding(page).empty());

    // With room again (the small file system gone, the folder beneath it empty), the close saves it.
    mounts.clear();
    modal.clear();
    closeFrame();
    EXPECT_TRUE(modal.seen.empty()) << modal.seen.front().message;
    EXPECT_TRUE(readFile(out / "Image_001.jpeg") == page);
}

TEST_F(GetAll, ARemovedPrivateFolderIsMadeAgainAtTheNextDownload)
{
    openSession();
    scan(2);
    // A temporary-folder cleaner took the folder while the program ran.
    const std::string first = s_tmppath;
    fs::remove_all(first);

    getAll();

    expectMessages({ss_finished_getting_image});
    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_001.jpeg", "Image_002.jpeg"}));
    EXPECT_TRUE(readFile(out / "Image_002.jpeg") == sim.pageBody(2));
    EXPECT_NE(s_tmppath, first);
    EXPECT_EQ(fs::path(s_tmppath).parent_path().parent_path(), tmp);
    struct stat info;
    ASSERT_EQ(stat(s_tmppath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(GetAll, AtStartTheFoldersOfKilledRunsAreClearedAndTheirPagesSaved)
{
    // The output folder is saved with the settings, so the next start knows it.
    click(f().m_bpOutputOK);
    ASSERT_EQ(modal.messages(), std::vector<wxString> {ss_profile_saved});
    closeFrame();

    // A killed run (its lock let go, nothing tidied) collected a page for another folder and was
    // downloading the next; a running one holds its folder. The operator's own hidden files, with names
    // like those of cut-off merges and copies, lie in the output folders: they are not the program's.
    struct Answers : SaveQuestions
    {
        bool replaceTaken(const std::string&) override { return true; }
        TakenAnswer earlierPageTaken(const std::string&) override { return TakenAnswer::Replace; }
        std::string anotherName() override { return "unexpected"; }
        void saveFailed(const page_files::FileOutcome&, const std::string&) override {}
    } answers;
    const fs::path other = scratch / "other";
    fs::create_directories(other);
    auto downloadInto = [&answers](PageStore& store, const std::string& bytes) {
        page_files::FileOutcome opened;
        FILE* file = store.startDownload(opened, answers);
        ASSERT_NE(file, nullptr) << opened.reason;
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    };
    const std::string collected = scanner_sim::pdfPage(7);
    std::string killedFolder;
    {
        PageStore killed;
        ASSERT_TRUE(killed.open().ok);
        downloadInto(killed, collected);
        killed.downloadWhole();
        killed.collectDownload(other.string(), "Image_007", answers);
        downloadInto(killed, "half of the next page");
        killedFolder = killed.folder();
    }
    PageStore running;
    ASSERT_TRUE(running.open().ok);
    downloadInto(running, scanner_sim::pdfPage(9));
    running.downloadWhole();
    running.collectDownload(other.string(), "Image_009", answers);

    auto plant = [](const fs::path& path, int ageSeconds) {
        writeFile(path, "cut off");
        const auto when =
            std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - std::chrono::seconds(ageSeconds));
        const timespec times[2] = {{when, 0}, {when, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    };
    plant(out / ".Image_001.pdf.Ab12Cd", 120);
    plant(out / ".Image_002.jpeg.ostrelscan-Ab12Cd", 10);
    plant(other / ".Image_003.pdf.ostrelscan-Zz09aa", 3600);

    modal.clear();
    makeFrame();

    EXPECT_TRUE(modal.seen.empty()) << modal.seen.front().message;
    EXPECT_TRUE(readFile(other / "Image_007.pdf") == collected);
    EXPECT_FALSE(fs::exists(killedFolder));
    EXPECT_EQ(filesIn(out), (std::vector<std::string> {".Image_001.pdf.Ab12Cd", ".Image_002.jpeg.ostrelscan-Ab12Cd"}));
    EXPECT_EQ(filesIn(other), (std::vector<std::string> {".Image_003.pdf.ostrelscan-Zz09aa", "Image_007.pdf"}));
    // The running program's folder and page are left alone.
    EXPECT_TRUE(readFile(running.collected()[0].path) == scanner_sim::pdfPage(9));
    // Only this run's own folder and the running one's are left in the temporary folder.
    std::vector<std::string> expected = {fs::path(s_tmppath).parent_path().filename().string(),
                                         fs::path(running.folder()).parent_path().filename().string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(tmp), expected);
}

namespace {

// The system temporary folder on a small file system of its own, so a page does not fit.
class FullTemporaryFolder : public PagesTest
{
protected:
    void beforeFrame() override
    {
        if (!mountSmallFileSystem(tmp, "256k"))
            GTEST_SKIP() << "needs root to mount a small file system";
    }
};

}  // namespace

TEST_F(FullTemporaryFolder, APageThatDoesNotFitIsReportedWithTheFileAndTheSystemsReason)
{
    openSession();
    scan(2);
    sim.setEveryPageContent({jpegBytes(std::string(1024 * 1024, 'x')), kJpegType});

    getAll();

    const wxString box = ss_download_failed + wxString::FromUTF8(s_tmppath + "page.out") + "\nNo space left on device";
    expectMessages({box, box, ss_finished_getting_image});
    EXPECT_EQ(modal.seen[0].caption, ss_error);
    EXPECT_EQ(modal.seen[0].style, kErrorBox);
    EXPECT_TRUE(filesIn(out).empty());
}

// A scanner that counts far more pages than it stores: the batch is over once the stored pages are in,
// also behind a long run of deleted ones.
TEST_F(GetAll, EndsOnceItHoldsThePagesTheScannerStores)
{
    struct Case
    {
        const char* name;
        int pages;
        std::vector<int> deleted;
    };
    const Case cases[] = {
        {"two pages", 2, {}},
        {"behind deleted pages", 14, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    openSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scan(c.pages);
        for (int page : c.deleted) {
            f().m_spDeleteImageNo->SetValue(page);
            click(f().m_bpDelete1Image);
        }
        const int stored = c.pages - static_cast<int>(c.deleted.size());
        ASSERT_EQ(sim.storedPageCount(), stored);
        sim.addFault("GET", "/api/session",
                     Fault::okBody(R"({"Status":{"State":"Done Scanning","NumImagesScanned":2147483647,)"
                                   R"("NumImagesStored":)" +
                                   std::to_string(stored) +
                                   R"(,"PercentAvailable":90,"PaperDetected":"0","LastError":"None"}})"),
                     FaultMode::Persistent);
        // Should the batch go past the stored pages, the box about the next page ends it, so the test
        // reports instead of running for 2^31 requests.
        sim.addFault("GET", "/api/session/image/" + std::to_string(c.pages + 1), Fault::closeWithoutReply(),
                     FaultMode::Persistent);
        modal.clear();
        sim.clearRequests();
        for (const auto& file : filesIn(out))
            fs::remove(out / file);
        // Deleted pages cost no box.
        const std::vector<wxString> boxes = {ss_finished_getting_image};
        modal.onNext([](wxDialog* dialog) {
            if (auto* box = dynamic_cast<wxMessageDialog*>(dialog);
                box && box->GetMessage() != ss_finished_getting_image)
                g_imagescanned = 0;
            return wxID_OK;
        });

        getAll();

        std::vector<std::string> gets;
        for (int page = 1; page <= c.pages; ++page)
            gets.push_back("GET " + std::to_string(page));
        EXPECT_EQ(pageRequests(), gets);
        expectMessages(boxes);
        EXPECT_EQ(filesIn(out).size(), 2u);
        for (std::size_t i = 0; i < filesIn(out).size(); ++i)
            EXPECT_TRUE(readFile(out / filesIn(out)[i]) == sim.pageBody(c.pages - 1 + static_cast<int>(i)));
        EXPECT_FALSE(b_scanned);
        EXPECT_EQ(g_lastimagecount, c.pages + 1);
        sim.clearFaults();
    }
}
