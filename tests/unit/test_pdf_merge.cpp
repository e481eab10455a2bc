// The PDF merge: every page in order, inherited page attributes and outlines carried over, the viewer
// settings, and every failure returned with its path and reason while nothing half-written is left.
#include "output/pdf_merge.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "output/pdf_merge_engine.h"
#include "scanner_sim/Documents.h"
#include "tests/shared/file_io.h"
#include "tests/shared/read_pdf.h"
#include "tests/shared/test_pdfs.h"
#include "tests/shared/whole_file_moments.h"

namespace fs = std::filesystem;
using pdf_merge::MergeOutcome;
using pdf_merge::mergePdfFiles;

namespace {

// The merge program of this build.
const bool kMergeProgram = (pdf_merge::setMergeProgram(OSTRELSCAN_MERGE_PROGRAM), true);

// With both members empty makePage returns the scanner's page as written. The box is given as
// integers, {0, 0, 300, 400} becoming [0 0 300 400].
struct PageOptions
{
    // Non-empty: the page's MediaBox and Resources move to its page tree's root, so the page only
    // inherits them.
    std::vector<int> inheritedBox;
    std::string outline;  // non-empty: the document gets one outline item of this title
};

// A single-page PDF as the scanner delivers it, with "Page N" on it.
std::string makePage(const fs::path& folder, int number, const PageOptions& options = {})
{
    // The name depends only on the number, so a second call for the same number in the same folder
    // overwrites the earlier page.
    const fs::path path = folder / ("page" + std::to_string(number) + ".pdf");
    writeFile(path, scanner_sim::pdfPage(number));
    if (options.inheritedBox.empty() && options.outline.empty())
        return path.string();

    const std::unique_ptr<QPDF> doc = read_pdf::open(path.string());
    QPDFObjectHandle page = read_pdf::pages(*doc).front();
    if (!options.inheritedBox.empty()) {
        std::vector<QPDFObjectHandle> box;
        for (int v : options.inheritedBox)
            box.push_back(QPDFObjectHandle::newInteger(v));
        // The catalog's /Pages is the tree root; the box and the page's own /Resources object are
        // set there and removed from the page, so a reader finds them only by inheritance.
        QPDFObjectHandle root = doc->getRoot().getKey("/Pages");
        root.replaceKey("/MediaBox", QPDFObjectHandle::newArray(box));
        root.replaceKey("/Resources", page.getKey("/Resources"));
        page.removeKey("/MediaBox");
        page.removeKey("/Resources");
    }
    if (!options.outline.empty()) {
        // Root and item are indirect objects because the item's /Parent and the root's /First and
        // /Last refer to them; the destination names the page object itself with /Fit.
        QPDFObjectHandle outlines = doc->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 1 >>"));
        QPDFObjectHandle item = doc->makeIndirectObject(QPDFObjectHandle::newDictionary());
        item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(options.outline));
        item.replaceKey("/Parent", outlines);
        item.replaceKey("/Dest", QPDFObjectHandle::newArray({page, QPDFObjectHandle::newName("/Fit")}));
        outlines.replaceKey("/First", item);
        outlines.replaceKey("/Last", item);
        doc->getRoot().replaceKey("/Outlines", outlines);
    }
    // The document may still read objects from `path` while it is written, so the output goes to a
    // file beside it and is renamed over the page only once complete.
    const std::string temporary = path.string() + ".new";
    QPDFWriter writer(*doc, temporary.c_str());
    writer.write();
    fs::rename(temporary, path);
    return path.string();
}

using read_pdf::pageTexts;

// What pageTexts should read from a merge of pages 1 to count in order: 3 gives "Page 1", "Page
// 2", "Page 3", and 0 gives none.
std::vector<std::string> expectedTexts(int count)
{
    std::vector<std::string> texts;
    for (int i = 1; i <= count; ++i)
        texts.push_back("Page " + std::to_string(i));
    return texts;
}

using read_pdf::catalogName;
using read_pdf::hidesToolbar;

// Files in the folder other than the given ones (a half-written merge would show here).
std::vector<std::string> strayFiles(const fs::path& folder, const std::vector<std::string>& known)
{
    // Entries are compared by their full path as the iterator builds it (folder / name), so
    // `known` must be spelled that way; what comes back is just the file names.
    std::vector<std::string> stray;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string path = entry.path().string();
        if (std::find(known.begin(), known.end(), path) == known.end())
            stray.push_back(entry.path().filename().string());
    }
    return stray;
}

// Each test works in its own /tmp folder, inputs in pages/ and merge results in out/, so
// strayFiles on out sees only what a merge left there.
class PdfMerge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/ostrel-merge-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        pages = folder / "pages";
        out = folder / "out";
        fs::create_directories(pages);
        fs::create_directories(out);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // Pages are named by number, so a second call rewrites page1.pdf and the rest instead of
    // adding files.
    std::vector<std::string> makePages(int count)
    {
        std::vector<std::string> paths;
        for (int i = 1; i <= count; ++i)
            paths.push_back(makePage(pages, i));
        return paths;
    }

    fs::path folder, pages, out;
};

}  // namespace

TEST_F(PdfMerge, PagesInOrderWithTheViewerSettings)
{
    // One page and several, into two differently named targets in the same out folder.
    for (int count : {1, 3}) {
        const std::vector<std::string> inputs = makePages(count);
        const fs::path target = out / ("merged" + std::to_string(count) + ".pdf");
        const MergeOutcome outcome = mergePdfFiles(inputs, target.string());
        ASSERT_TRUE(outcome.ok) << outcome.path << ": " << outcome.reason;

        const std::unique_ptr<QPDF> merged = read_pdf::open(target.string());
        EXPECT_EQ(pageTexts(*merged), expectedTexts(count));
        EXPECT_EQ(catalogName(*merged, "PageMode"), "UseOutlines");
        EXPECT_EQ(catalogName(*merged, "PageLayout"), "TwoColumnLeft");
        EXPECT_TRUE(hidesToolbar(*merged));
        // Another PDF tool reads the file without a complaint.
        const std::string check = "qpdf --check '" + target.string() + "' > /dev/null 2>&1";
        EXPECT_EQ(std::system(check.c_str()), 0) << "qpdf --check failed on " << target;
        // The inputs stay as they were.
        for (const std::string& input : inputs)
            EXPECT_TRUE(fs::exists(input));
    }
    // Only the two results remain in out: no temporary file of either merge is left behind.
    EXPECT_TRUE(strayFiles(out, {(out / "merged1.pdf").string(), (out / "merged3.pdf").string()}).empty());
}

TEST_F(PdfMerge, TheMergedFileTakesTheModeOfAnyNewFile)
{
    // Not the private mode of the file it is written in first: others may read a shared output folder.
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        // The umask is put back right after the merge, before any ASSERT can end the test with it
        // changed.
        const mode_t saved = umask(mask);
        const fs::path target = out / ("mode" + std::to_string(mask) + ".pdf");
        const MergeOutcome outcome = mergePdfFiles(makePages(2), target.string());
        umask(saved);
        ASSERT_TRUE(outcome.ok) << outcome.reason;
        struct stat info
        {
        };
        ASSERT_EQ(stat(target.c_str(), &info), 0);
        // 0666 less the mask bits: 022 gives 0644 and 077 gives 0600. On a mismatch the actual
        // mode is printed in octal.
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << std::oct << (info.st_mode & 0777);
    }
}

TEST_F(PdfMerge, ManyPagesStayInOrder)
{
    const int count = 260;
    const std::vector<std::string> inputs = makePages(count);
    const fs::path target = out / "many.pdf";
    const MergeOutcome outcome = mergePdfFiles(inputs, target.string());
    ASSERT_TRUE(outcome.ok) << outcome.path << ": " << outcome.reason;
    EXPECT_EQ(pageTexts(target.string()), expectedTexts(count));
    // The page count comes from qpdf itself, through a shell test that succeeds only when its
    // output equals 260.
    const std::string pagesCount =
        "test \"$(qpdf --show-npages '" + target.string() + "')\" = " + std::to_string(count);
    EXPECT_EQ(std::system(pagesCount.c_str()), 0);
}

