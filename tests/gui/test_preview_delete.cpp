// Get One Image (the preview in the viewer window) and the two deletes, through the real frame against
// the simulator.
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/statbmp.h>
#include <wx/toplevel.h>

#include "forms/ImgFrame.h"
#include "forms/kept_window.h"
#include "pages_fixture.h"

using namespace pages_test;

namespace {

// A JPEG of the given pixel size, carrying a resolution in dots per inch (0: none at all).
std::string jpegOf(int width, int height, int dpi)
{
    // The picture is filled with one colour and encoded as JPEG, and the bytes are returned so
    // they can serve as a simulator page body.
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), 200, 210, 220);
    if (dpi > 0) {
        image.SetOption(wxIMAGE_OPTION_RESOLUTIONUNIT, wxIMAGE_RESOLUTION_INCHES);
        image.SetOption(wxIMAGE_OPTION_RESOLUTIONX, dpi);
        image.SetOption(wxIMAGE_OPTION_RESOLUTIONY, dpi);
    }
    wxMemoryOutputStream stream;
    EXPECT_TRUE(image.SaveFile(stream, wxBITMAP_TYPE_JPEG));
    // GetSize is the number of bytes the encoder wrote, and CopyTo moves exactly that many into
    // the string.
    std::string bytes(stream.GetSize(), '\0');
    stream.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// A blank picture is encoded as PNG; the preview tests use it for a page that is expected to fail
// to show.
std::string pngOf(int width, int height)
{
    wxImage image(width, height);
    wxMemoryOutputStream stream;
    EXPECT_TRUE(image.SaveFile(stream, wxBITMAP_TYPE_PNG));
    std::string bytes(stream.GetSize(), '\0');
    stream.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// Destroy on a top-level window only schedules its deletion, and wxTopLevelWindows still lists it
// until then. Skipping windows already being deleted keeps a closed viewer from being counted.
std::vector<ImgFrame*> viewers()
{
    std::vector<ImgFrame*> found;
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* viewer = dynamic_cast<ImgFrame*>(window))
            if (!window->IsBeingDeleted())
                found.push_back(viewer);
    return found;
}

class Preview : public PagesTest
{
protected:
    // Viewers have no parent, as one test checks, so destroying the frame does not take them. They
    // are destroyed here, and flush lets the deferred deletions finish before the base fixture
    // tears down.
    void TearDown() override
    {
        for (ImgFrame* viewer : viewers())
            viewer->Destroy();
        flush();
        PagesTest::TearDown();
    }

    // The page number goes into the spinner before the click, and flush processes the queued
    // events so the viewer is shown and sized before the test reads it.
    void preview(int number)
    {
        f().m_spGetImageNo->SetValue(number);
        click(f().m_bpGet1Image);
        flush();
    }

    // This is whatever keptWindow reports for the frame under g_windowid; the tests expect null
    // once the operator has closed the viewer.
    ImgFrame* viewer() { return keptWindow(frame, g_windowid); }
};

using Delete = Preview;

}  // namespace

