// The PDF merge: every page in order, inherited page attributes and outlines carried over, the viewer
// settings, and every failure returned with its path and reason while nothing half-written is left.
#include "output/pdf_merge.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <podofo/podofo.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "output/pdf_merge_engine.h"
#include "scanner_sim/Documents.h"
#include "tests/shared/test_pdfs.h"
#include "tests/shared/file_io.h"

namespace fs = std::filesystem;
using pdf_merge::MergeOutcome;
using pdf_merge::mergePdfFiles;

namespace {

// PoDoFo logs what it parses; the test's own loads and writes are quiet like the merge.
const bool kQuietPdf = (PoDoFo::PdfError::EnableLogging(false), true);
// The merge program of this build.
const bool kMergeProgram = (pdf_merge::setMergeProgram(OSTRELSCAN_MERGE_PROGRAM), true);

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
    const fs::path path = folder / ("page" + std::to_string(number) + ".pdf");
    writeFile(path, scanner_sim::pdfPage(number));
    if (options.inheritedBox.empty() && options.outline.empty())
        return path.string();

    PoDoFo::PdfMemDocument doc;
    doc.Load(path.c_str());
    if (!options.inheritedBox.empty()) {
        PoDoFo::PdfArray box;
        for (int v : options.inheritedBox)
            box.push_back(PoDoFo::PdfObject(static_cast<PoDoFo::pdf_int64>(v)));
        PoDoFo::PdfDictionary& page = doc.GetPage(0)->GetObject()->GetDictionary();
        PoDoFo::PdfDictionary& root = doc.GetPagesTree()->GetObject()->GetDictionary();
        root.AddKey("MediaBox", box);
        root.AddKey("Resources", *page.GetKey("Resources"));
        page.RemoveKey("MediaBox");
        page.RemoveKey("Resources");
    }
    if (!options.outline.empty())
        doc.GetOutlines()->CreateRoot(PoDoFo::PdfString(options.outline));
    doc.Write(path.c_str());
    return path.string();
}

// The "Page N" text of every page of a document, in page order.
std::vector<std::string> pageTexts(PoDoFo::PdfMemDocument& doc)
{
    std::vector<std::string> texts;
    for (int i = 0; i < doc.GetPageCount(); ++i) {
        char* contents = nullptr;
        PoDoFo::pdf_long length = 0;
        doc.GetPage(i)->GetContents()->GetStream()->GetFilteredCopy(&contents, &length);
        const std::string text(contents, static_cast<std::size_t>(length));
        PoDoFo::podofo_free(contents);
        const std::size_t at = text.find("(Page ");
        texts.push_back(at == std::string::npos ? "?" : text.substr(at + 1, text.find(')', at) - at - 1));
    }
    return texts;
}

std::vector<std::string> expectedTexts(int count)
{
    std::vector<std::string> texts;
    for (int i = 1; i <= count; ++i)
        texts.push_back("Page " + std::to_string(i));
    return texts;
}

std::string catalogName(PoDoFo::PdfMemDocument& doc, const char* key)
{
    const PoDoFo::PdfObject* value = doc.GetCatalog()->GetDictionary().GetKey(key);
    return value && value->IsName() ? value->GetName().GetName() : std::string();
}

bool hidesToolbar(PoDoFo::PdfMemDocument& doc)
{
    const PoDoFo::PdfObject* prefs = doc.GetCatalog()->GetIndirectKey("ViewerPreferences");
    if (!prefs || !prefs->IsDictionary())
        return false;
    const PoDoFo::PdfObject* hide = prefs->GetDictionary().GetKey("HideToolbar");
    return hide && hide->IsBool() && hide->GetBool();
}