TEST_F(PdfMerge, InheritedPageSizesAndOutlinesAreCarriedOver)
{
    // Pages 1, 2 and 4 inherit boxes of different sizes from their trees; page 3 keeps the
    // scanner's own box, which the table below gives as 595 by 842. Pages 1, 3 and 4 carry an
    // outline item each, page 2 none.
    const std::vector<std::string> inputs = {
        makePage(pages, 1, {{0, 0, 300, 400}, "Chapter 1"}),
        makePage(pages, 2, {{0, 0, 500, 600}, ""}),
        makePage(pages, 3, {{}, "Chapter 3"}),
        makePage(pages, 4, {{0, 0, 200, 250}, "Chapter 4"}),
    };
    const fs::path target = out / "chapters.pdf";
    const MergeOutcome outcome = mergePdfFiles(inputs, target.string());
    ASSERT_TRUE(outcome.ok) << outcome.path << ": " << outcome.reason;

    const std::unique_ptr<QPDF> merged = read_pdf::open(target.string());
    EXPECT_EQ(pageTexts(*merged), expectedTexts(4));
    const std::vector<QPDFObjectHandle> mergedPages = read_pdf::pages(*merged);
    ASSERT_EQ(mergedPages.size(), 4u);
    const std::vector<std::string> boxes = {"[ 0 0 300 400 ]", "[ 0 0 500 600 ]", "[ 0 0 595 842 ]", "[ 0 0 200 250 ]"};
    // Object ids of the fonts seen so far: a false second from insert would mean two merged pages
    // share one font object.
    std::set<QPDFObjGen> fonts;
    for (int i = 0; i < 4; ++i) {
        // The page's own entries: nothing is left to inherit from a tree above it.
        QPDFObjectHandle page = mergedPages[i];
        EXPECT_EQ(page.getKey("/MediaBox").unparseResolved(), boxes[i]) << "page " << i + 1;
        // The merged page's parent holds no /MediaBox, so the box read above is the page's own
        // entry.
        EXPECT_EQ(page.getKey("/Parent").getKey("/MediaBox").isNull(), true) << "page " << i + 1;
        // Each page keeps its own font, also where it inherited its resources.
        QPDFObjectHandle font = page.getKey("/Resources").getKey("/Font").getKey("/F1");
        ASSERT_TRUE(font.isIndirect()) << "page " << i + 1;
        EXPECT_TRUE(fonts.insert(font.getObjGen()).second) << "page " << i + 1;
        EXPECT_TRUE(font.getKey("/Type").isNameAndEquals("/Font")) << "page " << i + 1;
    }

    std::vector<std::string> titles;
    // Walks the top-level items by /Next from /First until an entry is not a dictionary; page 2's
    // file had no outline, so it adds no title.
    for (QPDFObjectHandle item = merged->getRoot().getKey("/Outlines").getKey("/First"); item.isDictionary();
         item = item.getKey("/Next"))
        titles.push_back(item.getKey("/Title").getUTF8Value());
    EXPECT_EQ(titles, (std::vector<std::string> {"Chapter 1", "Chapter 3", "Chapter 4"}));
}

TEST_F(PdfMerge, FailuresNameThePathAndTheReasonAndLeaveTheTargetAlone)
{
    // Three good pages, then inputs broken in three ways: bytes that are no PDF, a real page cut
    // to its first third, and a path never written.
    std::vector<std::string> good = makePages(3);
    const std::string notPdf = (pages / "notpdf.pdf").string();
    writeFile(notPdf, "this is not a PDF file at all\n");
    const std::string truncated = (pages / "truncated.pdf").string();
    const std::string whole = scanner_sim::pdfPage(9);
    writeFile(truncated, whole.substr(0, whole.size() / 3));
    const std::string missing = (pages / "missing.pdf").string();
    // A directory named like a PDF makes that target impossible to write; existing.pdf holds text
    // that every failure must leave intact.
    fs::create_directory(out / "taken.pdf");
    const std::string existing = (out / "existing.pdf").string();
    writeFile(existing, "the earlier merge");

    struct Case
    {
        const char* what;
        std::vector<std::string> inputs;
        std::string target;
        std::string failedPath;
        std::string reason;  // in plain words, never the library's own
    };
    // The reason given for any input the library cannot read, whatever its damage.
    const std::string damaged = "it is damaged beyond repair";
    // Cases writing to existing.pdf name the broken input; cases whose target cannot be made name
    // the target, with the system's text for the error: ENOENT for a missing folder, EEXIST for a
    // directory in the way. An empty list fails before anything is read.
    const std::vector<Case> cases = {
        {"first page not a PDF", {notPdf, good[0], good[1]}, existing, notPdf, damaged},
        {"later page not a PDF", {good[0], good[1], notPdf, good[2]}, existing, notPdf, damaged},
        {"page cut short", {good[0], truncated}, existing, truncated, damaged},
        {"page gone", {good[0], missing}, existing, missing, std::strerror(ENOENT)},
        {"folder gone", good, (out / "gone" / "m.pdf").string(), (out / "gone" / "m.pdf").string(),
         std::strerror(ENOENT)},
        {"target is a folder", good, (out / "taken.pdf").string(), (out / "taken.pdf").string(), std::strerror(EEXIST)},
        {"no pages", {}, (out / "none.pdf").string(), (out / "none.pdf").string(), "no pages to merge"},
    };
    for (const auto& c : cases) {
        const MergeOutcome outcome = mergePdfFiles(c.inputs, c.target);
        EXPECT_FALSE(outcome.ok) << c.what;
        EXPECT_EQ(outcome.path, c.failedPath) << c.what;
        EXPECT_EQ(outcome.reason, c.reason) << c.what;
    }
    // Checked once after all cases, so none of the seven may have left a trace: the earlier file,
    // the directory, no none.pdf and nothing else in out.
    EXPECT_EQ(readFile(existing), "the earlier merge");
    EXPECT_TRUE(fs::is_directory(out / "taken.pdf"));
    EXPECT_FALSE(fs::exists(out / "none.pdf"));
    EXPECT_TRUE(strayFiles(out, {existing, (out / "taken.pdf").string()}).empty());
}

