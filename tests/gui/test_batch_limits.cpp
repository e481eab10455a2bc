// Window tests: Get All and Delete All against a scanner whose counts lie. Every batch ends, within its
// limits, with one box that tells what the scanner claimed and what was found; "deleted" is said only
// when the stored pages were deleted, and a stored count that cannot be true is unknown, not 0.
#include <climits>
#include <string>
#include <vector>

#include "pages_fixture.h"
#include "scanner/page_batch.h"

using namespace pages_test;

namespace {

const std::string kEveryPage = "/api/session/image/*";

// The status reply of a finished batch with these counts, as JSON texts.
std::string statusReply(const std::string& scanned, const std::string& stored)
{
    return R"({"Status":{"State":"Done Scanning","NumImagesScanned":)" + scanned + R"(,"NumImagesStored":)" + stored +
        R"(,"PercentAvailable":90,"PaperDetected":"0","LastError":"None"}})";
}

class Batch : public PagesTest
{
protected:
    void SetUp() override
    {
        PagesTest::SetUp();
        saved_ = batchLimits();
        // Short limits keep the lying scanners to a few dozen requests.
        batchLimits() = BatchLimits {kAbsentRun, kCeiling};
    }
    void TearDown() override
    {
        batchLimits() = saved_;
        PagesTest::TearDown();
    }

    // From now on every poll reads these counts.
    void claim(const std::string& scanned, const std::string& stored)
    {
        sim.addFault("GET", "/api/session", Fault::okBody(statusReply(scanned, stored)), FaultMode::Persistent);
    }

    void deleteAll() { click(f().m_bpDeleteallImage); }

    static std::vector<std::string> requests(const std::string& method, int from, int to)
    {
        std::vector<std::string> lines;
        for (int page = from; page <= to; ++page)
            lines.push_back(method + " " + std::to_string(page));
        return lines;
    }

    static constexpr int kAbsentRun = 40;
    static constexpr int kCeiling = 60;

private:
    BatchLimits saved_;
};

}  // namespace

// A count with nothing behind it: every number answered 404 or 420 ends the batch after the run of
// absent numbers, with one box that gives the counts as sent and what was found, never a box a number.
TEST_F(Batch, ACountWithNothingBehindItEndsWithOneBox)
{
    openSession();
    scan(2);
    claim("2147483647", "2");
    const std::string told = "The scanner reports 2147483647 pages scanned and 2 stored, but 0 were found up to page " +
        std::to_string(kAbsentRun) + "; the batch stops there.";
    for (const int status : {404, 420}) {
        SCOPED_TRACE(status);
        sim.addFault("GET", kEveryPage, Fault::reply(status, "none"), FaultMode::Persistent);
        sim.addFault("DELETE", kEveryPage, Fault::reply(status, "none"), FaultMode::Persistent);
        modal.clear();
        sim.clearRequests();
        getAll();
        EXPECT_EQ(pageRequests(), requests("GET", 1, kAbsentRun));
        ASSERT_EQ(modal.seen.size(), 1u);
        EXPECT_EQ(modal.seen[0].message, told);
        EXPECT_EQ(modal.seen[0].caption, ss_exclamation);
        EXPECT_EQ(modal.seen[0].style, kWarningBox);
        EXPECT_TRUE(filesIn(out).empty());
        EXPECT_FALSE(b_scanned);
        EXPECT_EQ(g_lastimagecount, kAbsentRun + 1);

        modal.clear();
        sim.clearRequests();
        deleteAll();
        EXPECT_EQ(pageRequests(), requests("DELETE", 1, kAbsentRun));
        EXPECT_EQ(modal.messages(), std::vector<wxString> {told});
        EXPECT_EQ(modal.seen[0].caption, "Error");
        EXPECT_FALSE(b_allimagedelete);
        EXPECT_EQ(sim.storedPageCount(), 2);
        sim.clearFaults();
        claim("2147483647", "2");
    }
}

// Pages found before the run of absent numbers are saved, and the box counts them.
TEST_F(Batch, PagesFoundBeforeTheRunAreSavedAndCounted)
{
    openSession();
    scan(3);
    claim("2147483647", "5");
    getAll();
    EXPECT_EQ(pageRequests(), requests("GET", 1, 3 + kAbsentRun));
    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_001.jpeg", "Image_002.jpeg", "Image_003.jpeg"}));
    expectMessages({"The scanner reports 2147483647 pages scanned and 5 stored, but 3 were found up to page " +
                    std::to_string(3 + kAbsentRun) + "; the batch stops there."});
}

