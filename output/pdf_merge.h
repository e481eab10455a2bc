// Joining single-page PDF files into one document, in a process of its own under limits, so that no
// page file can crash or hang the program; and the viewer settings the document opens with.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/whole_file.h"

namespace pdf_merge {

struct MergeOutcome
{
    bool ok = true;
    std::string path;                // the document's path; on failure: the file the failure concerns
    std::string reason;              // on failure: what went wrong
    std::vector<std::string> notes;  // what was left out without failing: "path: what and why"
    long peakKilobytes = 0;          // the merge process's peak resident size, in KB
};

// What the merge process may use before it is stopped.
struct MergeLimits
{
    unsigned long cpuSeconds = 0;
    unsigned long long memoryBytes = 0;  // address space
    double wallSeconds = 0;
};

// The limits for these inputs: 20 s of processor time and 2 s more per MB of input;
// 3 GB of address space and 16 times the inputs' total size more; in all, twice the processor time and
// 10 s more by the clock.
MergeLimits limitsFor(const std::vector<std::string>& inputs);

// Where the merged document may go.
struct MergePlacing
{
    std::string recordFolder;                    // where the hidden file beside the target is noted
    std::optional<whole_file::FileId> approved;  // the file at the target the operator said Yes to
    // The target is taken by a file not approved: true with another target, or the same one and the file
    // now approved, to try again; false to give up (a failure).
    std::function<bool(std::string& target, std::optional<whole_file::FileId>& approved)> askAgain;
};

// Joins the pages of `inputs`, in order, into one document written to `target`, with their outlines
// carried over, and sets its viewer settings: page mode UseOutlines, HideToolbar, page layout
// TwoColumnLeft. The merge program does the work and reads the document back; only a document that holds
// every page of every input is put at the target. It is written into a hidden file made beside the target
// and handed to the merge program open, then put in its place once its path is checked to still name that
// file, without replacing any file but the approved one; so a failed merge leaves no half-written file
// and whatever was at the target stays. A
// merge program that crashes, reaches a limit or fails is a failure ("the merge stopped: ..." when it
// did not finish). An outline that cannot be followed is left out and noted in the toolkit's log.
// Every failure is returned; nothing is thrown.
MergeOutcome mergePdfFiles(const std::vector<std::string>& inputs, const std::string& target);
MergeOutcome mergePdfFiles(const std::vector<std::string>& inputs, const std::string& target,
                           const MergeLimits& limits);
MergeOutcome mergePdfFiles(const std::vector<std::string>& inputs, const std::string& target, const MergeLimits& limits,
                           const MergePlacing& placing);

// The merge program: "ostrelscan-merge" beside the running program unless another is set here (tests
// and benchmarks set the one they were built with).
void setMergeProgram(const std::string& path);
std::string mergeProgram();

}  // namespace pdf_merge
