// The page loop of a batch over the scanner's pages (Get All, Delete All) on plain values: which page
// comes next and when the batch is over, and the list of pages a batch could not do.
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

// The page numbers run from 1 to the scanned count, but a batch is over once it has met as many pages
// as the scanner says it stores: numbers of deleted pages are absent and do not count, so a long run of
// them does not end it early, while a count with nothing behind it ends it as soon as the stored pages
// are met. Both counts are given again before every page, as the poll read them last.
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
    explicit PageBatch(Work work) : work_(work) {}

    // True while a page is left; page() is its number.
    bool pageLeft(int scanned, int stored);
    int page() const { return page_; }
    // What became of page(); the batch moves on to the next number.
    void record(PageOutcome outcome);

private:
    Work work_;
    int page_ = 1;
    bool lastNumber_ = false;  // the page recorded last was number INT_MAX: there is no next one
    long long met_ = 0;        // pages met that are or were stored: done or missed
    long long done_ = 0;
    // The pages the batch has to meet: the stored count when it was read, plus the pages the batch had
    // deleted by then. A count only changes when the poll reads it, and the poll runs only in a box
    // that a page shows after its request, so a changed count has seen every delete before it.
    long long toMeet_ = 0;
    int storedSeen_ = -1;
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