TEST_F(PdfMerge, AnEarlierFileAtTheTargetIsReplacedWhole)
{
    const fs::path target = out / "merged.pdf";
    // 2 MB of 'x', far larger than a two-page merge, so any of it left after the new bytes would
    // show.
    writeFile(target, std::string(2 * 1024 * 1024, 'x'));
    const std::vector<std::string> pages = makePages(2);
    // approved records the earlier file as the one the operator agreed to replace.
    pdf_merge::MergePlacing placing;
    placing.approved = whole_file::idOf(target.string());
    ASSERT_TRUE(mergePdfFiles(pages, target.string(), pdf_merge::limitsFor(pages), placing).ok);
    const std::string merged = readFile(target);
    // The file starts with the PDF header and holds no run of the old bytes: it was replaced, not
    // written over in place.
    EXPECT_EQ(merged.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(merged.find("xxxxxxxx"), std::string::npos);
    EXPECT_TRUE(strayFiles(out, {target.string()}).empty());
}

// ---- the folder changing under the merge ----

TEST_F(PdfMerge, TheMergeNeverWritesThroughALinkPlantedForItsFile)
{
    // Another user's process puts a link to a file of the operator's where the merge's hidden file was,
    // between its making and the merge program's work.
    const fs::path victim = folder / "victim.txt";
    writeFile(victim, "the operator's own");
    const fs::path target = out / "Mrg_001.pdf";
    MergeOutcome outcome;
    {
        // At the moment the merge reports as "made", the hook swaps the hidden file, whose path it
        // receives, for a link to victim; the braces confine the hook to this one merge.
        AtMoment planted("made", [&](const std::string& hidden) {
            fs::remove(hidden);
            fs::create_symlink(victim, hidden);
        });
        outcome = mergePdfFiles(makePages(2), target.string());
    }
    EXPECT_FALSE(outcome.ok);
    // The failure names the target, which is never created, not even as a link.
    EXPECT_EQ(outcome.path, target.string());
    EXPECT_EQ(outcome.reason, "it was moved or replaced by another program while it was written");
    EXPECT_EQ(readFile(victim), "the operator's own");
    // symlink_status, so a link at the target would count even if it led nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    // The link is not the program's: it stays.
    const std::vector<std::string> left = strayFiles(out, {});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(fs::is_symlink(out / left[0]));
}

TEST_F(PdfMerge, AFileThatAppearsAtTheTargetDuringTheMergeIsAskedAbout)
{
    struct Case
    {
        const char* what;
        bool earlier;     // an earlier file the operator said Yes to stands at the target before
        bool askAnother;  // the question gives another name; otherwise there is no one to ask
    };
    const std::vector<Case> cases = {
        {"nothing there before, no one asked", false, false},
        {"an approved file replaced meanwhile, no one asked", true, false},
        {"nothing there before, another name given", false, true},
    };
    for (const Case& c : cases) {
        const fs::path target = out / "merged.pdf";
        const fs::path other = out / "other.pdf";
        std::error_code ec;
        // Earlier cases leave files at both names; each case starts with neither.
        fs::remove(target, ec);
        fs::remove(other, ec);
        pdf_merge::MergePlacing placing;
        if (c.earlier) {
            writeFile(target, "the earlier merge");
            // The approval covers the earlier file as it stands; the file that appears later is
            // another one.
            placing.approved = whole_file::idOf(target.string());
        }
        std::vector<std::string> asked;
        if (c.askAnother)
            placing.askAgain = [&](std::string& again, std::optional<whole_file::FileId>&) {
                asked.push_back(again);
                again = other.string();
                return true;
            };
        const std::vector<std::string> inputs = makePages(2);
        MergeOutcome outcome;
        {
            // Another program saves under the document's name while the merge runs.
            // (Written beside and renamed, so that the new file cannot take the old one's inode.)
            AtMoment appears("place", [&](const std::string&) {
                writeFile(folder / "meanwhile", "saved meanwhile");
                fs::rename(folder / "meanwhile", target);
            });
            outcome = mergePdfFiles(inputs, target.string(), pdf_merge::limitsFor(inputs), placing);
        }
        // In every case the file saved meanwhile is never overwritten.
        EXPECT_EQ(readFile(target), "saved meanwhile") << c.what;
        if (c.askAnother) {
            EXPECT_TRUE(outcome.ok) << c.what << ": " << outcome.reason;
            // Asked exactly once, about the original target; the result then lands in other.pdf as
            // a real PDF.
            EXPECT_EQ(asked, std::vector<std::string> {target.string()}) << c.what;
            EXPECT_EQ(outcome.path, other.string()) << c.what;
            EXPECT_EQ(readFile(other).rfind("%PDF-", 0), 0u) << c.what;
            EXPECT_TRUE(strayFiles(out, {target.string(), other.string()}).empty()) << c.what;
        } else {
            // With no one to ask, the merge fails naming the target with EEXIST, and no partial
            // file is left beside it.
            EXPECT_FALSE(outcome.ok) << c.what;
            EXPECT_EQ(outcome.path, target.string()) << c.what;
            EXPECT_EQ(outcome.reason, std::strerror(EEXIST)) << c.what;
            EXPECT_TRUE(strayFiles(out, {target.string()}).empty()) << c.what;
        }
    }
}

// ---- hostile pages ----

namespace {

using test_pdfs::pageObjects;

// True only when qpdf --check exits with 0; its output is discarded.
bool qpdfChecks(const std::string& path)
{
    const std::string command = "qpdf --check '" + path + "' > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// qpdf itself says the file is not encrypted.
bool notEncrypted(const std::string& path)
{
    // grep -q decides the exit status: success only if qpdf's report holds that exact sentence.
    const std::string command = "qpdf --show-encryption '" + path + "' 2>/dev/null | grep -q 'File is not encrypted'";
    return std::system(command.c_str()) == 0;
}

// A failing command fails the test without stopping it; the command is returned as given.
std::string run(const std::string& command)
{
    EXPECT_EQ(std::system((command + " > /dev/null 2>&1").c_str()), 0) << command;
    return command;
}

// An outline item of a test file: its title and the index of its parent item (-1: top level).
struct OutlineSpec
{
    std::string title;
    // -1 for a top-level item; otherwise the index of the parent in the same list.
    int parent = -1;
};

// The page's objects with an outline (object 6 its root, items from object 7 on, every item open and
// pointing at the page). `lastNext`, when given, is put as /Next of the last top-level item.
std::vector<std::string> withOutline(std::vector<std::string> objects, const std::vector<OutlineSpec>& items,
                                     const std::string& lastNext = "")
{
    // The outline root takes the next free object number and item i the one after it plus i: with
    // the five objects the comment above assumes, the root is 6 and item 0 is 7 0 R.
    const int root = static_cast<int>(objects.size()) + 1;
    auto ref = [&](int item) { return std::to_string(root + 1 + item) + " 0 R"; };
    // The catalog is rewritten whole, so it keeps no entry besides /Pages and /Outlines.
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /Outlines " + std::to_string(root) + " 0 R >>";
    const int count = static_cast<int>(items.size());
    // Per item: first and last child, previous and next sibling, and how many descendants it has,
    // all open and so all visible.
    std::vector<int> first(count, -1), last(count, -1), prev(count, -1), next(count, -1), visible(count, 0);
    int rootFirst = -1, rootLast = -1;
    std::vector<int> lastChildOf(count, -1);
    int lastTop = -1;
    for (int i = 0; i < count; ++i) {
        const int parent = items[i].parent;
        // `previous` refers to the slot for the last sibling at this item's level, top level or
        // its parent's children, so assigning it updates that slot. For {A, -1}, {B, -1}: A sets
        // lastTop to 0; B gets prev 0, sets next[0] to 1 and lastTop to 1.
        int& previous = parent < 0 ? lastTop : lastChildOf[parent];
        prev[i] = previous;
        if (previous >= 0)
            next[previous] = i;
        previous = i;
        if (parent < 0) {
            if (rootFirst < 0)
                rootFirst = i;
            rootLast = i;
        } else {
            if (first[parent] < 0)
                first[parent] = i;
            last[parent] = i;
        }
        // Each item adds one to the count of every ancestor: for the chain Level 0, Level 1, Level
        // 2, Level 0 ends with 2 and Level 1 with 1.
        for (int up = parent; up >= 0; up = items[up].parent)
            ++visible[up];
    }
    // The root's /Count is every item, since all are open.
    objects.push_back("<< /Type /Outlines /First " + ref(rootFirst) + " /Last " + ref(rootLast) + " /Count " +
                      std::to_string(count) + " >>");
    for (int i = 0; i < count; ++i) {
        // The title goes between parentheses unescaped, so it must hold no backslash or unbalanced
        // parenthesis. Every item points at object 3, the page.
        std::string item = "<< /Title (" + items[i].title + ") /Parent " +
            (items[i].parent < 0 ? std::to_string(root) + " 0 R" : ref(items[i].parent)) + " /Dest [3 0 R /Fit]";
        if (prev[i] >= 0)
            item += " /Prev " + ref(prev[i]);
        if (next[i] >= 0)
            item += " /Next " + ref(next[i]);
        else if (items[i].parent < 0 && i == rootLast && !lastNext.empty())
            item += " /Next " + lastNext;
        // Only items with children carry /First, /Last and /Count.
        if (first[i] >= 0)
            item += " /First " + ref(first[i]) + " /Last " + ref(last[i]) + " /Count " + std::to_string(visible[i]);
        objects.push_back(item + " >>");
    }
    return objects;
}

// Every title becomes a top-level item, in the given order.
std::vector<OutlineSpec> topLevel(const std::vector<std::string>& titles)
{
    std::vector<OutlineSpec> items;
    for (const std::string& title : titles)
        items.push_back({title, -1});
    return items;
}

// The merged outline read from the file's own dictionaries: each item as its depth in dots and its
// title, in reading order, while every link is checked against the way it was reached.
struct ReadOutline
{
    std::vector<std::string> items;
    std::vector<int> pages;  // the page index each item's destination shows
};

// Depth first: each item is recorded, then its children one dot deeper, then its next sibling.
// /Parent, /Prev and the parent's /Last are checked against the path actually taken; an ASSERT
// failure ends only the current level of the recursion.
void readItems(const std::vector<QPDFObjectHandle>& pages, QPDFObjectHandle parent, const std::string& indent,
               ReadOutline& read)
{
    QPDFObjectHandle previous;
    int count = 0;
    for (QPDFObjectHandle item = parent.getKey("/First"); item.isDictionary(); item = item.getKey("/Next")) {
        // A /Next chain that never ends stops here; 200000 lies above the 10^5 items of the
        // longest outline built in these tests.
        ASSERT_LT(++count, 200000) << "the outline loops";
        ASSERT_TRUE(item.getKey("/Parent").isIndirect());
        EXPECT_EQ(item.getKey("/Parent").getObjGen(), parent.getObjGen()) << indent;
        QPDFObjectHandle back = item.getKey("/Prev");
        if (previous.isInitialized()) {
            ASSERT_TRUE(back.isIndirect());
            EXPECT_EQ(back.getObjGen(), previous.getObjGen());
        } else {
            // The first child has no /Prev.
            EXPECT_TRUE(back.isNull());
        }
        read.items.push_back(indent + item.getKey("/Title").getUTF8Value());
        QPDFObjectHandle dest = item.getKey("/Dest");
        // An item without /Dest may carry a GoTo action, whose /D is taken instead.
        if (dest.isNull() && item.getKey("/A").isDictionary())
            dest = item.getKey("/A").getKey("/D");
        int page = -1;
        // Only an explicit destination whose first entry is an indirect page object maps to an
        // index; a name, or a page not in the document, leaves -1.
        if (dest.isArray() && dest.getArrayNItems() > 0 && dest.getArrayItem(0).isIndirect())
            for (std::size_t i = 0; i < pages.size(); ++i)
                if (pages[i].getObjGen() == dest.getArrayItem(0).getObjGen())
                    page = static_cast<int>(i);
        read.pages.push_back(page);
        readItems(pages, item, indent + ".", read);
        previous = item;
    }
    // The parent's /Last must be the last child reached by /Next; a parent with no children is not
    // checked.
    if (previous.isInitialized()) {
        ASSERT_TRUE(parent.getKey("/Last").isIndirect()) << indent;
        EXPECT_EQ(parent.getKey("/Last").getObjGen(), previous.getObjGen());
    }
}

// A file whose /Outlines is missing or not a dictionary reads as no items.
ReadOutline readOutline(const std::string& path)
{
    ReadOutline read;
    const std::unique_ptr<QPDF> doc = read_pdf::open(path);
    QPDFObjectHandle root = doc->getRoot().getKey("/Outlines");
    if (root.isDictionary())
        readItems(read_pdf::pages(*doc), root, "", read);
    return read;
}

// The check of the file at `path`, read through a descriptor as the merge program reads its output.
std::string checkDocument(const std::string& path, const pdf_merge_engine::Expected& expected)
{
    // On failure the system's error text comes back instead of a check result, so callers compare
    // one string either way.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    // Empty means the document passed; otherwise the text says what is wrong, as
    // TheReadBackFindsADocumentThatIsNotWhole shows.
    const std::string result = pdf_merge_engine::checkDocument(fd, expected);
    ::close(fd);
    return result;
}

std::string checkDocument(const std::string& path, const std::vector<pdf_merge_engine::PageContents>& pages)
{
    // Only the pages are given; outline, links and form fields are expected empty and zero.
    return checkDocument(path, pdf_merge_engine::Expected {pages, {}, {}, 0});
}

// Pages built object by object, merged over an earlier target, so every failure can be checked to
// leave that target and nothing else.
class HostilePages : public PdfMerge
{
protected:
    std::string file(const std::string& name, const std::string& bytes)
    {
        const std::string path = (pages / name).string();
        writeFile(path, bytes);
        return path;
    }
    // The bytes are written as pageN.pdf, so a second file of the same number overwrites the
    // first; `trailer` carries extra trailer entries such as /Info.
    std::string pageFile(int number, const std::vector<std::string>& objects, const std::string& trailer = "")
    {
        return file("page" + std::to_string(number) + ".pdf", scanner_sim::pdfOfObjects(objects, trailer));
    }
    std::string plainPage(int number) { return pageFile(number, pageObjects(number)); }

    // Merges into a target that holds an earlier document; a failure must leave it, and nothing else.
    MergeOutcome mergeOverEarlier(const std::vector<std::string>& inputs,
                                  const pdf_merge::MergeLimits* limits = nullptr)
    {
        // Over an earlier merge the operator said Yes to replacing.
        writeFile(target(), "the earlier merge");
        pdf_merge::MergePlacing placing;
        placing.approved = whole_file::idOf(target());
        // Without given limits, those limitsFor derives for these inputs.
        return mergePdfFiles(inputs, target(), limits ? *limits : pdf_merge::limitsFor(inputs), placing);
    }
    std::string target() const { return (out / "merged.pdf").string(); }
    // Only a non-empty reason is required here; callers check the exact text where the case fixes
    // it.
    void expectFailureNaming(const MergeOutcome& outcome, const std::string& path, const std::string& what)
    {
        EXPECT_FALSE(outcome.ok) << what;
        EXPECT_EQ(outcome.path, path) << what << ": " << outcome.reason;
        EXPECT_FALSE(outcome.reason.empty()) << what;
        EXPECT_EQ(readFile(target()), "the earlier merge") << what;
        EXPECT_TRUE(strayFiles(out, {target()}).empty()) << what;
    }
    // ASSERT on the outcome, so a failed merge skips the reads of a target that may not be a PDF.
    void expectWhole(const MergeOutcome& outcome, const std::vector<std::string>& texts, const std::string& what,
                     bool checkWithQpdf = true)
    {
        ASSERT_TRUE(outcome.ok) << what << ": " << outcome.path << ": " << outcome.reason;
        EXPECT_EQ(pageTexts(target()), texts) << what;
        if (checkWithQpdf) {
            EXPECT_TRUE(qpdfChecks(target())) << what;
        }
    }
};

}  // namespace

TEST_F(HostilePages, PagesOfSeveralMakersMakeASoundDocument)
{
    // Pages with free numbers in their cross-reference table (an edited file) and pages whose objects
    // lie in object streams (qpdf's output), before and among plain ones.
    auto edited = [&](int number) {
        // Two empty objects take the numbers 6 and 7, which the test's comment gives as free
        // entries, so the info dictionary becomes object 8, the one the trailer names.
        std::vector<std::string> objects = pageObjects(number);
        objects.push_back("");
        objects.push_back("");
        objects.push_back("<< /Producer (Edited) >>");
        return pageFile(number, objects, " /Info 8 0 R");
    };
    auto streamed = [&](int number) {
        const std::string plain = plainPage(number);
        const std::string path = (pages / ("streamed" + std::to_string(number) + ".pdf")).string();
        // qpdf rewrites the plain page with its objects packed into object streams.
        run("qpdf --object-streams=generate '" + plain + "' '" + path + "'");
        return path;
    };
    // The makers alternate, so each kind follows each other kind at least once.
    const std::vector<std::string> inputs = {edited(1),   streamed(2),  plainPage(3), edited(4),
                                             streamed(5), plainPage(6), edited(7)};
    expectWhole(mergeOverEarlier(inputs), expectedTexts(7), "several makers");
}

TEST_F(HostilePages, APageTreeIsWalkedNotCounted)
{
    struct Case
    {
        const char* what;
        std::string root;  // object 2, the page tree's root; "" for a chain of nodes
        bool whole;        // true: merged with its one page; false: a failure naming the file
    };
    // The first six trees have a wrong or missing /Count but sound kids, and are merged since the
    // walk follows /Kids; every later tree has a kid or shape the walk refuses.
    const std::vector<Case> cases = {
        {"count huge", "<< /Type /Pages /Kids [3 0 R] /Count 2147483647 >>", true},
        {"count of 10^9", "<< /Type /Pages /Kids [3 0 R] /Count 1000000000 >>", true},
        {"count too large", "<< /Type /Pages /Kids [3 0 R] /Count 2 >>", true},
        {"count negative", "<< /Type /Pages /Kids [3 0 R] /Count -1 >>", true},
        {"count 0", "<< /Type /Pages /Kids [3 0 R] /Count 0 >>", true},
        {"no count", "<< /Type /Pages /Kids [3 0 R] >>", true},
        {"null kid", "<< /Type /Pages /Kids [3 0 R null] /Count 2 >>", false},
        {"kid not a page", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", false},
        {"kid a number", "<< /Type /Pages /Kids [3 0 R 7] /Count 2 >>", false},
        {"kid of a wrong object number", "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>", false},
        {"kid of a wrong generation", "<< /Type /Pages /Kids [3 1 R] /Count 1 >>", false},
        {"tree loops", "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>", false},
        {"page listed twice", "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>", false},
        {"no kids", "<< /Type /Pages /Kids [] /Count 0 >>", false},
        {"kid of a wrong object number, without a type", "<< /Kids [3 0 R 9 0 R] /Count 2 >>", false},
        {"kids not an array", "<< /Type /Pages /Kids 3 0 R /Count 1 >>", false},
        {"tree of 100 levels", "", false},
    };
    for (const Case& c : cases) {
        // The bad file first and then second, to see it named wherever it stands.
        for (int place : {0, 1}) {
            const std::string what = std::string(c.what) + (place == 0 ? ", first" : ", second");
            std::vector<std::string> objects = pageObjects(place + 1);
            if (c.root.empty()) {
                // Nodes 6 to 105, each the only kid of the one before.
                objects[1] = "<< /Type /Pages /Kids [6 0 R] /Count 1 >>";
                for (int node = 6; node <= 105; ++node)
                    objects.push_back("<< /Type /Pages /Kids [" + std::to_string(node == 105 ? 3 : node + 1) +
                                      " 0 R] /Count 1 >>");
            } else {
                objects[1] = c.root;
            }
            // The bad file takes the place of page place + 1 and carries that page's text, so a
            // merge that succeeds still reads 1, 2, 3.
            std::vector<std::string> inputs = {plainPage(1), plainPage(2), plainPage(3)};
            inputs[place] = file("bad.pdf", scanner_sim::pdfOfObjects(objects));
            const MergeOutcome outcome = mergeOverEarlier(inputs);
            if (c.whole) {
                expectWhole(outcome, expectedTexts(3), what);
            } else {
                expectFailureNaming(outcome, inputs[place], what);
                // The walk itself says what is wrong; the merge process does not die of it.
                EXPECT_EQ(outcome.reason.rfind("its page tree ", 0), 0u) << what << ": " << outcome.reason;
            }
        }
    }
}

TEST_F(HostilePages, DeepNestingIsRefusedAndNeverTakesTheProgramDown)
{
    // In the file's own syntax it is refused before the parser sees it.
    for (int depth : {101, 3000, 100000}) {
        // Object 4 of the page becomes a dictionary nested `depth` levels.
        std::vector<std::string> objects = pageObjects(2);
        objects[3] = test_pdfs::nestedDictionary(depth);
        const std::string bad = file("deep.pdf", scanner_sim::pdfOfObjects(objects));
        const MergeOutcome outcome = mergeOverEarlier({plainPage(1), bad, plainPage(3)});
        expectFailureNaming(outcome, bad, "nested " + std::to_string(depth));
        // 101 is refused and 90 merged, so the bound lies between them, at the 100 levels the
        // reason names.
        EXPECT_NE(outcome.reason.find("100 levels deep"), std::string::npos) << outcome.reason;
    }
    // Nesting just inside the bound is merged.
    std::vector<std::string> objects = pageObjects(2);
    objects[3] = test_pdfs::nestedDictionary(90);
    expectWhole(mergeOverEarlier({plainPage(1), file("deep.pdf", scanner_sim::pdfOfObjects(objects))}),
                expectedTexts(2), "nested 90");

    // Inside an object stream only the parser sees it: it reads what is that deep as nothing, and the
    // page is merged without the object it cannot read.
    const std::string hidden =
        file("hidden.pdf", test_pdfs::pageWithStreamedObject(2, test_pdfs::nestedDictionary(100000)));
    expectWhole(mergeOverEarlier({plainPage(1), hidden, plainPage(3)}), expectedTexts(3),
                "nested 10^5 in an object stream");
    // The merged second page has no /PieceInfo: what the parser could not read is not carried
    // over.
    EXPECT_FALSE(read_pdf::pages(*read_pdf::open(target()))[1].hasKey("/PieceInfo"));
}

TEST_F(HostilePages, TheMergeProcessIsStoppedAtItsLimits)
{
    // An outline of 10^5 items keeps it busy for seconds.
    std::vector<std::string> titles;
    for (int i = 1; i <= 100000; ++i)
        titles.push_back("Item " + std::to_string(i));
    const std::string slow = pageFile(2, withOutline(pageObjects(2), topLevel(titles)));
    // 1 s of processor time but 60 s on the clock, so only the processor limit can end a merge
    // that stays busy for seconds.
    pdf_merge::MergeLimits limits = pdf_merge::limitsFor({slow});
    limits.cpuSeconds = 1;
    limits.wallSeconds = 60;
    const auto start = std::chrono::steady_clock::now();
    MergeOutcome outcome = mergeOverEarlier({plainPage(1), slow, plainPage(3)}, &limits);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    expectFailureNaming(outcome, slow, "processor time");
    EXPECT_EQ(outcome.reason, "the merge stopped: it used more than 1 s of processor time");
    // Under 30 s means the processor limit ended it, not the 60 s clock.
    EXPECT_LT(took, 30) << "the clock, not the processor limit, stopped it";

    // An object stream that unpacks to 128 MB, against 64 MB of address space.
    std::string packed(compressBound(128u << 20), '\0');
    {
        // 128 MB of spaces followed by "0" (128u << 20 is 134217728 bytes), packed at level 9 into
        // a small stream.
        const std::string spaces = test_pdfs::objectStreamOf(std::string(128u << 20, ' ') + "0");
        uLongf size = packed.size();
        ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                            reinterpret_cast<const Bytef*>(spaces.data()), spaces.size(), 9),
                  Z_OK);
        packed.resize(size);
    }
    const std::string bomb = file("bomb.pdf", test_pdfs::pageWithObjectStream(2, packed, " /Filter /FlateDecode"));
    limits = pdf_merge::limitsFor({bomb});
    // 64u << 20 is 64 MB, half of what the stream unpacks to.
    limits.memoryBytes = 64u << 20;
    outcome = mergeOverEarlier({plainPage(1), bomb}, &limits);
    expectFailureNaming(outcome, bomb, "memory");
    EXPECT_EQ(outcome.reason, "the merge stopped: it needed more than 64 MB of memory");
}

TEST_F(HostilePages, AMergeProcessThatDoesNotFinishIsAFailure)
{
    const std::vector<std::string> inputs = {plainPage(1), plainPage(2)};
    struct Case
    {
        const char* what;
        std::string script;  // the merge program in its place; empty: one that is not there
        std::string reason;
    };
    // Each script takes the merge program's place; the last case leaves no file there at all.
    const std::vector<Case> cases = {
        {"crashes", "kill -SEGV $$", "the merge stopped: it crashed (Segmentation fault)"},
        {"fails without a word", "exit 3", "the merge stopped: it ended with exit status 3 before it was done"},
        {"ends well without a result", "exit 0", "the merge stopped: it ended with exit status 0 before it was done"},
        {"hangs", "exec sleep 60", "the merge stopped: it took longer than 1 s"},
        {"hangs with its output closed", "exec >&-; exec sleep 60", "the merge stopped: it took longer than 1 s"},
        {"is not there", "", "the merge program cannot be started: No such file or directory"},
    };
    pdf_merge::MergeLimits limits = pdf_merge::limitsFor(inputs);
    // A one-second clock limit, so both hanging scripts are stopped within it.
    limits.wallSeconds = 1;
    const std::string program = (folder / "fake-merge").string();
    for (const Case& c : cases) {
        std::error_code ec;
        fs::remove(program, ec);
        if (!c.script.empty()) {
            writeFile(program, "#!/bin/sh\n" + c.script + "\n");
            // owner_all gives 0700, which makes the script executable for the test's user.
            fs::permissions(program, fs::perms::owner_all);
        }
        // The merge program is set for the whole process, so it is put back right after this
        // merge, before any check can fail.
        pdf_merge::setMergeProgram(program);
        const auto start = std::chrono::steady_clock::now();
        const MergeOutcome outcome = mergeOverEarlier(inputs, &limits);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pdf_merge::setMergeProgram(OSTRELSCAN_MERGE_PROGRAM);
        // A program that cannot be started is named itself; every other case names the target.
        expectFailureNaming(outcome, c.script.empty() ? program : target(), c.what);
        EXPECT_EQ(outcome.reason, c.reason) << c.what;
        // Under 20 s, far more than the 1 s limit plus start-up.
        EXPECT_LT(took, 20) << c.what;
    }
}

TEST_F(HostilePages, OutlinesOfEveryFileAreKeptInOrder)
{
    // Five files of two top-level items each; the third has an item under its first.
    std::vector<std::string> inputs;
    std::vector<std::string> expected;
    std::vector<int> expectedPages;
    for (int n = 1; n <= 5; ++n) {
        const std::string a = "File " + std::to_string(n) + " first", b = "File " + std::to_string(n) + " second";
        std::vector<OutlineSpec> items = {{a, -1}, {b, -1}};
        expected.push_back(a);
        // All of a file's items point at its one page, page n - 1 of the merge.
        expectedPages.push_back(n - 1);
        if (n == 3) {
            // "File 3 inner" goes after "File 3 first" and names index 0 as its parent, so it is
            // that item's child; "File 3 second" moves to index 2.
            items.insert(items.begin() + 1, OutlineSpec {"File 3 inner", 0});
            expected.push_back(".File 3 inner");
            expectedPages.push_back(n - 1);
        }
        expected.push_back(b);
        expectedPages.push_back(n - 1);
        inputs.push_back(pageFile(n, withOutline(pageObjects(n), items)));
    }
    expectWhole(mergeOverEarlier(inputs), expectedTexts(5), "outlines");
    const ReadOutline read = readOutline(target());
    EXPECT_EQ(read.items, expected);
    EXPECT_EQ(read.pages, expectedPages);
    // 11 is five files of two items each plus the inner one, all open.
    EXPECT_EQ(read_pdf::open(target())->getRoot().getKey("/Outlines").getKey("/Count").getIntValue(), 11);
}

TEST_F(HostilePages, AnOutlineThatCannotBeFollowedIsLeftOutAndTheFileNamed)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> objects;  // of page 1, with its outline
    };
    const std::vector<OutlineSpec> two = topLevel({"Loop A", "Loop B"});
    std::vector<OutlineSpec> deep;
    // A chain of 70 items, each the child of the one before.
    for (int i = 0; i < 70; ++i)
        deep.push_back({"Level " + std::to_string(i), i - 1});
    // The two-item outline, then a bare 42 as object 9; the root's /First now leads to it, and the
    // real items are left unreached.
    std::vector<std::string> notAnItem = withOutline(pageObjects(1), two);
    notAnItem.push_back("42");
    notAnItem[5] = "<< /Type /Outlines /First 9 0 R /Count 1 >>";
    std::vector<std::string> rootNotADictionary = pageObjects(1);
    // /Outlines as an array instead of a dictionary.
    rootNotADictionary[0] = "<< /Type /Catalog /Pages 2 0 R /Outlines [1 2 3] >>";
    const std::vector<Case> cases = {
        {"a loop", withOutline(pageObjects(1), two, "7 0 R")},
        {"a loop to itself", withOutline(pageObjects(1), topLevel({"Alone"}), "7 0 R")},
        {"70 levels", withOutline(pageObjects(1), deep)},
        {"an item that is a number", notAnItem},
        {"a root that is an array", rootNotADictionary},
    };
    // The second file, with a sound one-item outline, is the same in every case.
    const std::string second = pageFile(2, withOutline(pageObjects(2), topLevel({"Second"})));
    for (const Case& c : cases) {
        const std::string first = pageFile(1, c.objects);
        const MergeOutcome outcome = mergeOverEarlier({first, second});
        // The pages merge whole although the first outline cannot be followed.
        expectWhole(outcome, expectedTexts(2), c.what);
        // Noted against the file it is in, not the one read after it.
        ASSERT_EQ(outcome.notes.size(), 1u) << c.what;
        EXPECT_EQ(outcome.notes[0].rfind(first + ": its outline is left out: ", 0), 0u) << outcome.notes[0];
        // Nothing of the first file's outline remains, while the second file's is kept.
        EXPECT_EQ(readOutline(target()).items, std::vector<std::string> {"Second"}) << c.what;
    }
}

