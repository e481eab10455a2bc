// The page loop of Get All and Delete All against scanners that tell their counts in every way, and the
// list of pages a batch could not do.
#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/page_batch.h"

namespace {

// A scanner as the batch sees it: the outcome of each page number (Done when not listed), the counts
// the poll reads at the start, what the poll reads after a given page (as when that page's box let the
// poll run), and the outcome of the pages not listed.
struct Scanner
{
    int scanned = 0;
    int stored = 0;
    std::map<int, PageOutcome> outcomes;
    std::map<int, int> storedReadAfter;
    PageOutcome otherwise = PageOutcome::Done;
};

// The page numbers the batch asks for, stopping past 100000 so a batch that would not end fails quickly;
// the batch itself is left in `ended` when given.
std::vector<int> run(PageBatch::Work work, Scanner scanner, BatchLimits limits = BatchLimits {},
                     PageBatch* ended = nullptr)
{
    PageBatch batch(work, limits);
    std::vector<int> asked;
    while (batch.pageLeft(scanner.scanned, scanner.stored) && asked.size() <= 100000) {
        const int page = batch.page();
        asked.push_back(page);
        const auto outcome = scanner.outcomes.find(page);
        batch.record(outcome == scanner.outcomes.end() ? scanner.otherwise : outcome->second);
        if (auto read = scanner.storedReadAfter.find(page); read != scanner.storedReadAfter.end())
            scanner.stored = read->second;
    }
    if (ended)
        *ended = batch;
    return asked;
}

std::vector<int> numbers(int from, int to)
{
    std::vector<int> out;
    for (int n = from; n <= to; ++n)
        out.push_back(n);
    return out;
}

std::map<int, PageOutcome> same(const std::vector<int>& pages, PageOutcome outcome)
{
    std::map<int, PageOutcome> out;
    for (int page : pages)
        out[page] = outcome;
    return out;
}

}  // namespace

TEST(PageOutcome, FromTheReplyStatus)
{
    EXPECT_EQ(pageOutcome(200), PageOutcome::Done);
    for (long absent : {404L, 420L})
        EXPECT_EQ(pageOutcome(absent), PageOutcome::Absent) << absent;
    for (long missed : {0L, 201L, 204L, 302L, 400L, 423L, 500L, 503L})
        EXPECT_EQ(pageOutcome(missed), PageOutcome::Missed) << missed;
}

