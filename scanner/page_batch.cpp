/*
 * Turns reply statuses into page outcomes and runs the batch loop: callers ask pageLeft with fresh
 * counts before each page, then record its outcome, which advances to the next number. pageLeft
 * ends the batch as finished or as not borne out. PageList folds consecutive numbers into ranges
 * for the end message.
 */
#include "scanner/page_batch.h"

#include <algorithm>
#include <climits>

PageOutcome pageOutcome(long status)
{
    if (status == 200)
        return PageOutcome::Done;
    if (status == 404 || status == 420)
        return PageOutcome::Absent;
    return PageOutcome::Missed;
}

BatchLimits& batchLimits()
{
    static BatchLimits limits;
    return limits;
}

bool PageBatch::pageLeft(int scanned, int stored)
{
    if (end_ != End::Running)
        return false;
    if (stored >= 0 && stored != storedSeen_) {
        storedSeen_ = stored;
        // Deleted pages no longer show in the stored count, so they are added back: with 3 deleted
        // and 7 stored, 10 must be met. The max keeps a falling count from lowering it.
        toMeet_ = std::max(toMeet_, stored + (work_ == Work::Delete ? done_ : 0));
    }
    // Finished is checked before the limits, so a batch that met every page ends finished even
    // after a long absent run.
    if (lastNumber_ || page_ > scanned || (storedSeen_ >= 0 && met_ >= toMeet_)) {
        end_ = End::Finished;
        return false;
    }
    if (absentRun_ >= limits_.absentRun || page_ > limits_.pageCeiling) {
        end_ = End::NotBorneOut;
        return false;
    }
    return true;
}

void PageBatch::record(PageOutcome outcome)
{
    lastAsked_ = page_;
    if (outcome != PageOutcome::Absent)
        ++met_;
    if (outcome == PageOutcome::Done)
        ++done_;
    absentRun_ = outcome == PageOutcome::Absent ? absentRun_ + 1 : 0;
    // INT_MAX has no next number, so the flag ends the batch rather than letting page_ overflow.
    if (page_ == INT_MAX)
        lastNumber_ = true;
    else
        ++page_;
}

void PageList::add(int page)
{
    if (ranges_ > 0 && last_.second < INT_MAX && page == last_.second + 1) {
        last_.second = page;
        return;
    }
    // Once first_ holds nine ranges, later closed ranges are only counted; text() shows them as
    // "...".
    if (ranges_ > 0 && first_.size() + 1 < kShownRanges)
        first_.push_back(last_);
    last_ = {page, page};
    ++ranges_;
}

namespace {

std::string rangeText(const std::pair<int, int>& range)
{
    const auto [from, to] = range;
    if (from == to)
        return std::to_string(from);
    if (to - from == 1)
        return std::to_string(from) + ", " + std::to_string(to);
    return std::to_string(from) + "-" + std::to_string(to);
}

}  // namespace

std::string PageList::text() const
{
    if (ranges_ == 0)
        return "";
    std::string out;
    for (const auto& range : first_)
        out += rangeText(range) + ", ";
    if (ranges_ > static_cast<long long>(first_.size()) + 1)
        out += "..., ";
    return out + rangeText(last_);
}