TEST_F(HostilePages, ALongOutlineIsKeptWhole)
{
    const int count = 100000;
    std::vector<std::string> titles;
    for (int i = 1; i <= count; ++i)
        titles.push_back("Item " + std::to_string(i));
    // A short outline first, then a top-level one of 10^5 items, all expected in one merged list
    // after "Start".
    const std::vector<std::string> inputs = {pageFile(1, withOutline(pageObjects(1), topLevel({"Start"}))),
                                             pageFile(2, withOutline(pageObjects(2), topLevel(titles)))};
    // Within the merge process's usual limits. (qpdf takes seconds to check 10^5 objects; the links
    // are checked below.)
    expectWhole(mergeOverEarlier(inputs), expectedTexts(2), "long outline", false);
    std::vector<std::string> expected = {"Start"};
    expected.insert(expected.end(), titles.begin(), titles.end());
    EXPECT_EQ(readOutline(target()).items, expected);
}

namespace {

// Every standard security handler, with an empty user password: qpdf's options for each.
struct Encryption
{
    const char* what;
    std::string options;
};
// The user password is empty in every case, so each file opens without one; qpdf writes RC4 only
// with --allow-weak-crypto.
const std::vector<Encryption> kEncryptions = {
    {"RC4 40 bits", "--allow-weak-crypto --encrypt '' owner 40 --"},
    {"RC4 128 bits", "--allow-weak-crypto --encrypt '' owner 128 --use-aes=n --"},
    {"AES 128 bits", "--encrypt '' owner 128 --use-aes=y --"},
    {"AES 256 bits", "--encrypt '' owner 256 --"},
};

}  // namespace