// Files in the folder other than the given ones (a half-written merge would show here).
std::vector<std::string> strayFiles(const fs::path& folder, const std::vector<std::string>& known)
{
    std::vector<std::string> stray;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string path = entry.path().string();
        if (std::find(known.begin(), known.end(), path) == known.end())
            stray.push_back(entry.path().filename().string());
    }
    return stray;
}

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
    for (int count : {1, 3}) {
        const std::vector<std::string> inputs = makePages(count);
        const fs::path target = out / ("merged" + std::to_string(count) + ".pdf");
        const MergeOutcome outcome = mergePdfFiles(inputs, target.string());
        ASSERT_TRUE(outcome.ok) << outcome.path << ": " << outcome.reason;

        PoDoFo::PdfMemDocument merged;
        merged.Load(target.c_str());
        EXPECT_EQ(merged.GetPageCount(), count);
        EXPECT_EQ(pageTexts(merged), expectedTexts(count));
        EXPECT_EQ(catalogName(merged, "PageMode"), "UseOutlines");
        EXPECT_EQ(catalogName(merged, "PageLayout"), "TwoColumnLeft");
        EXPECT_TRUE(hidesToolbar(merged));
        // Another PDF tool reads the file without a complaint.
        const std::string check = "qpdf --check '" + target.string() + "' > /dev/null 2>&1";
        EXPECT_EQ(std::system(check.c_str()), 0) << "qpdf --check failed on " << target;
        // The inputs stay as they were.
        for (const std::string& input : inputs)
            EXPECT_TRUE(fs::exists(input));
    }
    EXPECT_TRUE(strayFiles(out, {(out / "merged1.pdf").string(), (out / "merged3.pdf").string()}).empty());
}

TEST_F(PdfMerge, TheMergedFileTakesTheModeOfAnyNewFile)
{
    // Not the private mode of the file it is written in first: others may read a shared output folder.
    for (const mode_t mask : {mode_t(022), mode_t(077)}) {
        const mode_t saved = umask(mask);
        const fs::path target = out / ("mode" + std::to_string(mask) + ".pdf");
        const MergeOutcome outcome = mergePdfFiles(makePages(2), target.string());
        umask(saved);
        ASSERT_TRUE(outcome.ok) << outcome.reason;
        struct stat info
        {
        };
        ASSERT_EQ(stat(target.c_str(), &info), 0);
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
    PoDoFo::PdfMemDocument merged;
    merged.Load(target.c_str());
    ASSERT_EQ(merged.GetPageCount(), count);
    EXPECT_EQ(pageTexts(merged), expectedTexts(count));
    const std::string pagesCount =
        "test \"$(qpdf --show-npages '" + target.string() + "')\" = " + std::to_string(count);
    EXPECT_EQ(std::system(pagesCount.c_str()), 0);
}

TEST_F(PdfMerge, InheritedPageSizesAndOutlinesAreCarriedOver)
{
    const std::vector<std::string> inputs = {
        makePage(pages, 1, {{0, 0, 300, 400}, "Chapter 1"}),
        makePage(pages, 2, {{0, 0, 500, 600}, ""}),
        makePage(pages, 3, {{}, "Chapter 3"}),
        makePage(pages, 4, {{0, 0, 200, 250}, "Chapter 4"}),
    };
    const fs::path target = out / "chapters.pdf";
    const MergeOutcome outcome = mergePdfFiles(inputs, target.string());
    ASSERT_TRUE(outcome.ok) << outcome.path << ": " << outcome.reason;

    PoDoFo::PdfMemDocument merged;
    merged.Load(target.c_str());
    ASSERT_EQ(merged.GetPageCount(), 4);
    EXPECT_EQ(pageTexts(merged), expectedTexts(4));
    const double widths[] = {300, 500, 595, 200};
    const double heights[] = {400, 600, 842, 250};
    for (int i = 0; i < 4; ++i) {
        const PoDoFo::PdfRect box = merged.GetPage(i)->GetMediaBox();
        EXPECT_EQ(box.GetWidth(), widths[i]) << "page " << i + 1;
        EXPECT_EQ(box.GetHeight(), heights[i]) << "page " << i + 1;
    }

    // Each page keeps its own font, also where it inherited its resources.
    std::vector<PoDoFo::PdfReference> fonts;
    for (int i = 0; i < 4; ++i) {
        const PoDoFo::PdfObject* resources = merged.GetPage(i)->GetResources();
        ASSERT_NE(resources, nullptr) << "page " << i + 1;
        const PoDoFo::PdfObject* font = resources->GetDictionary().GetKey("Font")->GetDictionary().GetKey("F1");
        ASSERT_TRUE(font && font->IsReference()) << "page " << i + 1;
        EXPECT_EQ(std::count(fonts.begin(), fonts.end(), font->GetReference()), 0) << "page " << i + 1;
        fonts.push_back(font->GetReference());
        const PoDoFo::PdfObject* target = merged.GetObjects().GetObject(font->GetReference());
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->GetDictionary().GetKeyAsName("Type"), PoDoFo::PdfName("Font"));
    }

    std::vector<std::string> titles;
    PoDoFo::PdfOutlines* outlines = merged.GetOutlines(PoDoFo::ePdfDontCreateObject);
    ASSERT_NE(outlines, nullptr);
    for (PoDoFo::PdfOutlineItem* item = outlines->First(); item; item = item->Next())
        titles.push_back(item->GetTitle().GetStringUtf8());
    EXPECT_EQ(titles, (std::vector<std::string> {"Chapter 1", "Chapter 3", "Chapter 4"}));
}

