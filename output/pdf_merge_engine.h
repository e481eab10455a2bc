// The merge itself, as the merge program runs it apart from the window: every page of every input into
// one document written object by object, then the document read back and checked. Also what the fuzz
// target drives. Plain C++ on paths and PoDoFo; no window, no process work.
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

// Joins the pages of `inputs`, in order, with their outlines, into the file open as `outputFd` (written
// from its start, emptied first), with the viewer settings page mode UseOutlines, HideToolbar and page
// layout TwoColumnLeft, then reads the written document back through that descriptor; the file is never
// opened by name. True when it holds every page of every input, each with its contents; on false
// `failure` says which file and why. Nothing is thrown.
bool mergeDocuments(const std::vector<std::string>& inputs, int outputFd, Progress& progress, Failure& failure);

// The contents streams of one page, by their stored lengths; empty for a page without contents.
struct PageContents
{
    std::vector<std::size_t> streamLengths;
    bool operator==(const PageContents& other) const { return streamLengths == other.streamLengths; }
};

// Reads a document the merge wrote and checks that its page tree holds exactly these pages, in order,
// with these contents. Empty when it does; otherwise why not.
std::string checkDocument(const std::string& path, const std::vector<PageContents>& expected);

}  // namespace pdf_merge_engine
