// Merge PDF through the real frame: the collected pages joined into one document named after the first,
// pages kept for a later merge, every failure reported with no page lost, and the pages left at close.
#include "output/pdf_merge.h"
#include "pages_fixture.h"
#include "tests/shared/read_pdf.h"
#include "tests/shared/test_pdfs.h"

using namespace pages_test;

namespace {

// The "Page N" numbers of a merged document, in page order.
std::vector<int> pageNumbers(const fs::path& path)
{
    std::vector<int> numbers;
    for (const std::string& text : read_pdf::pageTexts(path.string()))
        numbers.push_back(text.rfind("Page ", 0) == 0 ? std::stoi(text.substr(5)) : 0);
    return numbers;
}

std::vector<int> oneTo(int count)
{
    std::vector<int> numbers;
    for (int i = 1; i <= count; ++i)
        numbers.push_back(i);
    return numbers;
}

class Merge : public PagesTest
{
protected:
    void SetUp() override
    {
        PagesTest::SetUp();
        f().m_chkMergePDF->SetValue(true);
    }

    // Page N of the scanner carries "Page N + offset", so pages of two batches can be told apart.
    void numberPages(int count, int offset)
    {
        for (int n = 1; n <= count; ++n)
            sim.setPageContent(n, {scanner_sim::pdfPage(n + offset), std::string("application/pdf")});
    }
};

}  // namespace

TEST_F(Merge, PdfPagesBecomeOneDocumentNamedAfterTheFirstPage)
{
    openSession(true);
    scan(3);
    getAll();

    expectMessages({ss_finished_getting_image});
    EXPECT_EQ(filesIn(out), std::vector<std::string> {"Image_001.pdf"});
    EXPECT_EQ(pageNumbers(out / "Image_001.pdf"), oneTo(3));
    const std::unique_ptr<QPDF> doc = read_pdf::open((out / "Image_001.pdf").string());
    EXPECT_EQ(read_pdf::catalogName(*doc, "PageMode"), "UseOutlines");
    EXPECT_EQ(read_pdf::catalogName(*doc, "PageLayout"), "TwoColumnLeft");
    EXPECT_TRUE(read_pdf::hidesToolbar(*doc));
    // Nothing is left collected, and the sequence went on for every page.
    EXPECT_TRUE(s_pdffile.empty());
    EXPECT_EQ(i_pdfindex, 0);
    EXPECT_TRUE(collectedFiles().empty());
    EXPECT_EQ(f().m_mtxtsqno->GetValue(), "004");

    // The next batch starts a new collection and a new name.
    scan(2);
    getAll();
    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_001.pdf", "Image_004.pdf"}));
    EXPECT_EQ(pageNumbers(out / "Image_004.pdf"), oneTo(2));
}

TEST_F(Merge, ScannerReportingImagesSavesTheCollectedPagesOneByOne)
{
    // PDF pages while the scanner reports "Images": collected, not merged, even with PDF chosen on the
    // Profile page since, and so saved one by one before the final box.
    openSession(false);
    choose(f().m_pdOutputFormat, kPdfOutput);
    scan(2);
    numberPages(2, 100);
    getAll();
    expectMessages({ss_finished_getting_image});
    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_001.pdf", "Image_002.pdf"}));
    EXPECT_EQ(pageNumbers(out / "Image_001.pdf"), std::vector<int> {101});
    EXPECT_EQ(pageNumbers(out / "Image_002.pdf"), std::vector<int> {102});
    EXPECT_TRUE(s_pdffile.empty());
    EXPECT_TRUE(collectedFiles().empty());

    // With PDF reported, the next merge takes only its own pages and is named after the first of them.
    modal.clear();
    click(f().m_bpEndSession);
    sim.clearPageContents();
    openSession(true);
    scan(3);
    getAll();
    expectMessages({ss_finished_getting_image});
    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_001.pdf", "Image_002.pdf", "Image_003.pdf"}));
    EXPECT_EQ(pageNumbers(out / "Image_003.pdf"), oneTo(3));
    EXPECT_TRUE(collectedFiles().empty());
}