TEST_F(Preview, DisplaySizeFollowsTheResolution)
{
    struct Case
    {
        int width, height, dpi;
        wxSize shown;
    };
    // The expected sizes follow the scale. At 300 dpi each side is divided by three and truncated
    // (2480 → 826, 3508 → 1169), and at 200 dpi it is halved (2480 → 1240). At 150 dpi, at 72 dpi
    // and with no resolution the pixel size is shown.
    const std::vector<Case> cases = {
        {2480, 3508, 300, {826, 1169}}, {2480, 3508, 200, {1240, 1754}}, {600, 800, 150, {600, 800}},
        {600, 800, 72, {600, 800}},     {300, 400, 0, {300, 400}},
    };
    openSession();
    scan(static_cast<int>(cases.size()));
    // Page i+1 carries case i, so the preview loop below can ask for the pages by the same index.
    for (std::size_t i = 0; i < cases.size(); ++i)
        sim.setPageContent(static_cast<int>(i + 1),
                           {jpegOf(cases[i].width, cases[i].height, cases[i].dpi), std::string("image/jpeg")});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::to_string(cases[i].dpi) + " dpi");
        preview(static_cast<int>(i + 1));
        EXPECT_TRUE(modal.seen.empty());
        ASSERT_NE(viewer(), nullptr);
        // Both the window and its bitmap are checked, so the window must be sized to the scaled
        // picture and not only the bitmap scaled.
        EXPECT_EQ(viewer()->GetSize(), cases[i].shown);
        EXPECT_EQ(viewer()->m_sbmpImage->GetBitmap().GetSize(), cases[i].shown);
    }
    // Nothing is saved by a preview.
    EXPECT_TRUE(filesIn(out).empty());
    // There is exactly one GET per preview, in page order, and no other page request.
    EXPECT_EQ(pageRequests(), (std::vector<std::string> {"GET 1", "GET 2", "GET 3", "GET 4", "GET 5"}));
}

TEST_F(Preview, ViewerIsMadeOnceReusedWhereItStandsAndMadeAgainAfterItWasClosed)
{
    openSession();
    scan(3);
    sim.setPageContent(1, {jpegOf(900, 1200, 300), std::string("image/jpeg")});
    sim.setPageContent(2, {jpegOf(600, 900, 300), std::string("image/jpeg")});
    sim.setPageContent(3, {jpegOf(400, 500, 100), std::string("image/jpeg")});

    // Page 1 is 900x1200 at 300 dpi, so the new viewer is expected at 300x400.
    preview(1);
    ImgFrame* first = viewer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(viewers().size(), 1u);
    EXPECT_EQ(first->GetTitle(), "ImageViewer");
    EXPECT_EQ(first->GetParent(), nullptr);
    EXPECT_TRUE(first->HasFlag(wxSTAY_ON_TOP));
    EXPECT_FALSE(first->HasFlag(wxRESIZE_BORDER));
    EXPECT_EQ(first->GetPosition(), wxPoint(450, 300));
    EXPECT_EQ(first->GetSize(), wxSize(300, 400));

    // While it is open the same window takes the next page, resized where the operator moved it.
    first->Move(120, 80);
    // The flush lets the move settle before the next preview, which must resize the window without
    // moving it.
    flush();
    preview(2);
    EXPECT_EQ(viewer(), first);
    EXPECT_EQ(viewers().size(), 1u);
    EXPECT_EQ(first->GetPosition(), wxPoint(120, 80));
    // Page 2 is 600x900 at 300 dpi, so it is shown at 200x300 in the same window.
    EXPECT_EQ(first->GetSize(), wxSize(200, 300));
    EXPECT_EQ(first->m_sbmpImage->GetBitmap().GetSize(), wxSize(200, 300));

    // Closed by the operator: the next preview makes a new one at the start position.
    first->Close();
    flush();
    EXPECT_TRUE(viewers().empty());
    EXPECT_EQ(viewer(), nullptr);
    preview(3);
    ASSERT_NE(viewer(), nullptr);
    EXPECT_EQ(viewers().size(), 1u);
    EXPECT_EQ(viewer()->GetPosition(), wxPoint(450, 300));
    // Page 3 is 400x500 at 100 dpi and is shown at its pixel size.
    EXPECT_EQ(viewer()->GetSize(), wxSize(400, 500));
    EXPECT_TRUE(modal.seen.empty());
}

