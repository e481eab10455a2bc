// The merge itself, as the merge program runs it apart from the window: every page of every input, with
// its outline, links and form fields, into one document written through a descriptor, then the document
// read back through the same descriptor and checked against the inputs. Also what the fuzz target drives.
// Plain C++ on libqpdf; no window, no process work.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pdf_merge_engine {

// Which file a failure or a note concerns: an index into the inputs, or the merged document.
constexpr long kMergedDocument = -1;

struct Failure
{
    long file = kMergedDocument;
    std::string reason;
    bool outOfMemory = false;  // the reason is that memory ran out
};

// What the merge tells while it works.
class Progress
{
public:
    virtual ~Progress() = default;
    // The merge turns to this input, or to the merged document (kMergedDocument) once every input is in.
    virtual void working(long file) = 0;
    // Something left out that does not fail the merge (an outline that cannot be followed).
    virtual void note(long file, const std::string& text) = 0;
};

// Joins the pages of `inputs`, in order, with their outlines, links and form fields, into the document
// written through `outputFd` (from its start; what it held before is cut off), with the viewer settings
// page mode UseOutlines, HideToolbar and page layout TwoColumnLeft, then reads it back through the same
// descriptor. True when it holds every page of every input with its contents, outline, links and fields;
// on false `failure` says which file and why, in plain words. Nothing is thrown.
bool mergeDocuments(const std::vector<std::string>& inputs, int outputFd, Progress& progress, Failure& failure);

// The contents streams of one page, by their lengths; empty for a page without contents.
struct PageContents
{
    std::vector<std::size_t> streamLengths;
    bool operator==(const PageContents& other) const { return streamLengths == other.streamLengths; }
};

// An outline item: its depth (0 at the top), its title as stored, and the page it shows (an index into
// the merged document's pages; -1 for none).
struct OutlineEntry
{
    int depth = 0;
    std::string title;
    long page = -1;
    bool operator==(const OutlineEntry& other) const
    {
        return depth == other.depth && title == other.title && page == other.page;
    }
};

// What the merged document must hold.
struct Expected
{
    std::vector<PageContents> pages;
    std::vector<OutlineEntry> outline;         // in reading order
    std::vector<std::vector<long>> pageLinks;  // for each page (or none at all): the pages its links show
    std::size_t formFields = 0;                // fields that hold a value
};

// Reads the document that `fd` holds (from its start) and checks that its page tree holds exactly these
// pages, in order, with these contents, and that its outline, links and fields are these. Empty when
// they are; otherwise why not.
std::string checkDocument(int fd, const Expected& expected);

}  // namespace pdf_merge_engine
