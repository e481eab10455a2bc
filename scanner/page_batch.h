// The page loop of a batch over the scanner's pages (Get All, Delete All) on plain values: which page
// comes next, when the batch is over and why, and the list of pages a batch could not do.
#pragma once

#include <string>
#include <utility>
#include <vector>

// What one page request of a batch came to.
enum class PageOutcome
{
    Done,    // fetched (a 200 reply) or deleted: the batch has the page
    Absent,  // no page of that number is stored: 404, or 420 for a deleted one
    Missed,  // the page may well be stored but was not fetched or deleted: refused, or no reply at all
};

// The outcome of a page request from its reply status; 0 stands for no reply.
PageOutcome pageOutcome(long status);

// A stored count that cannot be true (below 0, not a number) is unknown.
constexpr int kUnknownCount = -1;

// How far a batch goes whatever the scanner's counts say. A scanner keeps a session's pages in its own
// memory until they are fetched, so even a production scanner holds a few thousand at most: a batch asks
// for no page number above the ceiling, and a run of absent numbers as long as the limit means the
// counts are not borne out by the pages.
struct BatchLimits
{
    int absentRun = 1000;
    int pageCeiling = 10000;
};

// The limits every batch takes (tests make them smaller).
BatchLimits& batchLimits();

// The page numbers run from 1 to the scanned count, but a batch is over once it has met as many pages
// as the scanner says it stores: numbers of deleted pages are absent and do not count. A batch also ends
// after a run of absent numbers as long as the limit, or past the ceiling: the counts are then not borne
// out, and the batch says so. Both counts are given again before every page, as the poll read them last;
// a stored count that falls without the batch's deletes explaining it does not end the batch, whose
// pages to meet are the most it was ever told of.
class PageBatch
{
public:
    // Fetching leaves each page on the scanner; deleting takes it off, so the stored count falls as the
    // batch goes on.
    enum class Work
    {
        Fetch,
        Delete
    };
    enum class End
    {
        Running,
        Finished,     // every number up to the scanned count asked for, or every page told of met
        NotBorneOut,  // stopped by the run of absent numbers or by the ceiling
    };
    explicit PageBatch(Work work, BatchLimits limits = batchLimits()) : work_(work), limits_(limits) {}

    // True while a page is left; page() is its number. `stored` may be kUnknownCount.
    bool pageLeft(int scanned, int stored);
    int page() const { return page_; }
    // What became of page(); the batch moves on to the next number.
    void record(PageOutcome outcome);

    End end() const { return end_; }
    // Pages met that are or were stored (done or missed), and those of them done.
    long long found() const { return met_; }
    long long done() const { return done_; }
    // Pages the scanner told of that the batch neither did nor met as missed; 0 while the stored count
    // was never known.
    long long unmet() const { return toMeet_ > met_ ? toMeet_ - met_ : 0; }
    // The highest page number asked for; 0 before the first.
    int lastAsked() const { return lastAsked_; }

private:
    Work work_;
    BatchLimits limits_;
    End end_ = End::Running;
    int page_ = 1;
    int lastAsked_ = 0;
    bool lastNumber_ = false;  // the page recorded last was number INT_MAX: there is no next one
    long long met_ = 0;        // pages met that are or were stored: done or missed
    long long done_ = 0;
    long long absentRun_ = 0;  // absent numbers in a row up to the last one recorded
    // The pages the batch has to meet: the most that a stored count, plus the pages the batch had
    // deleted by then, ever told of. A count only changes when the poll reads it, and the poll runs only
    // in a box that a page shows after its request, so a count has seen every delete before it.
    long long toMeet_ = 0;
    int storedSeen_ = kUnknownCount;  // the stored count last given that was known
};

// Page numbers in the order they came, told as "2, 3" or "1-4, 7" (three or more in a row make a
// range). A long list keeps its first ranges and its last one, with "..." between them, so that it
// stays short however many pages it is given.
class PageList
{
public:
    void add(int page);
    bool empty() const { return ranges_ == 0; }
    std::string text() const;

    static constexpr std::size_t kShownRanges = 10;

private:
    std::vector<std::pair<int, int>> first_;  // the first ranges, at most kShownRanges - 1 of them
    std::pair<int, int> last_ {0, 0};         // the range being added to
    long long ranges_ = 0;
};