TEST_F(Preview, PagesThatCannotBeShown)
{
    openSession();
    scan(6);
    sim.setPageContent(1, {pngOf(40, 30), std::string("image/png")});
    sim.setPageContent(2, {scanner_sim::pdfPage(2), std::string("application/pdf")});
    sim.setPageContent(3, {"not a picture", std::string("image/jpeg")});
    // A 420 reply whose reason is Image Deleted is expected to show ss_image_deleted, and a
    // dropped connection gives the transport's own text.
    sim.addFault("GET", "/api/session/image/4", Fault::reply(420, "Image Deleted"));
    sim.addFault("GET", "/api/session/image/5", Fault::closeWithoutReply());

    struct Case
    {
        int page;
        wxString message;
    };
    const std::vector<Case> cases = {
        {1, ss_failed_load_image},  // a PNG is read as XPM
        {2, ss_pdf_file},          {3, ss_failed_load_image},
        {4, ss_image_deleted},     {5, "Server returned nothing (no headers, no data)"},
    };
    for (const auto& c : cases) {
        // The boxes are cleared per case, so each failing preview must show exactly one box.
        modal.clear();
        preview(c.page);
        ASSERT_EQ(modal.seen.size(), 1u) << c.page;
        EXPECT_EQ(modal.seen[0].message, c.message) << c.page;
        EXPECT_EQ(modal.seen[0].caption, ss_error) << c.page;
        EXPECT_EQ(modal.seen[0].style, kErrorBox) << c.page;
        EXPECT_TRUE(viewers().empty()) << c.page;
    }
    // These pin the English wording of the two strings the boxes above carry.
    EXPECT_EQ(ss_pdf_file, "PDF file cannot be display");
    EXPECT_EQ(ss_failed_load_image, "Failed to load the image");
}

TEST_F(Preview, WithoutContentTypeTheToolkitTellsTheTypeAndRedirectsAreFollowed)
{
    openSession();
    scan(3);
    // std::nullopt sends the page with no Content-Type. 600x300 at 300 dpi gives 200x100 only if
    // the JPEG was recognised from its bytes.
    sim.setPageContent(1, {jpegOf(600, 300, 300), std::nullopt});
    sim.setPageContent(3, {jpegOf(800, 400, 200), std::string("image/jpeg")});
    preview(1);
    ASSERT_NE(viewer(), nullptr);
    EXPECT_EQ(viewer()->GetSize(), wxSize(200, 100));

    // The redirect sends the GET for page 2 on to page 3, which is 800x400 at 200 dpi and so shown
    // at 400x200. The page requests therefore include GET 3.
    sim.addFault("GET", "/api/session/image/2", Fault::redirect("/api/session/image/3?SessionId=" + sim.sessionId()));
    preview(2);
    EXPECT_EQ(viewer()->GetSize(), wxSize(400, 200));
    EXPECT_TRUE(modal.seen.empty());
    EXPECT_EQ(pageRequests(), (std::vector<std::string> {"GET 1", "GET 2", "GET 3"}));
}

TEST_F(Preview, NothingIsFetchedPastTheScannedCountOrWithoutAPattern)
{
    openSession();
    scan(3);
    // Page 5 lies past the 3 pages scanned, so no page request and no box are expected.
    preview(5);
    EXPECT_TRUE(modal.seen.empty());
    EXPECT_TRUE(pageRequests().empty());
    EXPECT_FALSE(sim.requests().empty()) << "the status is read first";

    // This clears the file name pattern; the next preview is refused with a box before anything is
    // fetched.
    click(f().m_bpDelAllFormat);
    preview(2);
    EXPECT_EQ(modal.messages(), std::vector<wxString> {ss_empty_filename_format});
    EXPECT_TRUE(pageRequests().empty());
    EXPECT_TRUE(viewers().empty());
}