TEST_F(HostilePages, EncryptedPagesAreMergedIntoADocumentThatIsNot)
{
    for (const Encryption& c : kEncryptions) {
        // Each case makes fresh encrypted copies of pages 1 and 3 from plain ones.
        auto encrypted = [&](int number) {
            const std::string plain = plainPage(number);
            const std::string path = (pages / ("encrypted" + std::to_string(number) + ".pdf")).string();
            run("qpdf " + c.options + " '" + plain + "' '" + path + "'");
            return path;
        };
        const std::vector<std::string> inputs = {encrypted(1), plainPage(2), encrypted(3)};
        expectWhole(mergeOverEarlier(inputs), expectedTexts(3), c.what);
        EXPECT_TRUE(notEncrypted(target())) << c.what;
    }

    // Encryption dictionaries that lack an entry (found by the fuzz target): the parser may die of some
    // of them; either way it is a failure that names the page.
    const std::string plain = plainPage(2);
    const std::string whole = (pages / "whole.pdf").string();
    // The AES 256 file's objects are kept out of object streams, so the dictionary's keys can be
    // found as bytes in the file.
    run("qpdf --encrypt '' owner 256 -- --object-streams=disable '" + plain + "' '" + whole + "'");
    // Each key with its trailing space, so "/U " cannot match "/UE " nor "/O " match "/OE ".
    for (const std::string key : {"/U ", "/O ", "/UE ", "/OE ", "/Perms "}) {
        std::string bytes = readFile(whole);
        const std::size_t at = bytes.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        // The key's letters become X, keeping slash and space: "/UE " becomes "/XX ". The length
        // holds, so every offset in the table stays right and only the missing entry is wrong.
        bytes.replace(at + 1, key.size() - 2, std::string(key.size() - 2, 'X'));  // same length, same offsets
        const std::string broken = file("broken.pdf", bytes);
        expectFailureNaming(mergeOverEarlier({plainPage(1), broken}), broken, "without " + key);
    }

    // A page that opens only with a password is a failure that names it.
    const std::string locked = (pages / "locked.pdf").string();
    // Here the user password is "secret", so the file opens only with it.
    run("qpdf --encrypt secret owner 256 -- '" + plain + "' '" + locked + "'");
    const MergeOutcome outcome = mergeOverEarlier({plainPage(1), locked});
    expectFailureNaming(outcome, locked, "password");
    EXPECT_EQ(outcome.reason, "it cannot be opened without a password");
}

