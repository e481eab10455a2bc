// Merge benchmark: joins 200 and 1000 single-page PDFs of about 130 KB each with the program's merge,
// beside qpdf on the same files and PoDoFo's own Append of one document after another, in one run.
// Prints the times (the median of three rounds) and how they stand against the goals; it fails nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <podofo/podofo.h>
#include <zlib.h>

#include "output/pdf_merge.h"
#include "scanner_sim/Documents.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// An image fills each page to about 130 KB: random bytes, so nothing shrinks it, stored compressed as a
// scan's picture is, so no tool spends its time compressing it.
constexpr int kImageSide = 208;  // 208 x 208 RGB = 129792 bytes

std::string makePdf(int number, std::mt19937& random)
{
    std::string pixels(static_cast<std::size_t>(kImageSide) * kImageSide * 3, '\0');
    for (char& c : pixels)
        c = static_cast<char>(random() & 0xFF);
    uLongf packedSize = compressBound(pixels.size());
    std::string image(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(image.data()), &packedSize, reinterpret_cast<const Bytef*>(pixels.data()),
             pixels.size());
    image.resize(packedSize);
    const std::string content =
        "q 400 0 0 400 97 300 cm /Im1 Do Q\nBT /F1 24 Tf 72 760 Td (Page " + std::to_string(number) + ") Tj ET\n";
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> "
        "/XObject << /Im1 6 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(kImageSide) + " /Height " +
            std::to_string(kImageSide) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
            std::to_string(image.size()) + " >>\nstream\n" + image + "\nendstream",
    };
    return scanner_sim::pdfOfObjects(objects);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The program's merge.
double timeMerge(const std::vector<std::string>& inputs, const std::string& target)
{
    const auto start = Clock::now();
    const pdf_merge::MergeOutcome outcome = pdf_merge::mergePdfFiles(inputs, target);
    const double seconds = secondsSince(start);
    if (!outcome.ok) {
        std::fprintf(stderr, "merge failed: %s: %s\n", outcome.path.c_str(), outcome.reason.c_str());
        std::exit(1);
    }
    return seconds;
}

// PoDoFo's Append of one document after another, as a plain use of the library does it.
double timeAppend(const std::vector<std::string>& inputs, const std::string& target)
{
    const auto start = Clock::now();
    try {
        PoDoFo::PdfMemDocument merged;
        merged.Load(inputs.front().c_str());
        PoDoFo::PdfMemDocument page;
        for (std::size_t i = 1; i < inputs.size(); ++i) {
            page.Load(inputs[i].c_str());
            merged.Append(page, true);
        }
        merged.Write(target.c_str());
    } catch (const PoDoFo::PdfError& error) {
        std::fprintf(stderr, "append failed: %s\n", error.what());
        std::exit(1);
    }
    return secondsSince(start);
}