TEST(PageBatch, FetchEndsOnceItHasMetTheStoredPages)
{
    struct Case
    {
        const char* name;
        Scanner scanner;
        std::vector<int> asked;
    };
    const Case cases[] = {
        {"as many stored as scanned", {3, 3, {}, {}}, {1, 2, 3}},
        {"a count with nothing behind it", {INT_MAX, 2, {}, {}}, {1, 2}},
        {"behind a long run of deleted pages",
         {INT_MAX, 2, same(numbers(1, 999), PageOutcome::Absent), {}},
         numbers(1, 1001)},
        {"deleted pages answered 404 and 420",
         {INT_MAX, 2, {{1, PageOutcome::Absent}, {2, PageOutcome::Absent}, {4, PageOutcome::Absent}}, {}},
         {1, 2, 3, 4, 5}},
        // A page that is there but did not come counts as met: the pages behind it are still looked for,
        // and no further.
        {"a refused page", {INT_MAX, 2, {{1, PageOutcome::Missed}}, {}}, {1, 2}},
        {"every page refused", {INT_MAX, 3, same(numbers(1, 3), PageOutcome::Missed), {}}, {1, 2, 3}},
        {"more stored than scanned", {3, 7, {}, {}}, {1, 2, 3}},
        {"nothing stored", {5, 0, {}, {}}, {}},
        {"nothing scanned", {0, 4, {}, {}}, {}},
        {"negative counts", {-5, -1, {}, {}}, {}},
        // A stored count that cannot be true leaves the scanned count and the limits to end the batch.
        {"a stored count below 0", {3, kUnknownCount, {}, {}}, {1, 2, 3}},
        {"a stored count below 0 and deleted pages",
         {5, kUnknownCount, same({2, 4}, PageOutcome::Absent), {}},
         numbers(1, 5)},
        {"the poll finds a page more", {2, 2, {}, {{1, 3}}}, {1, 2}},
        {"the poll finds a page more and counts it", {INT_MAX, 2, {}, {{1, 3}}}, {1, 2, 3}},
        // Fetching takes no page off the scanner: the pages it was told of are still looked for.
        {"the poll finds a page fewer", {INT_MAX, 3, {}, {{1, 1}}}, {1, 2, 3}},
        {"the count drops to 0 during the batch", {6, 6, {}, {{2, 0}}}, numbers(1, 6)},
        {"the count becomes unknown during the batch", {INT_MAX, 3, {}, {{1, kUnknownCount}}}, {1, 2, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(PageBatch::Work::Fetch, c.scanner), c.asked) << c.name;
}

TEST(PageBatch, DeleteCountsThePagesItTookOffTheScanner)
{
    struct Case
    {
        const char* name;
        Scanner scanner;
        std::vector<int> asked;
    };
    const Case cases[] = {
        {"no poll during the batch", {INT_MAX, 3, {}, {}}, {1, 2, 3}},
        // The poll sees the deletes done so far: one stored after two of three are deleted.
        {"the poll sees the deletes", {INT_MAX, 3, {}, {{2, 1}}}, {1, 2, 3}},
        {"the poll after every page", {INT_MAX, 3, {}, {{1, 2}, {2, 1}, {3, 0}}}, {1, 2, 3}},
        {"refused deletes stay stored", {INT_MAX, 3, {{1, PageOutcome::Missed}}, {{1, 3}, {2, 2}}}, {1, 2, 3}},
        {"behind deleted pages", {INT_MAX, 2, same(numbers(1, 50), PageOutcome::Absent), {{51, 1}}}, numbers(1, 52)},
        {"nothing stored", {4, 0, {}, {}}, {}},
        // A count that falls faster than the deletes explain does not end the batch.
        {"the count drops to 0 during the batch", {6, 6, {}, {{2, 0}}}, numbers(1, 6)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(PageBatch::Work::Delete, c.scanner), c.asked) << c.name;
}

// However high the counts, a batch ends: after a run of absent numbers as long as the limit, or at the
// ceiling; it then tells that the counts were not borne out, and always how many pages it was told of
// and did not meet.
TEST(PageBatch, EndsWhereThePagesDoNotBearTheCountsOut)
{
    const BatchLimits small {5, 20};
    struct Case
    {
        const char* name;
        Scanner scanner;
        BatchLimits limits;
        std::vector<int> asked;
        PageBatch::End end;
        long long found;
        long long unmet;
    };
    const auto absent = PageOutcome::Absent;
    const auto missed = PageOutcome::Missed;
    const Case cases[] = {
        {"every number absent", {INT_MAX, 2, {}, {}, absent}, small, numbers(1, 5), PageBatch::End::NotBorneOut, 0, 2},
        {"absent after the pages",
         {INT_MAX, 9, {}, {}, absent},
         small,
         numbers(1, 5),
         PageBatch::End::NotBorneOut,
         0,
         9},
        {"a page breaks the run",
         {INT_MAX, 9, {{5, PageOutcome::Done}}, {}, absent},
         small,
         numbers(1, 10),
         PageBatch::End::NotBorneOut,
         1,
         8},
        {"a missed page breaks the run",
         {INT_MAX, 9, {{4, missed}}, {}, absent},
         small,
         numbers(1, 9),
         PageBatch::End::NotBorneOut,
         1,
         8},
        {"a run one short of the limit",
         {INT_MAX, 1, same(numbers(1, 4), absent), {}},
         small,
         numbers(1, 5),
         PageBatch::End::Finished,
         1,
         0},
        {"unknown stored, every number absent",
         {INT_MAX, kUnknownCount, {}, {}, absent},
         small,
         numbers(1, 5),
         PageBatch::End::NotBorneOut,
         0,
         0},
        {"every number there",
         {INT_MAX, INT_MAX, {}, {}},
         small,
         numbers(1, 20),
         PageBatch::End::NotBorneOut,
         20,
         INT_MAX - 20LL},
        {"every number refused",
         {INT_MAX, INT_MAX, {}, {}, missed},
         small,
         numbers(1, 20),
         PageBatch::End::NotBorneOut,
         20,
         INT_MAX - 20LL},
        {"unknown stored, every number there",
         {INT_MAX, kUnknownCount, {}, {}},
         small,
         numbers(1, 20),
         PageBatch::End::NotBorneOut,
         20,
         0},
        {"up to the ceiling", {20, 20, {}, {}}, small, numbers(1, 20), PageBatch::End::Finished, 20, 0},
        {"fewer found than stored", {3, 2, {}, {}, absent}, small, {1, 2, 3}, PageBatch::End::Finished, 0, 2},
        {"the count drops to 0",
         {6, 6, same({3, 4, 5, 6}, absent), {{2, 0}}},
         small,
         numbers(1, 6),
         PageBatch::End::Finished,
         2,
         4},
        // The limits every batch takes.
        {"the default run of absent numbers",
         {INT_MAX, 2, {}, {}, absent},
         batchLimits(),
         numbers(1, 1000),
         PageBatch::End::NotBorneOut,
         0,
         2},
        {"the default ceiling",
         {INT_MAX, INT_MAX, {}, {}},
         batchLimits(),
         numbers(1, 10000),
         PageBatch::End::NotBorneOut,
         10000,
         INT_MAX - 10000LL},
    };
    for (const auto work : {PageBatch::Work::Fetch, PageBatch::Work::Delete}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            PageBatch batch(work);
            EXPECT_EQ(run(work, c.scanner, c.limits, &batch), c.asked);
            EXPECT_EQ(batch.end(), c.end);
            EXPECT_EQ(batch.found(), c.found);
            EXPECT_EQ(batch.unmet(), c.unmet);
            EXPECT_EQ(batch.lastAsked(), c.asked.empty() ? 0 : c.asked.back());
            EXPECT_FALSE(batch.pageLeft(c.scanner.scanned, c.scanner.stored));
        }
    }
}

TEST(PageList, TellsNumbersAndRanges)
{
    struct Case
    {
        std::vector<int> pages;
        std::string text;
    };
    std::vector<int> odd;
    for (int n = 1; n <= 49; n += 2)
        odd.push_back(n);
    std::vector<int> tenRanges;
    for (int n = 1; n <= 10; ++n)
        tenRanges.push_back(n * 10);
    const Case cases[] = {
        {{}, ""},
        {{3}, "3"},
        {{2, 3}, "2, 3"},
        {{1, 2, 3}, "1-3"},
        {{1, 2, 3, 5, 7, 8, 10, 11, 12, 13}, "1-3, 5, 7, 8, 10-13"},
        {numbers(1, 100000), "1-100000"},
        {{INT_MAX - 1, INT_MAX}, "2147483646, 2147483647"},
        {tenRanges, "10, 20, 30, 40, 50, 60, 70, 80, 90, 100"},
        // Past ten ranges: the first nine, then the last one.
        {odd, "1, 3, 5, 7, 9, 11, 13, 15, 17, ..., 49"},
        {[] {
             std::vector<int> v = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21};
             for (int n = 30; n <= 40; ++n)
                 v.push_back(n);
             return v;
         }(),
         "1, 3, 5, 7, 9, 11, 13, 15, 17, ..., 30-40"},
    };
    for (const Case& c : cases) {
        PageList list;
        for (int page : c.pages)
            list.add(page);
        EXPECT_EQ(list.text(), c.text);
        EXPECT_EQ(list.empty(), c.pages.empty());
    }
}