TEST_F(HostilePages, TheReadBackFindsADocumentThatIsNotWhole)
{
    const std::string two = (out / "two.pdf").string();
    // The two-argument merge is enough, since nothing stands at two.pdf yet.
    ASSERT_TRUE(mergePdfFiles({plainPage(1), plainPage(2)}, two).ok);
    // Page 1's content stream length, used for both pages; the first check below accepts it for
    // each.
    const std::size_t length = static_cast<std::size_t>(
        read_pdf::pages(*read_pdf::open(two)).front().getKey("/Contents").getDict().getKey("/Length").getIntValue());
    using Contents = pdf_merge_engine::PageContents;
    // Each PageContents lists the lengths of a page's content streams; with the right lengths the
    // check returns nothing.
    EXPECT_EQ(checkDocument(two, {Contents {{length}}, Contents {{length}}}), "");
    // One page more than the file holds.
    EXPECT_EQ(checkDocument(two, {Contents {{length}}, Contents {{length}}, Contents {{length}}}),
              "it holds 2 pages, not 3");
    // A page expected with no stream, or with one a byte longer, both read as missing contents.
    EXPECT_EQ(checkDocument(two, {Contents {{length}}, Contents {}}), "its page 2 lacks its contents");
    EXPECT_EQ(checkDocument(two, {Contents {{length}}, Contents {{length + 1}}}), "its page 2 lacks its contents");
    // What else it holds is checked too.
    pdf_merge_engine::Expected more;
    more.pages = {Contents {{length}}, Contents {{length}}};
    // One outline item expected of a file that has none.
    more.outline = {{0, "Chapter", 0}};
    EXPECT_EQ(checkDocument(two, more), "its outline holds 0 items, not 1");
    more.outline.clear();
    // Page 1 expected to link to page index 1, which it does not.
    more.pageLinks = {{1}, {}};
    EXPECT_EQ(checkDocument(two, more), "its page 1's links do not lead where they did");
    more.pageLinks.clear();
    more.formFields = 2;
    EXPECT_EQ(checkDocument(two, more), "it holds 0 form fields, not 2");

    // A table that sends an object elsewhere, and a file cut short.
    const std::string bytes = readFile(two);
    std::string moved = bytes;
    // The start of the last classic cross-reference table.
    const std::size_t table = moved.rfind("xref\n0 ");
    ASSERT_NE(table, std::string::npos);
    // Past the "xref" line and the "0 N" subsection line to the first entry; every entry is 20
    // bytes, so three of them lead to object 3's.
    const std::size_t third = moved.find('\n', moved.find('\n', table) + 1) + 1 + 3 * 20;  // object 3's entry
    // Object 3's ten-digit offset is replaced with object 4's, so the table sends object 3 to
    // where object 4 lies.
    moved.replace(third, 10, moved.substr(third + 20, 10));                                // object 4's place
    writeFile(out / "moved.pdf", moved);
    // Any non-empty text passes: only that the check finds something wrong is required.
    EXPECT_NE(checkDocument((out / "moved.pdf").string(), {Contents {{length}}, Contents {{length}}}), "");
    writeFile(out / "cut.pdf", bytes.substr(0, bytes.size() / 2));
    // Half the bytes read only as damaged.
    EXPECT_EQ(checkDocument((out / "cut.pdf").string(), {Contents {{length}}, Contents {{length}}}), "it is damaged");
}

TEST_F(HostilePages, TheMergeProcessDoesNotGrowWithThePages)
{
    // Pages of 1 MB each: a file's objects are let go once they are written, so the merge process needs
    // no more for 24 pages than for 2.
    std::mt19937 random(7);
    std::vector<std::string> inputs;
    for (int n = 1; n <= 24; ++n) {
        // 1 << 20 bytes: 1024 by 1024 gray pixels of 8 bits, matching the image's /Width, /Height
        // and /Length.
        std::string pixels(1 << 20, '\0');
        for (char& c : pixels)
            c = static_cast<char>(random() & 0xFF);
        std::vector<std::string> objects = pageObjects(n);
        // The page names image 6, pushed next, beside its font.
        objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> "
                     "/XObject << /Im1 6 0 R >> >> /Contents 5 0 R >>";
        objects.push_back("<< /Type /XObject /Subtype /Image /Width 1024 /Height 1024 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 8 /Length " +
                          std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream");
        inputs.push_back(pageFile(n, objects));
    }
    // Two pages into the still empty target, which needs no approval; the 24-page merge then
    // replaces the earlier file written over it.
    const MergeOutcome two = mergePdfFiles({inputs[0], inputs[1]}, target());
    ASSERT_TRUE(two.ok) << two.reason;
    const MergeOutcome all = mergeOverEarlier(inputs);
    expectWhole(all, expectedTexts(24), "24 pages of 1 MB");
    // A peak of zero would make the comparison below meaningless.
    ASSERT_GT(two.peakKilobytes, 0);
    // 8 * 1024 KB is 8 MB of slack, about a third of the 22 MB of pixels the larger merge adds.
    EXPECT_LT(all.peakKilobytes, two.peakKilobytes + 8 * 1024)
        << "2 pages: " << two.peakKilobytes << " KB, 24 pages: " << all.peakKilobytes << " KB";
}

// ---- what the documents hold besides their pages ----

namespace {

// ref(4) is "4 0 R".
std::string ref(int number) { return std::to_string(number) + " 0 R"; }

// The page object of page `index` of documentObjects().
int pageObject(int index) { return 4 + 2 * index; }

// The objects of a document of `count` pages, "Page first" on, each with the entries of `pageEntries`
// at its index: 1 the catalog (with `catalogEntries`), 2 the page tree, 3 the font, then each page
// (pageObject()) followed by its contents. Objects added after them are numbered from 4 + 2 * count.
std::vector<std::string> documentObjects(int first, int count, const std::string& catalogEntries = "",
                                         const std::vector<std::string>& pageEntries = {})
{
    // /Kids lists the page objects 4, 6, 8 and on, in order.
    std::string kids;
    for (int i = 0; i < count; ++i)
        kids += ref(pageObject(i)) + " ";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + catalogEntries + " >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    for (int i = 0; i < count; ++i) {
        const std::string content = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(first + i) + ") Tj ET";
        // Every page names the shared font, object 3, as /F1; pageEntries[i] goes inside page i's
        // dictionary, and pages past the end of that list get nothing extra.
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                          "/Contents " +
                          ref(pageObject(i) + 1) + " " +
                          (static_cast<std::size_t>(i) < pageEntries.size() ? pageEntries[i] : "") + " >>");
        // /Length is the exact byte count of the content text.
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    return objects;
}

// Where a destination leads: the index of the page it shows, -1 for none.
int pageShown(QPDF& doc, QPDFObjectHandle dest)
{
    // Named destinations, and ones without an indirect first entry, show no page.
    if (!dest.isArray() || dest.getArrayNItems() == 0 || !dest.getArrayItem(0).isIndirect())
        return -1;
    const std::vector<QPDFObjectHandle> pages = read_pdf::pages(doc);
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i].getObjGen() == dest.getArrayItem(0).getObjGen())
            return static_cast<int>(i);
    return -1;
}