TEST_F(Delete, DeleteOneReportsEitherWayAndIsSentPastTheCount)
{
    openSession();
    scan(3);
    // The fault is Persistent, so every language in the loop meets the same refusal.
    sim.addFault("DELETE", "/api/session/image/3", Fault::reply(500, "busy"), FaultMode::Persistent);
    const char* const refusedCaption = "Error";
    for (int language : {0, 1, 2}) {
        SCOPED_TRACE(language);
        choose(f().m_ChLang, language);
        modal.clear();
        f().m_spDeleteImageNo->SetValue(3);
        click(f().m_bpDelete1Image);
        ASSERT_EQ(modal.seen.size(), 1u);
        EXPECT_EQ(modal.seen[0].message, ss_unable_to_delete_image + "3");
        // The caption stays the literal "Error" in every language, while the message follows the
        // language strings.
        EXPECT_EQ(modal.seen[0].caption, refusedCaption);
        EXPECT_EQ(modal.seen[0].style, kErrorBox);
    }
    // Language 0 comes back before the English text of the combined message is checked.
    choose(f().m_ChLang, 0);
    EXPECT_EQ(ss_unable_to_delete_image + "3", "Unable to Delete the image3");
    sim.clearFaults();

    // Accepted: the fixed caption "Information".
    modal.clear();
    sim.clearRequests();
    f().m_spDeleteImageNo->SetValue(2);
    click(f().m_bpDelete1Image);
    EXPECT_EQ(modal.messages(), std::vector<wxString> {ss_image_deleted});
    EXPECT_EQ(modal.seen[0].caption, "Information");
    EXPECT_EQ(modal.seen[0].style, kInfoBox);
    // The accepted delete must really remove page 2 from the simulator.
    EXPECT_FALSE(sim.hasPage(2));

    // Past the scanned count it is still sent; the scanner refuses it.
    modal.clear();
    sim.clearRequests();
    f().m_spDeleteImageNo->SetValue(5);
    click(f().m_bpDelete1Image);
    // Page 5 lies past the 3 pages scanned, yet the DELETE goes out and the simulator, having no
    // such page, refuses it.
    EXPECT_EQ(pageRequests(), std::vector<std::string> {"DELETE 5"});
    EXPECT_EQ(modal.messages(), std::vector<wxString> {"Unable to Delete the image5"});
}

TEST_F(Delete, DeleteAllOnlyOnAFinishedBatchAndGetAllThenOnlyReportsIt)
{
    openSession();
    // Still scanning with pages in: nothing is sent or shown.
    sim.setPages(4);
    sim.setScanDuration(60000);
    click(f().m_bpStartScan);
    modal.clear();
    // The scan is advanced halfway, so pages are in but the batch has not finished.
    sim.advanceScan(30000);
    sim.clearRequests();
    click(f().m_bpDeleteallImage);
    // gtest builds the streamed message only when the expectation fails, so front() is read only
    // when a box was actually seen.
    EXPECT_TRUE(modal.seen.empty()) << modal.seen.front().message;
    EXPECT_TRUE(pageRequests().empty());
    // A positive count shows the refusal came from the unfinished batch and not from an empty one.
    ASSERT_GT(g_imagescanned, 0);

    sim.finishScan();
    sim.clearRequests();
    click(f().m_bpDeleteallImage);
    // A finished batch of 4 pages is deleted one page at a time, in order.
    EXPECT_EQ(pageRequests(), (std::vector<std::string> {"DELETE 1", "DELETE 2", "DELETE 3", "DELETE 4"}));
    EXPECT_EQ(modal.messages(), std::vector<wxString> {ss_image_deleted});
    EXPECT_EQ(modal.seen[0].caption, "Information");
    EXPECT_EQ(sim.storedPageCount(), 0);
    EXPECT_TRUE(b_allimagedelete);

    // Get All now only says so, until the next Start Scan.
    modal.clear();
    sim.clearRequests();
    getAll();
    EXPECT_EQ(modal.messages(), std::vector<wxString> {ss_image_deleted});
    // Here the caption comes from ss_information, whereas Delete All's own box above used the
    // literal "Information".
    EXPECT_EQ(modal.seen[0].caption, ss_information);
    EXPECT_TRUE(pageRequests().empty());
    EXPECT_TRUE(b_scanned);
    EXPECT_TRUE(filesIn(out).empty());
}