TEST_F(PdfMerge, FailuresNameThePathAndTheReasonAndLeaveTheTargetAlone)
{
    std::vector<std::string> good = makePages(3);
    const std::string notPdf = (pages / "notpdf.pdf").string();
    writeFile(notPdf, "this is not a PDF file at all\n");
    const std::string truncated = (pages / "truncated.pdf").string();
    const std::string whole = scanner_sim::pdfPage(9);
    writeFile(truncated, whole.substr(0, whole.size() / 3));
    const std::string missing = (pages / "missing.pdf").string();
    fs::create_directory(out / "taken.pdf");
    const std::string existing = (out / "existing.pdf").string();
    writeFile(existing, "the earlier merge");

    struct Case
    {
        const char* what;
        std::vector<std::string> inputs;
        std::string target;
        std::string failedPath;
    };
    const std::vector<Case> cases = {
        {"first page not a PDF", {notPdf, good[0], good[1]}, existing, notPdf},
        {"later page not a PDF", {good[0], good[1], notPdf, good[2]}, existing, notPdf},
        {"page cut short", {good[0], truncated}, existing, truncated},
        {"page gone", {good[0], missing}, existing, missing},
        {"folder gone", good, (out / "gone" / "m.pdf").string(), (out / "gone" / "m.pdf").string()},
        {"target is a folder", good, (out / "taken.pdf").string(), (out / "taken.pdf").string()},
        {"no pages", {}, (out / "none.pdf").string(), (out / "none.pdf").string()},
    };
    for (const auto& c : cases) {
        const MergeOutcome outcome = mergePdfFiles(c.inputs, c.target);
        EXPECT_FALSE(outcome.ok) << c.what;
        EXPECT_EQ(outcome.path, c.failedPath) << c.what;
        EXPECT_FALSE(outcome.reason.empty()) << c.what;
    }
    EXPECT_EQ(readFile(existing), "the earlier merge");
    EXPECT_TRUE(fs::is_directory(out / "taken.pdf"));
    EXPECT_FALSE(fs::exists(out / "none.pdf"));
    EXPECT_TRUE(strayFiles(out, {existing, (out / "taken.pdf").string()}).empty());
}