TEST_F(Merge, PagesOfOneNameAreAllMergedAndMoreThan200AreNoLimit)
{
    setPattern({0});  // every page is called "Image"
    openSession(true);
    scan(230);
    getAll();
    // Collected pages of one name ask nothing.
    expectMessages({ss_finished_getting_image});
    EXPECT_EQ(filesIn(out), std::vector<std::string> {"Image.pdf"});
    EXPECT_EQ(pageNumbers(out / "Image.pdf"), oneTo(230));
    EXPECT_TRUE(collectedFiles().empty());
}

TEST_F(Merge, TheMergedNameTakenIsAskedAboutWithTheFullPath)
{
    writeFile(out / "Image_001.pdf", "an earlier merge");
    writeFile(out / "again.pdf", "another earlier file");
    openSession(true);
    scan(2);
    // No, then a taken name: asked again with its full path; No, then a free one.
    modal.answerNext(wxID_NO);
    typeNewName("again");
    modal.answerNext(wxID_NO);
    typeNewName("fresh");
    getAll();

    const std::string first = (out / "Image_001.pdf").string();
    const std::string second = (out / "again.pdf").string();
    ASSERT_EQ(modal.seen.size(), 5u);
    EXPECT_EQ(modal.seen[0].message, existsQuestion(first));
    EXPECT_EQ(modal.seen[0].caption, ss_info);
    EXPECT_EQ(modal.seen[0].style, kQuestion);
    EXPECT_EQ(modal.seen[2].message, existsQuestion(second));
    EXPECT_EQ(namesTyped, 2);
    EXPECT_EQ(modal.seen[4].message, ss_finished_getting_image);
    EXPECT_EQ(readFile(out / "Image_001.pdf"), "an earlier merge");
    EXPECT_EQ(readFile(out / "again.pdf"), "another earlier file");
    EXPECT_EQ(pageNumbers(out / "fresh.pdf"), oneTo(2));

    // Yes replaces the earlier file.
    scan(2);
    modal.clear();
    f().m_mtxtsqno->ChangeValue("001");
    modal.answerNext(wxID_YES);
    getAll();
    expectMessages({existsQuestion(first), ss_finished_getting_image});
    EXPECT_EQ(pageNumbers(out / "Image_001.pdf"), oneTo(2));
}

// A failed merge names the page by its place in the merge and the file it would have been saved as, never
// by its file in the private folder.
static void expectNamesSecondPage(const wxString& report, const fs::path& out)
{
    wxString page = ss_merge_page;
    page.Replace("%1", "2");
    EXPECT_NE(report.Find(ss_merge_failed + page + wxString::FromUTF8((out / "Image_002.pdf").string()) + "\n"),
              wxNOT_FOUND)
        << report;
    EXPECT_EQ(report.Find(wxString::FromUTF8(s_tmppath)), wxNOT_FOUND) << report;
    EXPECT_EQ(report.Find("collected-"), wxNOT_FOUND) << report;
}

TEST_F(Merge, APageThatCannotBeLoadedIsReportedAndEveryPageSavedOnItsOwn)
{
    openSession(true);
    scan(3);
    const std::string broken = "%PDF-1.4\nthis page was cut off by the scanner";
    sim.setPageContent(2, {broken, std::string("application/pdf")});
    getAll();

    ASSERT_EQ(modal.seen.size(), 2u);
    const wxString report = modal.seen[0].message;
    EXPECT_EQ(report.Find(ss_merge_failed), 0) << report;
    expectNamesSecondPage(report, out);
    EXPECT_TRUE(report.EndsWith("\n" + ss_pages_saved_singly)) << report;
    EXPECT_EQ(modal.seen[0].caption, ss_error);
    EXPECT_EQ(modal.seen[0].style, kErrorBox);
    EXPECT_EQ(modal.seen[1].message, ss_finished_getting_image);

    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_001.pdf", "Image_002.pdf", "Image_003.pdf"}));
    EXPECT_TRUE(readFile(out / "Image_001.pdf") == sim.pageBody(1));
    EXPECT_EQ(readFile(out / "Image_002.pdf"), broken);
    EXPECT_TRUE(readFile(out / "Image_003.pdf") == sim.pageBody(3));
    EXPECT_TRUE(s_pdffile.empty());
    EXPECT_TRUE(collectedFiles().empty());
}

