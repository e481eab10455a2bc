// The PDF merge: every page in order, inherited page attributes and outlines carried over, the viewer
// settings, and every failure returned with its path and reason while nothing half-written is left.
#include "output/pdf_merge.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <podofo/podofo.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "scanner_sim/Documents.h"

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

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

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
    ASSERT_TRUE(mergePdfFiles(makePages(2), target.string()).ok);
    const std::string merged = readFile(target);
    EXPECT_EQ(merged.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(merged.find("xxxxxxxx"), std::string::npos);
    EXPECT_TRUE(strayFiles(out, {target.string()}).empty());
}