TEST_F(PdfMerge, AnEarlierFileAtTheTargetIsReplacedWhole)
{
    const fs::path target = out / "merged.pdf";
    writeFile(target, std::string(2 * 1024 * 1024, 'x'));
    const std::vector<std::string> pages = makePages(2);
    pdf_merge::MergePlacing placing;
    placing.approved = whole_file::idOf(target.string());
    ASSERT_TRUE(mergePdfFiles(pages, target.string(), pdf_merge::limitsFor(pages), placing).ok);
    const std::string merged = readFile(target);
    EXPECT_EQ(merged.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(merged.find("xxxxxxxx"), std::string::npos);
    EXPECT_TRUE(strayFiles(out, {target.string()}).empty());
}

// ---- the folder changing under the merge ----

namespace {

// Runs `act` at one moment of the hidden file's life (see whole_file::setTestHook), once.
struct AtMoment
{
    AtMoment(const std::string& moment, std::function<void(const std::string& path)> act)
    {
        whole_file::setTestHook([moment, act, done = false](const char* now, const std::string& path) mutable {
            if (!done && moment == now) {
                done = true;
                act(path);
            }
        });
    }
    ~AtMoment() { whole_file::setTestHook(nullptr); }
};

}  // namespace

TEST_F(PdfMerge, TheMergeNeverWritesThroughALinkPlantedForItsFile)
{
    // Another user's process puts a link to a file of the operator's where the merge's hidden file was,
    // between its making and the merge program's work.
    const fs::path victim = folder / "victim.txt";
    writeFile(victim, "the operator's own");
    const fs::path target = out / "Mrg_001.pdf";
    MergeOutcome outcome;
    {
        AtMoment planted("made", [&](const std::string& hidden) {
            fs::remove(hidden);
            fs::create_symlink(victim, hidden);
        });
        outcome = mergePdfFiles(makePages(2), target.string());
    }
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.path, target.string());
    EXPECT_EQ(outcome.reason, "it was moved or replaced by another program while it was written");
    EXPECT_EQ(readFile(victim), "the operator's own");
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
        fs::remove(target, ec);
        fs::remove(other, ec);
        pdf_merge::MergePlacing placing;
        if (c.earlier) {
            writeFile(target, "the earlier merge");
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
        EXPECT_EQ(readFile(target), "saved meanwhile") << c.what;
        if (c.askAnother) {
            EXPECT_TRUE(outcome.ok) << c.what << ": " << outcome.reason;
            EXPECT_EQ(asked, std::vector<std::string> {target.string()}) << c.what;
            EXPECT_EQ(outcome.path, other.string()) << c.what;
            EXPECT_EQ(readFile(other).rfind("%PDF-", 0), 0u) << c.what;
            EXPECT_TRUE(strayFiles(out, {target.string(), other.string()}).empty()) << c.what;
        } else {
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

bool qpdfChecks(const std::string& path)
{
    const std::string command = "qpdf --check '" + path + "' > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// qpdf itself says the file is not encrypted.
bool notEncrypted(const std::string& path)
{
    const std::string command = "qpdf --show-encryption '" + path + "' 2>/dev/null | grep -q 'File is not encrypted'";
    return std::system(command.c_str()) == 0;
}

std::string run(const std::string& command)
{
    EXPECT_EQ(std::system((command + " > /dev/null 2>&1").c_str()), 0) << command;
    return command;
}

// An outline item of a test file: its title and the index of its parent item (-1: top level).
struct OutlineSpec
{
    std::string title;
    int parent = -1;
};

// The page's objects with an outline (object 6 its root, items from object 7 on, every item open and
// pointing at the page). `lastNext`, when given, is put as /Next of the last top-level item.
std::vector<std::string> withOutline(std::vector<std::string> objects, const std::vector<OutlineSpec>& items,
                                     const std::string& lastNext = "")
{
    const int root = static_cast<int>(objects.size()) + 1;
    auto ref = [&](int item) { return std::to_string(root + 1 + item) + " 0 R"; };
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /Outlines " + std::to_string(root) + " 0 R >>";
    const int count = static_cast<int>(items.size());
    std::vector<int> first(count, -1), last(count, -1), prev(count, -1), next(count, -1), visible(count, 0);
    int rootFirst = -1, rootLast = -1;
    std::vector<int> lastChildOf(count, -1);
    int lastTop = -1;
    for (int i = 0; i < count; ++i) {
        const int parent = items[i].parent;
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
        for (int up = parent; up >= 0; up = items[up].parent)
            ++visible[up];
    }
    objects.push_back("<< /Type /Outlines /First " + ref(rootFirst) + " /Last " + ref(rootLast) + " /Count " +
                      std::to_string(count) + " >>");
    for (int i = 0; i < count; ++i) {
        std::string item = "<< /Title (" + items[i].title + ") /Parent " +
            (items[i].parent < 0 ? std::to_string(root) + " 0 R" : ref(items[i].parent)) + " /Dest [3 0 R /Fit]";
        if (prev[i] >= 0)
            item += " /Prev " + ref(prev[i]);
        if (next[i] >= 0)
            item += " /Next " + ref(next[i]);
        else if (items[i].parent < 0 && i == rootLast && !lastNext.empty())
            item += " /Next " + lastNext;
        if (first[i] >= 0)
            item += " /First " + ref(first[i]) + " /Last " + ref(last[i]) + " /Count " + std::to_string(visible[i]);
        objects.push_back(item + " >>");
    }
    return objects;
}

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

void readItems(const std::vector<PoDoFo::PdfReference>& pageRefs, PoDoFo::PdfObject* parent, const std::string& indent,
               ReadOutline& read)
{
    PoDoFo::PdfObject* previous = nullptr;
    PoDoFo::PdfObject* item = parent->GetIndirectKey("First");
    int count = 0;
    for (; item; item = item->GetIndirectKey("Next")) {
        ASSERT_LT(++count, 200000) << "the outline loops";
        const PoDoFo::PdfObject* up = item->GetDictionary().GetKey("Parent");
        ASSERT_TRUE(up && up->IsReference());
        EXPECT_EQ(up->GetReference(), parent->Reference()) << indent;
        const PoDoFo::PdfObject* back = item->GetDictionary().GetKey("Prev");
        if (previous) {
            ASSERT_TRUE(back && back->IsReference());
            EXPECT_EQ(back->GetReference(), previous->Reference());
        } else {
            EXPECT_EQ(back, nullptr);
        }
        read.items.push_back(indent + item->GetIndirectKey("Title")->GetString().GetStringUtf8());
        const PoDoFo::PdfObject* dest = item->GetIndirectKey("Dest");
        int page = -1;
        if (dest && dest->IsArray() && !dest->GetArray().empty() && dest->GetArray()[0].IsReference())
            page = static_cast<int>(std::find(pageRefs.begin(), pageRefs.end(), dest->GetArray()[0].GetReference()) -
                                    pageRefs.begin());
        read.pages.push_back(page);
        readItems(pageRefs, item, indent + ".", read);
        previous = item;
    }
    const PoDoFo::PdfObject* lastLink = parent->GetDictionary().GetKey("Last");
    if (previous) {
        ASSERT_TRUE(lastLink && lastLink->IsReference()) << indent;
        EXPECT_EQ(lastLink->GetReference(), previous->Reference());
    }
}

// Loaded from memory: parsed from the file, PoDoFo asks the system for its place at every token, which
// takes long for a file of 10^5 objects.
void loadFromMemory(PoDoFo::PdfMemDocument& doc, const std::string& path)
{
    const std::string bytes = readFile(path);
    doc.LoadFromBuffer(bytes.data(), static_cast<long>(bytes.size()));
}

ReadOutline readOutline(const std::string& path)
{
    ReadOutline read;
    PoDoFo::PdfMemDocument doc;
    loadFromMemory(doc, path);
    PoDoFo::PdfObject* root = doc.GetCatalog()->GetIndirectKey("Outlines");
    std::vector<PoDoFo::PdfReference> pageRefs;
    for (int i = 0; i < doc.GetPageCount(); ++i)
        pageRefs.push_back(doc.GetPage(i)->GetObject()->Reference());
    if (root)
        readItems(pageRefs, root, "", read);
    return read;
}

class HostilePages : public PdfMerge
{
protected:
    std::string file(const std::string& name, const std::string& bytes)
    {
        const std::string path = (pages / name).string();
        writeFile(path, bytes);
        return path;
    }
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
        return mergePdfFiles(inputs, target(), limits ? *limits : pdf_merge::limitsFor(inputs), placing);
    }
    std::string target() const { return (out / "merged.pdf").string(); }
    void expectFailureNaming(const MergeOutcome& outcome, const std::string& path, const std::string& what)
    {
        EXPECT_FALSE(outcome.ok) << what;
        EXPECT_EQ(outcome.path, path) << what << ": " << outcome.reason;
        EXPECT_FALSE(outcome.reason.empty()) << what;
        EXPECT_EQ(readFile(target()), "the earlier merge") << what;
        EXPECT_TRUE(strayFiles(out, {target()}).empty()) << what;
    }
    void expectWhole(const MergeOutcome& outcome, const std::vector<std::string>& texts, const std::string& what,
                     bool checkWithQpdf = true)
    {
        ASSERT_TRUE(outcome.ok) << what << ": " << outcome.path << ": " << outcome.reason;
        PoDoFo::PdfMemDocument merged;
        loadFromMemory(merged, target());
        EXPECT_EQ(pageTexts(merged), texts) << what;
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
        std::vector<std::string> objects = pageObjects(number);
        objects.push_back("");
        objects.push_back("");
        objects.push_back("<< /Producer (Edited) >>");
        return pageFile(number, objects, " /Info 8 0 R");
    };
    auto streamed = [&](int number) {
        const std::string plain = plainPage(number);
        const std::string path = (pages / ("streamed" + std::to_string(number) + ".pdf")).string();
        run("qpdf --object-streams=generate '" + plain + "' '" + path + "'");
        return path;
    };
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
        std::vector<std::string> objects = pageObjects(2);
        objects[3] = test_pdfs::nestedDictionary(depth);
        const std::string bad = file("deep.pdf", scanner_sim::pdfOfObjects(objects));
        const MergeOutcome outcome = mergeOverEarlier({plainPage(1), bad, plainPage(3)});
        expectFailureNaming(outcome, bad, "nested " + std::to_string(depth));
        EXPECT_NE(outcome.reason.find("100 levels deep"), std::string::npos) << outcome.reason;
    }
    // Nesting just inside the bound is merged.
    std::vector<std::string> objects = pageObjects(2);
    objects[3] = test_pdfs::nestedDictionary(90);
    expectWhole(mergeOverEarlier({plainPage(1), file("deep.pdf", scanner_sim::pdfOfObjects(objects))}),
                expectedTexts(2), "nested 90");

    // Inside an object stream only the parser sees it, and its stack overflows: the merge process dies,
    // the program does not.
    const std::string hidden =
        file("hidden.pdf", test_pdfs::pageWithStreamedObject(2, test_pdfs::nestedDictionary(100000)));
    const MergeOutcome outcome = mergeOverEarlier({plainPage(1), hidden, plainPage(3)});
    expectFailureNaming(outcome, hidden, "nested 10^5 in an object stream");
    EXPECT_EQ(outcome.reason.rfind("the merge stopped: ", 0), 0u) << outcome.reason;
}

TEST_F(HostilePages, TheMergeProcessIsStoppedAtItsLimits)
{
    // 2000 levels in an object stream keep the parser busy for minutes.
    const std::string slow = file("slow.pdf", test_pdfs::pageWithStreamedObject(2, test_pdfs::nestedDictionary(2000)));
    pdf_merge::MergeLimits limits = pdf_merge::limitsFor({slow});
    limits.cpuSeconds = 1;
    limits.wallSeconds = 60;
    const auto start = std::chrono::steady_clock::now();
    MergeOutcome outcome = mergeOverEarlier({plainPage(1), slow, plainPage(3)}, &limits);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    expectFailureNaming(outcome, slow, "processor time");
    EXPECT_EQ(outcome.reason, "the merge stopped: it used more than 1 s of processor time");
    EXPECT_LT(took, 30) << "the clock, not the processor limit, stopped it";

    // An object stream that unpacks to 128 MB, against 64 MB of address space.
    std::string packed(compressBound(128u << 20), '\0');
    {
        const std::string spaces = test_pdfs::objectStreamOf(std::string(128u << 20, ' ') + "0");
        uLongf size = packed.size();
        ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                            reinterpret_cast<const Bytef*>(spaces.data()), spaces.size(), 9),
                  Z_OK);
        packed.resize(size);
    }
    const std::string bomb = file("bomb.pdf", test_pdfs::pageWithObjectStream(2, packed, " /Filter /FlateDecode"));
    limits = pdf_merge::limitsFor({bomb});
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
    const std::vector<Case> cases = {
        {"crashes", "kill -SEGV $$", "the merge stopped: it crashed (Segmentation fault)"},
        {"fails without a word", "exit 3", "the merge stopped: it ended with exit status 3 before it was done"},
        {"ends well without a result", "exit 0", "the merge stopped: it ended with exit status 0 before it was done"},
        {"hangs", "exec sleep 60", "the merge stopped: it took longer than 1 s"},
        {"hangs with its output closed", "exec >&-; exec sleep 60", "the merge stopped: it took longer than 1 s"},
        {"is not there", "", "the merge program cannot be started: No such file or directory"},
    };
    pdf_merge::MergeLimits limits = pdf_merge::limitsFor(inputs);
    limits.wallSeconds = 1;
    const std::string program = (folder / "fake-merge").string();
    for (const Case& c : cases) {
        std::error_code ec;
        fs::remove(program, ec);
        if (!c.script.empty()) {
            writeFile(program, "#!/bin/sh\n" + c.script + "\n");
            fs::permissions(program, fs::perms::owner_all);
        }
        pdf_merge::setMergeProgram(program);
        const auto start = std::chrono::steady_clock::now();
        const MergeOutcome outcome = mergeOverEarlier(inputs, &limits);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pdf_merge::setMergeProgram(OSTRELSCAN_MERGE_PROGRAM);
        expectFailureNaming(outcome, c.script.empty() ? program : target(), c.what);
        EXPECT_EQ(outcome.reason, c.reason) << c.what;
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
        expectedPages.push_back(n - 1);
        if (n == 3) {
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
    PoDoFo::PdfMemDocument merged;
    merged.Load(target().c_str());
    EXPECT_EQ(merged.GetCatalog()->GetIndirectKey("Outlines")->GetIndirectKeyAsLong("Count"), 11);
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
    for (int i = 0; i < 70; ++i)
        deep.push_back({"Level " + std::to_string(i), i - 1});
    std::vector<std::string> notAnItem = withOutline(pageObjects(1), two);
    notAnItem.push_back("42");
    notAnItem[5] = "<< /Type /Outlines /First 9 0 R /Count 1 >>";
    std::vector<std::string> rootNotADictionary = pageObjects(1);
    rootNotADictionary[0] = "<< /Type /Catalog /Pages 2 0 R /Outlines [1 2 3] >>";
    const std::vector<Case> cases = {
        {"a loop", withOutline(pageObjects(1), two, "7 0 R")},
        {"a loop to itself", withOutline(pageObjects(1), topLevel({"Alone"}), "7 0 R")},
        {"70 levels", withOutline(pageObjects(1), deep)},
        {"an item that is a number", notAnItem},
        {"a root that is an array", rootNotADictionary},
    };
    const std::string second = pageFile(2, withOutline(pageObjects(2), topLevel({"Second"})));
    for (const Case& c : cases) {
        const std::string first = pageFile(1, c.objects);
        const MergeOutcome outcome = mergeOverEarlier({first, second});
        expectWhole(outcome, expectedTexts(2), c.what);
        // Noted against the file it is in, not the one read after it.
        ASSERT_EQ(outcome.notes.size(), 1u) << c.what;
        EXPECT_EQ(outcome.notes[0].rfind(first + ": its outline is left out: ", 0), 0u) << outcome.notes[0];
        EXPECT_EQ(readOutline(target()).items, std::vector<std::string> {"Second"}) << c.what;
    }
}

TEST_F(HostilePages, ALongOutlineIsKeptWhole)
{
    const int count = 100000;
    std::vector<std::string> titles;
    for (int i = 1; i <= count; ++i)
        titles.push_back("Item " + std::to_string(i));
    const std::vector<std::string> inputs = {pageFile(1, withOutline(pageObjects(1), topLevel({"Start"}))),
                                             pageFile(2, withOutline(pageObjects(2), topLevel(titles)))};
    // Within the merge process's usual limits. (qpdf takes seconds to check 10^5 objects; the links
    // are checked below.)
    expectWhole(mergeOverEarlier(inputs), expectedTexts(2), "long outline", false);
    std::vector<std::string> expected = {"Start"};
    expected.insert(expected.end(), titles.begin(), titles.end());
    EXPECT_EQ(readOutline(target()).items, expected);
}

TEST_F(HostilePages, EncryptedPagesAreMergedIntoADocumentThatIsNot)
{
    struct Case
    {
        const char* what;
        std::string options;
    };
    const std::vector<Case> cases = {
        {"RC4 40 bits", "--allow-weak-crypto --encrypt '' owner 40 --"},
        {"RC4 128 bits", "--allow-weak-crypto --encrypt '' owner 128 --use-aes=n --"},
        {"AES 128 bits", "--encrypt '' owner 128 --use-aes=y --"},
        {"AES 256 bits", "--encrypt '' owner 256 --"},
    };
    for (const Case& c : cases) {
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
    run("qpdf --encrypt '' owner 256 -- --object-streams=disable '" + plain + "' '" + whole + "'");
    for (const std::string key : {"/U ", "/O ", "/UE ", "/OE ", "/Perms "}) {
        std::string bytes = readFile(whole);
        const std::size_t at = bytes.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        bytes.replace(at + 1, key.size() - 2, std::string(key.size() - 2, 'X'));  // same length, same offsets
        const std::string broken = file("broken.pdf", bytes);
        expectFailureNaming(mergeOverEarlier({plainPage(1), broken}), broken, "without " + key);
    }

    // A page that opens only with a password is a failure that names it.
    const std::string locked = (pages / "locked.pdf").string();
    run("qpdf --encrypt secret owner 256 -- '" + plain + "' '" + locked + "'");
    const MergeOutcome outcome = mergeOverEarlier({plainPage(1), locked});
    expectFailureNaming(outcome, locked, "password");
    EXPECT_EQ(outcome.reason, "it cannot be opened without a password");
}

TEST_F(HostilePages, TheReadBackFindsADocumentThatIsNotWhole)
{
    const std::string two = (out / "two.pdf").string();
    ASSERT_TRUE(mergePdfFiles({plainPage(1), plainPage(2)}, two).ok);
    PoDoFo::PdfMemDocument doc;
    doc.Load(two.c_str());
    const std::size_t length = static_cast<std::size_t>(doc.GetPage(0)->GetContents()->GetStream()->GetLength());
    using pdf_merge_engine::checkDocument;
    using Contents = pdf_merge_engine::PageContents;
    EXPECT_EQ(checkDocument(two, {Contents {{length}}, Contents {{length}}}), "");
    EXPECT_EQ(checkDocument(two, {Contents {{length}}, Contents {{length}}, Contents {{length}}}),
              "it holds 2 pages, not 3");
    EXPECT_EQ(checkDocument(two, {Contents {{length}}, Contents {}}), "its page 2 lacks its contents");
    EXPECT_EQ(checkDocument(two, {Contents {{length}}, Contents {{length + 1}}}), "its page 2 lacks its contents");
    EXPECT_EQ(checkDocument((pages / "none.pdf").string(), {}), "No such file or directory");

    // A table that sends an object elsewhere, and a file cut short.
    const std::string bytes = readFile(two);
    std::string moved = bytes;
    const std::size_t table = moved.rfind("xref\n0 ");
    ASSERT_NE(table, std::string::npos);
    const std::size_t third = moved.find('\n', moved.find('\n', table) + 1) + 1 + 3 * 20;  // object 3's entry
    moved.replace(third, 10, moved.substr(third + 20, 10));                                // object 4's place
    writeFile(out / "moved.pdf", moved);
    EXPECT_NE(checkDocument((out / "moved.pdf").string(), {Contents {{length}}, Contents {{length}}}), "");
    writeFile(out / "cut.pdf", bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(checkDocument((out / "cut.pdf").string(), {Contents {{length}}, Contents {{length}}}),
              "its cross-reference table is damaged");
}

TEST_F(HostilePages, TheMergeProcessDoesNotGrowWithThePages)
{
    // Pages of 1 MB each: a file's objects are let go once they are written, so the merge process needs
    // no more for 24 pages than for 2.
    std::mt19937 random(7);
    std::vector<std::string> inputs;
    for (int n = 1; n <= 24; ++n) {
        std::string pixels(1 << 20, '\0');
        for (char& c : pixels)
            c = static_cast<char>(random() & 0xFF);
        std::vector<std::string> objects = pageObjects(n);
        objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> "
                     "/XObject << /Im1 6 0 R >> >> /Contents 5 0 R >>";
        objects.push_back("<< /Type /XObject /Subtype /Image /Width 1024 /Height 1024 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 8 /Length " +
                          std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream");
        inputs.push_back(pageFile(n, objects));
    }
    const MergeOutcome two = mergePdfFiles({inputs[0], inputs[1]}, target());
    ASSERT_TRUE(two.ok) << two.reason;
    const MergeOutcome all = mergeOverEarlier(inputs);
    expectWhole(all, expectedTexts(24), "24 pages of 1 MB");
    ASSERT_GT(two.peakKilobytes, 0);
    EXPECT_LT(all.peakKilobytes, two.peakKilobytes + 8 * 1024)
        << "2 pages: " << two.peakKilobytes << " KB, 24 pages: " << all.peakKilobytes << " KB";
}
