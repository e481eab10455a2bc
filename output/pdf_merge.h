// Joining single-page PDF files into one document with PoDoFo, and the viewer settings it opens with.
#pragma once

#include <string>
#include <vector>

namespace pdf_merge {

struct MergeOutcome
{
    bool ok = true;
    std::string path;    // on failure: the file the failure concerns (an input, or the target)
    std::string reason;  // on failure: what went wrong
};

// Joins the pages of `inputs`, in order, into one document written to `target`, with their outlines
// carried over, and sets its viewer settings: page mode UseOutlines, HideToolbar, page layout
// TwoColumnLeft. The document is written beside the target first and then put in its place, so a
// failed merge leaves no half-written file and whatever was at the target stays. Every failure is
// caught and returned; nothing is thrown.
MergeOutcome mergePdfFiles(const std::vector<std::string>& inputs, const std::string& target);

}  // namespace pdf_merge