TEST_F(Delete, NoImageScannedWhileTheBatchHasNone)
{
    openSession();
    sim.setPages(4);
    sim.setScanDuration(60000);
    // With no advance, no page has been counted yet, which gives the warning instead of the silent
    // refusal above.
    click(f().m_bpStartScan);
    modal.clear();
    sim.clearRequests();
    click(f().m_bpDeleteallImage);
    EXPECT_EQ(modal.messages(), std::vector<wxString> {ss_no_image_scanned});
    EXPECT_EQ(modal.seen[0].caption, ss_exclamation);
    EXPECT_EQ(modal.seen[0].style, kWarningBox);
    EXPECT_TRUE(pageRequests().empty());
    EXPECT_FALSE(b_allimagedelete);
}

TEST_F(Delete, DeleteAllReadsTheCountAgainBeforeEveryPage)
{
    openSession();
    scan(2);
    // The box about page 1 lets the poll run, and the scanner now counts a third page.
    sim.addFault("DELETE", "/api/session/image/1", Fault::closeWithoutReply());
    modal.onNext([this](wxDialog*) {
        // The handler installs a status reply that counts 3 pages and ticks the status timer, so
        // the poll reads the new count before the loop moves on to page 2.
        sim.addFault("GET", "/api/session",
                     Fault::okBody(R"({"Status":{"State":"Done Scanning","NumImagesScanned":3,"NumImagesStored":3,)"
                                   R"("PercentAvailable":90,"PaperDetected":"0","LastError":"None"}})"));
        tickStatusTimer();
        return wxID_OK;
    });
    click(f().m_bpDeleteallImage);
    // Delete All read the count again after page 1 and so went on to a third page the original
    // scan never had.
    EXPECT_EQ(pageRequests(), (std::vector<std::string> {"DELETE 1", "DELETE 2", "DELETE 3"}));
    // Page 1 is still on the scanner, and the last box says so, and that the third page the scanner
    // counted was never there.
    EXPECT_EQ(modal.messages(),
              (std::vector<wxString> {"Server returned nothing (no headers, no data)",
                                      "Unable to Delete the image1\n" + notFound(1)}));
    // The count ends one past the last page a DELETE was sent for, as the INT_MAX test below also
    // expects (3 after pages 1 and 2).
    EXPECT_EQ(g_lastimagecount, 4);
    // The flag stays false because page 1 was never deleted.
    EXPECT_FALSE(b_allimagedelete);
}