// qpdf --keep-files-open=y --empty --pages FILES -- TARGET; a negative time when qpdf cannot run.
double timeQpdf(const std::vector<std::string>& inputs, const std::string& target)
{
    std::vector<std::string> args = {"qpdf", "--keep-files-open=y", "--empty", "--pages"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.push_back("--");
    args.push_back(target);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "qpdf", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = secondsSince(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// The merged file holds `count` pages, "Page 1" to "Page count" in order, and the viewer settings.
bool checkMerged(const std::string& path, int count)
{
    try {
        PoDoFo::PdfMemDocument doc;
        doc.Load(path.c_str());
        if (doc.GetPageCount() != count)
            return false;
        for (int i = 0; i < count; ++i) {
            char* data = nullptr;
            PoDoFo::pdf_long length = 0;
            doc.GetPage(i)->GetContents()->GetStream()->GetFilteredCopy(&data, &length);
            const std::string text(data, static_cast<std::size_t>(length));
            PoDoFo::podofo_free(data);
            if (text.find("(Page " + std::to_string(i + 1) + ")") == std::string::npos)
                return false;
        }
        const PoDoFo::PdfDictionary& catalog = doc.GetCatalog()->GetDictionary();
        const PoDoFo::PdfObject* mode = catalog.GetKey("PageMode");
        const PoDoFo::PdfObject* layout = catalog.GetKey("PageLayout");
        return mode && mode->IsName() && mode->GetName() == PoDoFo::PdfName("UseOutlines") && layout &&
            layout->IsName() && layout->GetName() == PoDoFo::PdfName("TwoColumnLeft");
    } catch (const PoDoFo::PdfError&) {
        return false;
    }
}

}  // namespace

int main()
{
    PoDoFo::PdfError::EnableLogging(false);
    char pattern[] = "/tmp/ostrel-bench-merge-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;

    std::mt19937 random(20240611);
    std::vector<std::string> all;
    std::uintmax_t bytes = 0;
    for (int i = 1; i <= 1000; ++i) {
        const fs::path path = folder / ("page" + std::to_string(i) + ".pdf");
        const std::string pdf = makePdf(i, random);
        std::ofstream(path, std::ios::binary) << pdf;
        bytes += pdf.size();
        all.push_back(path.string());
    }
    const std::vector<std::string> first200(all.begin(), all.begin() + 200);
    std::printf("inputs: 1000 single-page PDFs of %.0f KB each on average, in %s\n",
                static_cast<double>(bytes) / 1000 / 1024, folder.c_str());

    // Three interleaved rounds, each figure the median of its three: the machine may be busy with other
    // work, and the first round also pays for the memory the process has not used yet.
    const std::string out = (folder / "merged.pdf").string();
    const std::string qpdfOut = (folder / "qpdf.pdf").string();
    std::vector<double> m200, m1000, q200, q1000;
    bool good200 = true, good1000 = true, qpdfRan = true;
    for (int round = 0; round < 3; ++round) {
        m200.push_back(timeMerge(first200, out));
        good200 = good200 && checkMerged(out, 200);
        q200.push_back(timeQpdf(first200, qpdfOut));
        m1000.push_back(timeMerge(all, out));
        good1000 = good1000 && checkMerged(out, 1000);
        q1000.push_back(timeQpdf(all, qpdfOut));
        qpdfRan = qpdfRan && q200.back() >= 0 && q1000.back() >= 0;
    }
    const double merge200 = median(m200), merge1000 = median(m1000), qpdf200 = median(q200), qpdf1000 = median(q1000);
    std::printf(
        "rounds (s): merge 200 %.2f %.2f %.2f, 1000 %.2f %.2f %.2f; qpdf 200 %.2f %.2f %.2f, 1000 %.2f %.2f %.2f\n",
        m200[0], m200[1], m200[2], m1000[0], m1000[1], m1000[2], q200[0], q200[1], q200[2], q1000[0], q1000[1],
        q1000[2]);
    const double append200 = timeAppend(first200, (folder / "append.pdf").string());
    const double append1000 = timeAppend(all, (folder / "append.pdf").string());

    std::printf("\n%-44s %10s %10s %10s\n", "", "200 pages", "1000 pages", "growth");
    std::printf("%-44s %9.2fs %9.2fs %9.2fx\n", "merge (pages into the tree in one pass)", merge200, merge1000,
                merge1000 / merge200);
    if (qpdfRan)
        std::printf("%-44s %9.2fs %9.2fs %9.2fx\n", "qpdf --keep-files-open=y --empty --pages", qpdf200, qpdf1000,
                    qpdf1000 / qpdf200);
    else
        std::printf("%-44s %10s\n", "qpdf --keep-files-open=y --empty --pages", "(qpdf did not run)");
    std::printf("%-44s %9.2fs %9.2fs %9.2fx\n", "PoDoFo Append, one after another (one round)", append200, append1000,
                append1000 / append200);

    std::printf("\nmerged files hold every page in order with the viewer settings: %s\n",
                good200 && good1000 ? "yes" : "NO");
    if (qpdfRan)
        std::printf("goal: merge within 1.25 x qpdf at 1000 pages:  %.2f x  %s\n", merge1000 / qpdf1000,
                    merge1000 <= 1.25 * qpdf1000 ? "met" : "NOT met");
    std::printf("goal: 1000 pages no more than 5.5 x 200 pages: %.2f x  %s\n", merge1000 / merge200,
                merge1000 <= 5.5 * merge200 ? "met" : "NOT met");

    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