// The pages that the links of a page lead to, in their order; URI links as their address.
std::vector<std::string> linksOf(QPDF& doc, int page)
{
    std::vector<std::string> links;
    QPDFObjectHandle annots = read_pdf::pages(doc)[page].getKey("/Annots");
    // A missing or non-array /Annots yields no links.
    for (QPDFObjectHandle annot : annots.isArray() ? annots.getArrayAsVector() : std::vector<QPDFObjectHandle> {}) {
        // Widgets and other annotations are skipped.
        if (!annot.getKey("/Subtype").isNameAndEquals("/Link"))
            continue;
        QPDFObjectHandle action = annot.getKey("/A");
        if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/URI"))
            links.push_back(action.getKey("/URI").getStringValue());
        else
            links.push_back(
                std::to_string(pageShown(doc, annot.hasKey("/Dest") ? annot.getKey("/Dest") : action.getKey("/D"))));
    }
    return links;
}

}  // namespace

TEST_F(HostilePages, OutlinesAndLinksLeadToTheirPagesAlsoWhereTwoFilesShareNames)
{
    // The first file: links from page 1 to page 3 (a page copied after it), to a name of its name tree
    // and to one of its older /Dests; an outline of an indirect title and action, and a named child.
    std::vector<std::string> first = documentObjects(1, 3,
                                                     "/Outlines 12 0 R /Names << /Dests << /Kids [16 0 R] >> >> "
                                                     "/Dests << /old [6 0 R /FitH 700] >>",
                                                     {"/Annots [17 0 R 18 0 R 19 0 R 20 0 R]"});
    first.insert(first.end(),
                 {
                     "(Intro)",
                     "<< /S /GoTo /D (chap) >>",
                     "<< /Type /Outlines /First 13 0 R /Last 14 0 R /Count 3 >>",
                     "<< /Title 10 0 R /Parent 12 0 R /Next 14 0 R /A 11 0 R >>",
                     "<< /Title (Last) /Parent 12 0 R /Prev 13 0 R /Dest [8 0 R /XYZ 0 800 0] "
                     "/First 15 0 R /Last 15 0 R /Count 1 >>",
                     "<< /Title (Child) /Parent 14 0 R /Dest (chap) >>",
                     "<< /Names [(chap) [6 0 R /Fit]] /Limits [(chap) (chap)] >>",
                     "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [8 0 R /Fit] >>",
                     "<< /Type /Annot /Subtype /Link /Rect [0 10 10 20] /A << /S /GoTo /D (chap) >> >>",
                     "<< /Type /Annot /Subtype /Link /Rect [0 20 10 30] /Dest /old >>",
                     "<< /Type /Annot /Subtype /Link /Rect [0 30 10 40] /A << /S /URI "
                     "/URI (https://example.invalid/) >> >>",
                 });
    // The second file uses the name "chap" for a page of its own, and keeps "zz" in a leaf of its tree
    // whose /Limits leave it out.
    std::vector<std::string> second = documentObjects(
        4, 2, "/Outlines 8 0 R /Names << /Dests << /Kids [10 0 R 11 0 R] >> >>", {"/Annots [12 0 R 13 0 R]"});
    // Two pages take objects 1 to 7; "chap" in leaf 11 leads to object 6, this file's second page,
    // and "zz" in leaf 10 lies outside that leaf's /Limits of (a) to (b).
    second.insert(second.end(),
                  {
                      "<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>",
                      "<< /Title (Y chap) /Parent 8 0 R /Dest (chap) >>",
                      "<< /Names [(a) [4 0 R /Fit] (zz) [6 0 R /Fit]] /Limits [(a) (b)] >>",
                      "<< /Names [(chap) [6 0 R /Fit]] /Limits [(c) (d)] >>",
                      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /GoTo /D (chap) >> >>",
                      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest (zz) >>",
                  });
    const std::vector<std::string> inputs = {file("first.pdf", scanner_sim::pdfOfObjects(first)),
                                             file("second.pdf", scanner_sim::pdfOfObjects(second))};
    expectWhole(mergeOverEarlier(inputs), expectedTexts(5), "links and names");

    const std::unique_ptr<QPDF> merged = read_pdf::open(target());
    // Page 1's links: object 8 is the first file's third page, "chap" and /old both its second
    // page, then the address.
    EXPECT_EQ(linksOf(*merged, 0), (std::vector<std::string> {"2", "1", "1", "https://example.invalid/"}));
    // Merged page index 3 is the second file's first page; its "chap" and its "zz" beyond /Limits
    // both lead to index 4, not to the first file's "chap".
    EXPECT_EQ(linksOf(*merged, 3), (std::vector<std::string> {"4", "4"}));
    const ReadOutline read = readOutline(target());
    EXPECT_EQ(read.items, (std::vector<std::string> {"Intro", "Last", ".Child", "Y chap"}));
    // Intro reaches index 1 through its indirect action and "chap"; Child uses the first file's
    // "chap", while "Y chap" uses the second's.
    EXPECT_EQ(read.pages, (std::vector<int> {1, 2, 1, 4}));
    // Every destination names the page itself: the two files' names cannot meet in the merged one.
    EXPECT_FALSE(merged->getRoot().hasKey("/Names"));
}

namespace {

std::string deflated(const std::string& bytes)
{
    // Level-9 zlib data for a /FlateDecode stream; the buffer is sized by compressBound and cut to
    // what compress2 wrote.
    std::string packed(compressBound(bytes.size()), '\0');
    uLongf size = packed.size();
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
              bytes.size(), 9);
    packed.resize(size);
    return packed;
}