// Refused deletes leave their pages on the scanner: Delete All names them, and Get All still fetches them.
TEST_F(Delete, RefusedDeletesAreNamedAndGetAllStillFetchesThosePages)
{
    struct Case
    {
        int pages;
        std::vector<int> refused;
        wxString message;
    };
    // Adjacent refused pages are joined with a dash (2-5), and separate ones with a comma and
    // space (1, 3).
    const std::vector<Case> cases = {
        {2, {1, 2}, "Unable to Delete the image1, 2"},
        {5, {2, 3, 4, 5}, "Unable to Delete the image2-5"},
        {4, {1, 3}, "Unable to Delete the image1, 3"},
    };
    openSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.ToStdString());
        // Each case scans again in the same session, so the pages of the previous case are
        // replaced.
        scan(c.pages);
        for (int page : c.refused)
            sim.addFault("DELETE", "/api/session/image/" + std::to_string(page), Fault::reply(500, "busy"),
                         FaultMode::Persistent);
        click(f().m_bpDeleteallImage);
        ASSERT_EQ(modal.seen.size(), 1u);
        EXPECT_EQ(modal.seen[0].message, c.message);
        EXPECT_EQ(modal.seen[0].caption, "Error");
        EXPECT_EQ(modal.seen[0].style, kErrorBox);
        EXPECT_FALSE(b_allimagedelete);
        // Only the refused pages are left on the scanner.
        EXPECT_EQ(sim.storedPageCount(), static_cast<int>(c.refused.size()));
        // The faults are cleared before Get All, so its requests run without the persistent DELETE
        // refusals of this case.
        sim.clearFaults();

        // Each page still there is saved, the deleted ones cost no box, and the batch ends with the last
        // page stored.
        for (const auto& file : filesIn(out))
            fs::remove(out / file);
        modal.clear();
        sim.clearRequests();
        getAll();
        // Each refused list is ascending, so back() is the highest page left. Get All asks for
        // every page up to it: for case 3 that is GET 1 to GET 3, with only pages 1 and 3 saved.
        const int lastStored = c.refused.back();
        std::vector<std::string> gets;
        for (int page = 1; page <= lastStored; ++page)
            gets.push_back("GET " + std::to_string(page));
        EXPECT_EQ(pageRequests(), gets);
        EXPECT_EQ(filesIn(out).size(), c.refused.size());
        // The saved files are matched in order to the refused pages. The bound on both sizes keeps
        // the index in range if the count check above already failed.
        for (std::size_t i = 0; i < c.refused.size() && i < filesIn(out).size(); ++i)
            EXPECT_TRUE(readFile(out / filesIn(out)[i]) == sim.pageBody(c.refused[i]));
        EXPECT_EQ(modal.messages(), std::vector<wxString> {ss_finished_getting_image});
    }
}

// Many refused deletes: the box tells them as ranges.
TEST_F(Delete, ManyRefusedDeletesAreToldAsRanges)
{
    openSession();
    scan(40);
    // Only pages 4 and 20 are accepted, which splits the refused pages into three runs.
    for (int page = 1; page <= 40; ++page)
        if (page != 4 && page != 20)
            sim.addFault("DELETE", "/api/session/image/" + std::to_string(page), Fault::reply(503, "busy"),
                         FaultMode::Persistent);
    click(f().m_bpDeleteallImage);
    EXPECT_EQ(pageRequests().size(), 40u);
    // The box joins them as 1-3, 5-19 and 21-40.
    EXPECT_EQ(modal.messages(), std::vector<wxString> {"Unable to Delete the image1-3, 5-19, 21-40"});
    EXPECT_FALSE(b_allimagedelete);
}

// A scanned count of INT_MAX with two pages stored: two deletes, and then the batch is over.
TEST_F(Delete, DeleteAllEndsOnceTheStoredPagesAreDeleted)
{
    openSession();
    scan(2);
    // The status keeps reporting 2147483647 pages scanned but only 2 stored, on every poll.
    sim.addFault("GET", "/api/session",
                 Fault::okBody(R"({"Status":{"State":"Done Scanning","NumImagesScanned":2147483647,)"
                               R"("NumImagesStored":2,"PercentAvailable":90,"PaperDetected":"0","LastError":"None"}})"),
                 FaultMode::Persistent);
    // Should the batch go past the stored pages, the box about page 3 ends it, so the test reports
    // instead of running for 2^31 requests.
    sim.addFault("DELETE", "/api/session/image/3", Fault::closeWithoutReply(), FaultMode::Persistent);
    // onNext handles whichever box comes first; in a passing run that is the final
    // ss_image_deleted box, after the deletes are done.
    modal.onNext([](wxDialog*) {
        g_imagescanned = 0;
        return wxID_OK;
    });
    click(f().m_bpDeleteallImage);
    EXPECT_EQ(pageRequests(), (std::vector<std::string> {"DELETE 1", "DELETE 2"}));
    EXPECT_EQ(modal.messages(), std::vector<wxString> {ss_image_deleted});
    EXPECT_TRUE(b_allimagedelete);
    EXPECT_EQ(sim.storedPageCount(), 0);
    // This is one past page 2, the last page a DELETE was sent for.
    EXPECT_EQ(g_lastimagecount, 3);
}