TEST_F(Merge, APageThatCrashesTheMergeIsReportedAndEveryPageSavedOnItsOwn)
{
    openSession(true);
    scan(3);
    // A merge program that dies of a signal, as one would on a page that takes the PDF library down.
    const fs::path crashingProgram = scratch / "crashing-merge";
    writeFile(crashingProgram, "#!/bin/sh\nprintf 'at 1\\000'\nkill -SEGV $$\n");
    fs::permissions(crashingProgram, fs::perms::owner_all);
    pdf_merge::setMergeProgram(crashingProgram.string());
    const std::string crashing = sim.pageBody(2);
    getAll();
    pdf_merge::setMergeProgram(OSTRELSCAN_MERGE_PROGRAM);

    ASSERT_EQ(modal.seen.size(), 2u);
    const wxString report = modal.seen[0].message;
    EXPECT_EQ(report.Find(ss_merge_failed), 0) << report;
    expectNamesSecondPage(report, out);
    EXPECT_NE(report.Find("\nthe merge stopped: it crashed (Segmentation fault)\n"), wxNOT_FOUND) << report;
    EXPECT_TRUE(report.EndsWith("\n" + ss_pages_saved_singly)) << report;
    EXPECT_EQ(modal.seen[0].caption, ss_error);
    EXPECT_EQ(modal.seen[0].style, kErrorBox);
    EXPECT_EQ(modal.seen[1].message, ss_finished_getting_image);
    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_001.pdf", "Image_002.pdf", "Image_003.pdf"}));
    EXPECT_TRUE(readFile(out / "Image_001.pdf") == sim.pageBody(1));
    EXPECT_TRUE(readFile(out / "Image_002.pdf") == crashing);
    EXPECT_TRUE(readFile(out / "Image_003.pdf") == sim.pageBody(3));
    EXPECT_TRUE(s_pdffile.empty());
    EXPECT_TRUE(collectedFiles().empty());

    // The program goes on: the next batch merges as usual.
    sim.clearPageContents();
    scan(2);
    getAll();
    expectMessages({ss_finished_getting_image});
    EXPECT_EQ(pageNumbers(out / "Image_004.pdf"), oneTo(2));
}