// A one-page form: a field of `fieldEntries` whose widget is object 6, the form's font (object 7,
// `baseFont`) and, unless `appearance` is empty, its packed appearance stream (object 8), which draws
// with that font under the same name as the form's resources.
std::vector<std::string> formObjects(int number, const std::string& fieldEntries, const std::string& baseFont,
                                     const std::string& appearance, const std::string& formEntries = "")
{
    // One page, objects 1 to 5; the form's default resources name font 7 as /Helv.
    std::vector<std::string> objects = documentObjects(
        number, 1,
        "/AcroForm << /Fields [6 0 R] /DR << /Font << /Helv 7 0 R >> >> /DA (/Helv 0 Tf 0 g) " + formEntries + " >>",
        {"/Annots [6 0 R]"});
    // The widget is also the field, on page object 4; /AP is added only when there is an
    // appearance.
    objects.push_back("<< /Type /Annot /Subtype /Widget /Rect [72 600 300 620] /P 4 0 R /DA (/Helv 12 Tf 0 g) " +
                      fieldEntries + (appearance.empty() ? "" : " /AP << /N 8 0 R >>") + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /" + baseFont + " >>");
    if (!appearance.empty()) {
        const std::string packed = deflated(appearance);
        objects.push_back(
            "<< /Type /XObject /Subtype /Form /BBox [0 0 228 20] /Resources << /Font << /Helv 7 0 R >> >> "
            "/Filter /FlateDecode /Length " +
            std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream");
    }
    return objects;
}

// The font that an appearance stream draws with: the base font its resources name for the first Tf.
std::string appearanceFont(QPDFObjectHandle widget)
{
    // The normal appearance; a missing one yields a readable marker instead of an error.
    QPDFObjectHandle stream = widget.getKey("/AP").getKey("/N");
    if (!stream.isStream())
        return "no appearance";
    const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
    const std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    // The name is the token before the first " Tf": in "/Helv 12 Tf" the last slash before it
    // starts "/Helv", cut at the next space.
    const std::size_t tf = text.find(" Tf");
    const std::size_t slash = text.rfind('/', tf);
    if (tf == std::string::npos || slash == std::string::npos)
        return "no font";
    const std::string name = text.substr(slash, text.find(' ', slash) - slash);
    // The name is looked up in the stream's own resources, so the answer is the font this
    // appearance really draws with, e.g. "/Helvetica"; a name missing there yields "no font
    // /Helv".
    QPDFObjectHandle font = stream.getDict().getKey("/Resources").getKey("/Font").getKey(name);
    return font.isDictionary() ? font.getKey("/BaseFont").getName() : "no font " + name;
}

}  // namespace

TEST_F(HostilePages, FormFieldsOfEveryFileAreKeptWithTheirAppearances)
{
    const std::string drawn = "/Tx BMC BT /Helv 12 Tf 2 5 Td (Alice) Tj ET EMC";
    const std::vector<std::string> inputs = {
        // Two forms whose fields and fonts have the same names, and not the same fonts.
        pageFile(1, formObjects(1, "/FT /Tx /T (name) /V (Alice)", "Helvetica", drawn)),
        pageFile(2, formObjects(2, "/FT /Tx /T (name) /V (Alice)", "Courier", drawn)),
        // A form that leaves its appearances to the viewer, and one whose check box has its own.
        pageFile(3, formObjects(3, "/FT /Tx /T (city) /V (Oslo)", "Helvetica", "", "/NeedAppearances true")),
        pageFile(4,
                 formObjects(4, "/FT /Btn /T (agree) /V /Yes /AS /Yes", "Helvetica",
                             "q 0 0 1 rg 0 0 10 10 re f Q BT /Helv 8 Tf (x) Tj ET")),
    };
    expectWhole(mergeOverEarlier(inputs), expectedTexts(4), "forms");

    const std::unique_ptr<QPDF> merged = read_pdf::open(target());
    QPDFAcroFormDocumentHelper forms(*merged);
    std::set<std::string> names;
    for (QPDFFormFieldObjectHelper& field : forms.getFormFields())
        names.insert(field.getFullyQualifiedName());
    // Four fields but only three of the original names: of the two "name" fields, one keeps it and
    // the other gets a new name.
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(names.count("city") + names.count("agree") + names.count("name"), 3u);
    // No flag asks the viewer to draw every field again, which would blank the check box.
    EXPECT_FALSE(forms.getNeedAppearances());

    std::vector<QPDFObjectHandle> widgets;
    // Each page's first annotation, its only widget.
    for (QPDFObjectHandle page : read_pdf::pages(*merged))
        widgets.push_back(page.getKey("/Annots").getArrayItem(0));
    ASSERT_EQ(widgets.size(), 4u);
    // Each form's text is drawn with its own font, also where the font's name was taken.
    EXPECT_EQ(appearanceFont(widgets[0]), "/Helvetica");
    EXPECT_EQ(appearanceFont(widgets[1]), "/Courier");
    // The field left to the viewer has its appearance, with its value.
    ASSERT_TRUE(widgets[2].getKey("/AP").getKey("/N").isStream());
    const std::shared_ptr<Buffer> city = widgets[2].getKey("/AP").getKey("/N").getStreamData(qpdf_dl_generalized);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(city->getBuffer()), city->getSize()).find("(Oslo)"),
              std::string::npos);
    EXPECT_EQ(appearanceFont(widgets[3]), "/Helvetica");
}

TEST_F(HostilePages, StringsOfEncryptedFilesComeOutExactly)
{
    // A title, an address and a field value, each of a length that the ciphers pad.
    std::vector<std::string> objects =
        documentObjects(1, 1, "/Outlines 7 0 R /AcroForm << /Fields [9 0 R] >>", {"/Annots [6 0 R 9 0 R]"});
    objects.insert(objects.end(),
                   {
                       "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /URI "
                       "/URI (https://example.invalid/) >> >>",
                       "<< /Type /Outlines /First 8 0 R /Last 8 0 R /Count 1 >>",
                       "<< /Title (Overview) /Parent 7 0 R /Dest [4 0 R /Fit] >>",
                       "<< /Type /Annot /Subtype /Widget /Rect [72 600 300 620] /FT /Tx /T (name) "
                       "/V (Alice Example) >>",
                   });
    const std::string plain = file("strings.pdf", scanner_sim::pdfOfObjects(objects));
    for (const Encryption& c : kEncryptions) {
        const std::string encrypted = (pages / "encrypted.pdf").string();
        // The same plain file is encrypted afresh by each handler.
        run("qpdf " + c.options + " '" + plain + "' '" + encrypted + "'");
        // The strings file's page also reads "Page 1", as documentObjects(1, ...) made it.
        expectWhole(mergeOverEarlier({plainPage(1), encrypted}), {"Page 1", "Page 1"}, c.what);
        EXPECT_TRUE(notEncrypted(target())) << c.what;
        const std::unique_ptr<QPDF> merged = read_pdf::open(target());
        EXPECT_EQ(linksOf(*merged, 1), std::vector<std::string> {"https://example.invalid/"}) << c.what;
        EXPECT_EQ(readOutline(target()).items, std::vector<std::string> {"Overview"}) << c.what;
        std::vector<std::string> values;
        for (QPDFFormFieldObjectHelper& field : QPDFAcroFormDocumentHelper(*merged).getFormFields())
            values.push_back(field.getFullyQualifiedName() + "=" + field.getValue().getStringValue());
        // Full name and value, both strings that were encrypted, must match byte for byte.
        EXPECT_EQ(values, std::vector<std::string> {"name=Alice Example"}) << c.what;
    }
}

TEST_F(HostilePages, DamagedFilesThatCanBeRepairedAreMerged)
{
    const std::string whole = scanner_sim::pdfOfObjects(pageObjects(2));
    std::vector<std::string> untyped = pageObjects(2);
    // Removes the page's "/Type /Page " entry, 12 bytes with its trailing space.
    untyped[2].replace(untyped[2].find("/Type /Page "), 12, "");
    std::string shifted = whole;
    const std::size_t table = shifted.rfind("xref\n");
    // 40 spaces at byte 200, or at the start if the table lies earlier, so each object after that
    // point sits 40 bytes past where the table says.
    shifted.insert(table > 200 ? 200 : 0, std::string(40, ' '));  // every object after it moves
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // Each must be repaired by the reader and merged, not refused: the end marker cut off, an HTTP
    // header before %PDF, offsets 40 bytes off, and a page without its type.
    const std::vector<Case> cases = {
        {"no %%EOF at its end", whole.substr(0, whole.rfind("%%EOF"))},
        {"junk before %PDF", "HTTP/1.1 200 OK\r\n\r\n" + whole},
        {"cross-reference offsets that are not where the objects are", shifted},
        {"a page without /Type /Page", scanner_sim::pdfOfObjects(untyped)},
    };
    for (const Case& c : cases) {
        const std::string damaged = file("damaged.pdf", c.bytes);
        expectWhole(mergeOverEarlier({plainPage(1), damaged, plainPage(3)}), expectedTexts(3), c.what);
    }
}

TEST_F(HostilePages, LayersOfEveryFileAreJoinedWithTheirStates)
{
    // One page whose layer is object 6, with the default-state entries of `state`.
    auto layered = [&](int number, const std::string& state) {
        std::vector<std::string> objects =
            documentObjects(number, 1, "/OCProperties << /OCGs [6 0 R] /D << /Order [6 0 R] " + state + " >> >>",
                            {"/Resources << /Font << /F1 3 0 R >> /Properties << /L1 6 0 R >> >>"});
        // The page's default /Resources, 39 bytes with its trailing space, is removed, so the one
        // from pageEntries, holding the layer as /L1, is its only resources.
        objects[3].replace(objects[3].find("/Resources << /Font << /F1 3 0 R >> >> "), 39, "");
        objects.push_back("<< /Type /OCG /Name (Layer " + std::to_string(number) + ") >>");
        return pageFile(number, objects);
    };
    // Layer 1 is on by default, layer 2 listed as off, layer 3 off through /BaseState /OFF.
    expectWhole(mergeOverEarlier({layered(1, ""), layered(2, "/OFF [6 0 R]"), layered(3, "/BaseState /OFF")}),
                expectedTexts(3), "layers");
    const std::unique_ptr<QPDF> merged = read_pdf::open(target());
    QPDFObjectHandle properties = merged->getRoot().getKey("/OCProperties");
    ASSERT_TRUE(properties.isDictionary());
    auto layerNames = [](QPDFObjectHandle list) {
        std::vector<std::string> names;
        for (QPDFObjectHandle layer : list.isArray() ? list.getArrayAsVector() : std::vector<QPDFObjectHandle> {})
            names.push_back(layer.getKey("/Name").getStringValue());
        return names;
    };
    EXPECT_EQ(layerNames(properties.getKey("/OCGs")), (std::vector<std::string> {"Layer 1", "Layer 2", "Layer 3"}));
    // The merged /OFF lists layers 2 and 3: a file's base state of off becomes an explicit entry
    // for its layer.
    EXPECT_EQ(layerNames(properties.getKey("/D").getKey("/OFF")), (std::vector<std::string> {"Layer 2", "Layer 3"}));
    // Each page's layer is the merged document's own.
    std::vector<QPDFObjectHandle> pages = read_pdf::pages(*merged);
    // Page i's /L1 must be the i-th merged OCG itself, the same object.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pages[i].getKey("/Resources").getKey("/Properties").getKey("/L1").getObjGen(),
                  properties.getKey("/OCGs").getArrayItem(i).getObjGen());
}