// Every number there, as far as the scanner says: the batch asks for no page number past the ceiling.
TEST_F(Batch, NoPageNumberPastTheCeiling)
{
    openSession();
    scan(1);
    claim("2147483647", "2147483647");
    sim.addFault("GET", kEveryPage, Fault::reply(200, "page", "image/jpeg"), FaultMode::Persistent);
    sim.addFault("DELETE", kEveryPage, Fault::reply(200, ""), FaultMode::Persistent);
    const std::string told = "The scanner reports 2147483647 pages scanned and 2147483647 stored, but " +
        std::to_string(kCeiling) + " were found up to page " + std::to_string(kCeiling) + "; the batch stops there.";

    getAll();
    EXPECT_EQ(pageRequests(), requests("GET", 1, kCeiling));
    EXPECT_EQ(filesIn(out).size(), static_cast<std::size_t>(kCeiling));
    expectMessages({told});

    modal.clear();
    sim.clearRequests();
    deleteAll();
    EXPECT_EQ(pageRequests(), requests("DELETE", 1, kCeiling));
    expectMessages({told});
    EXPECT_FALSE(b_allimagedelete);
}

// The limit every batch takes: a thousand absent numbers in a row.
TEST_F(Batch, TheDefaultRunOfAbsentNumbers)
{
    batchLimits() = BatchLimits {};
    openSession();
    scan(2);
    claim("2147483647", "2");
    sim.addFault("DELETE", kEveryPage, Fault::reply(404, "none"), FaultMode::Persistent);
    deleteAll();
    EXPECT_EQ(pageRequests().size(), 1000u);
    EXPECT_EQ(pageRequests().back(), "DELETE 1000");
    ASSERT_EQ(modal.seen.size(), 1u);
    EXPECT_EQ(modal.seen[0].message,
              "The scanner reports 2147483647 pages scanned and 2 stored, but 0 were found "
              "up to page 1000; the batch stops there.");
}

// Three scanned, two stored, and every delete answered 404: nothing is said to be deleted, the box names
// what is left, and Get All still fetches the two pages.
TEST_F(Batch, DeletedIsSaidOnlyWhenTheStoredPagesWereDeleted)
{
    openSession();
    scan(3);
    f().m_spDeleteImageNo->SetValue(3);
    click(f().m_bpDelete1Image);
    ASSERT_EQ(sim.storedPageCount(), 2);
    modal.clear();
    sim.clearRequests();
    sim.addFault("DELETE", kEveryPage, Fault::reply(404, "Not Found"), FaultMode::Persistent);

    deleteAll();
    EXPECT_EQ(pageRequests(), requests("DELETE", 1, 3));
    ASSERT_EQ(modal.seen.size(), 1u);
    EXPECT_EQ(modal.seen[0].message, "2 of the pages the scanner reports as stored were not found.");
    EXPECT_EQ(modal.seen[0].caption, "Error");
    EXPECT_EQ(modal.seen[0].style, kErrorBox);
    EXPECT_FALSE(b_allimagedelete);

    sim.clearFaults();
    modal.clear();
    sim.clearRequests();
    getAll();
    EXPECT_EQ(pageRequests(), requests("GET", 1, 2));
    EXPECT_EQ(filesIn(out), (std::vector<std::string> {"Image_001.jpeg", "Image_002.jpeg"}));
    expectMessages({ss_finished_getting_image});
}

// A stored count below 0 cannot be true: it is unknown, and the scanned count bounds the batch.
TEST_F(Batch, AStoredCountBelowZeroIsUnknownNotZero)
{
    openSession();
    scan(3);
    claim("3", "-5");
    getAll();
    EXPECT_EQ(pageRequests(), requests("GET", 1, 3));
    EXPECT_EQ(filesIn(out).size(), 3u);
    expectMessages({ss_finished_getting_image});

    modal.clear();
    sim.clearRequests();
    deleteAll();
    EXPECT_EQ(pageRequests(), requests("DELETE", 1, 3));
    EXPECT_EQ(sim.storedPageCount(), 0);
    expectMessages({ss_image_deleted});
    EXPECT_TRUE(b_allimagedelete);
}

// A stored count that drops to 0 while a box is open does not end the batch as if all were done: the
// pages it was told of are still asked for, and those the scanner does not give are told of at the end.
TEST_F(Batch, ACountThatDropsWhileABoxIsOpenDoesNotEndTheBatch)
{
    struct Case
    {
        const char* name;
        int served;  // pages the scanner really gives
        wxString last;
    };
    const Case cases[] = {
        {"the pages are there", 6, ss_finished_getting_image},
        {"the pages are not there", 2,
         ss_finished_getting_image + "\n4 of the pages the scanner reports as stored were not found."},
    };
    openSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scan(c.served);
        claim("6", "6");
        for (const auto& file : filesIn(out))
            fs::remove(out / file);
        f().m_mtxtsqno->ChangeValue("001");
        sim.addFault("GET", "/api/session/image/2", Fault::reply(423, "Locked"));
        modal.onNext([this](wxDialog*) {
            sim.clearFaults();
            claim("6", "0");
            tickStatusTimer();
            return wxID_OK;
        });
        getAll();
        EXPECT_EQ(g_imagesstored, 0);
        EXPECT_EQ(pageRequests(), requests("GET", 1, 6));
        EXPECT_EQ(filesIn(out).size(), static_cast<std::size_t>(c.served - 1));
        expectMessages({ss_locked, c.last});
        sim.clearFaults();
        b_scanned = true;
    }
}