TEST_F(Merge, AnOutputFolderThatCannotBeWrittenKeepsThePagesUntilTheyCanBeSaved)
{
    // An output "folder" that is a file passes the location check, yet nothing can be written in it.
    const fs::path blocked = scratch / "blocked";
    writeFile(blocked, "not a folder");
    f().m_dpDestination->SetPath(wxString::FromUTF8(blocked.string()));
    openSession(true);
    scan(2);
    getAll();

    const std::string merged = (blocked / "Image_001.pdf").string();
    const wxString notADirectory = "\nNot a directory";
    const wxString kept = "\n" + ss_page_kept + wxString::FromUTF8(s_tmppath);
    expectMessages(
        {ss_merge_failed + wxString::FromUTF8(merged) + notADirectory + "\n" + ss_pages_saved_singly,
         ss_page_save_failed + wxString::FromUTF8(merged) + notADirectory + kept,
         ss_page_save_failed + wxString::FromUTF8((blocked / "Image_002.pdf").string()) + notADirectory + kept,
         ss_finished_getting_image});
    // Neither merged nor saved: both pages stay collected.
    EXPECT_EQ(s_pdffile.size(), 2u);
    EXPECT_EQ(collectedFiles().size(), 2u);

    // Once a folder stands there, the close saves them in it under their own names. (The close ends the
    // session, and with it the scanner's PDF setting, so the pages are taken first.)
    fs::remove(blocked);
    fs::create_directory(blocked);
    const std::string folder = s_tmppath;
    const std::string page1 = sim.pageBody(1), page2 = sim.pageBody(2);
    modal.clear();
    closeFrame();
    EXPECT_TRUE(modal.seen.empty()) << modal.seen.front().message;
    EXPECT_EQ(filesIn(blocked), (std::vector<std::string> {"Image_001.pdf", "Image_002.pdf"}));
    EXPECT_TRUE(readFile(blocked / "Image_001.pdf") == page1);
    EXPECT_TRUE(readFile(blocked / "Image_002.pdf") == page2);
    EXPECT_TRUE(s_pdffile.empty());
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(Merge, PagesThatCannotBeSavedAtCloseStayInTheNamedFolder)
{
    const fs::path blocked = scratch / "blocked";
    writeFile(blocked, "not a folder");
    f().m_dpDestination->SetPath(wxString::FromUTF8(blocked.string()));
    openSession(false);  // collected, not merged
    scan(2);
    numberPages(2, 0);
    getAll();
    ASSERT_EQ(s_pdffile.size(), 2u);

    const std::string folder = s_tmppath;
    std::vector<std::string> collected;
    for (const CollectedPage& page : s_pdffile)
        collected.push_back(page.path);
    modal.clear();
    closeFrame();
    // One box for both pages, not one each.
    ASSERT_EQ(modal.seen.size(), 1u);
    EXPECT_EQ(modal.seen[0].message,
              ss_pages_not_saved + "2\n" + wxString::FromUTF8((blocked / "Image_001.pdf").string()) +
                  ": Not a directory\n" + wxString::FromUTF8((blocked / "Image_002.pdf").string()) +
                  ": Not a directory\n" + ss_pages_kept + wxString::FromUTF8(folder));
    EXPECT_EQ(modal.seen[0].caption, ss_error);
    for (std::size_t i = 0; i < collected.size(); ++i) {
        EXPECT_EQ(fs::path(collected[i]).parent_path(), fs::path(folder).parent_path());
        EXPECT_TRUE(readFile(collected[i]) == sim.pageBody(static_cast<int>(i + 1))) << collected[i];
    }
}

TEST_F(Merge, CollectedPagesSavedOneByOneAreAskedAboutAndTheFolderRemovedAtClose)
{
    // Collected while the scanner reports "Images", so never merged: the batch saves them, and a taken
    // name is asked about as for any page saved on its own.
    openSession(false);
    scan(2);
    numberPages(2, 0);
    writeFile(out / "Image_002.pdf", "taken");
    modal.answerNext(wxID_YES);
    getAll();
    expectMessages({existsQuestion("Image_002.pdf"), ss_finished_getting_image});
    EXPECT_TRUE(s_pdffile.empty());
    const std::string folder = s_tmppath;
    ASSERT_TRUE(fs::exists(folder));

    modal.clear();
    closeFrame();
    EXPECT_TRUE(modal.messages().empty());
    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_001.pdf", "Image_002.pdf"}));
    EXPECT_TRUE(readFile(out / "Image_001.pdf") == sim.pageBody(1));
    EXPECT_TRUE(readFile(out / "Image_002.pdf") == sim.pageBody(2));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(s_tmppath.empty());
}

TEST_F(Merge, NothingCollectedWritesNothingAndShowsNothing)
{
    openSession(true);
    scan(2);
    // JPEG pages are saved as usual and never enter the collection.
    for (int n = 1; n <= 2; ++n)
        sim.setPageContent(n, {scanner_sim::jpegPage(300), std::string("image/jpeg")});
    getAll();
    expectMessages({ss_finished_getting_image});
    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_001.jpeg", "Image_002.jpeg"}));
    EXPECT_TRUE(s_pdffile.empty());
}

TEST_F(Merge, APageWhoseMoveIntoTheCollectionFailsIsKeptAndSavedAtClose)
{
    openSession(true);
    scan(3);
    // Something stands where the first collected page's file goes.
    const std::string blocked = s_tmppath + "collected-1.pdf";
    fs::create_directories(fs::path(blocked) / "inside");
    const std::string page1 = sim.pageBody(1);

    getAll();

    expectMessages({ss_page_save_failed + wxString::FromUTF8(blocked) + "\nIs a directory\n" + ss_page_kept +
                        wxString::FromUTF8(s_tmppath),
                    ss_finished_getting_image});
    // The other pages are merged, named after the first of them; page 1 is still on this machine.
    EXPECT_EQ(filesIn(out), std::vector<std::string> {"Image_002.pdf"});
    EXPECT_EQ(pageNumbers(out / "Image_002.pdf"), (std::vector<int> {2, 3}));
    EXPECT_FALSE(privateFileHolding(page1).empty());

    // The close saves it under its own name.
    const std::string folder = s_tmppath;
    modal.clear();
    closeFrame();
    EXPECT_TRUE(modal.seen.empty()) << modal.seen.front().message;
    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_001.pdf", "Image_002.pdf"}));
    EXPECT_TRUE(readFile(out / "Image_001.pdf") == page1);
    EXPECT_FALSE(fs::exists(folder));
}
