// Merge benchmark: the program's merge (its merge process, the read-back check included) beside
// qpdf --keep-files-open=y --empty --pages and pdfunite on the same files, in one run, with three kinds
// of single-page PDF:
//  - synthetic pages of about 130 KB (a random picture that nothing shrinks, stored packed),
//  - scanner-like pages: one JPEG of an A4 page at 200 dpi each (the picture drawn by ghostscript),
//  - pages of several producers: img2pdf, ghostscript, cairo (pdftocairo), qpdf with object streams
//    and the tests' own writer, one after another.
// Prints the times (the median of three rounds), the peak resident size of each tool's process, and
// how they stand against the goals; it fails nothing. bench/setup.sh installs the producers; one that
// is missing is named and its pages are left out.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include "output/pdf_merge.h"
#include "scanner_sim/Documents.h"
#include "tests/shared/read_pdf.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// One run of a tool: its time, its process's peak resident size, and whether it succeeded.
struct Run
{
    double seconds = -1;
    long peakKilobytes = 0;
    bool ok = false;
};

bool onPath(const std::string& tool)
{
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        if (::access((folders.substr(start, end - start) + "/" + tool).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Runs a program with its output thrown away.
Run runTool(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    Run run;
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    run.seconds = secondsSince(start);
    run.peakKilobytes = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Tools whose size is measured are started by a helper process forked first thing, while this process
// is still small: the peak resident size the system reports for a process counts what the process that
// started it had resident, and this one grows as it checks the merged files. (The merge process reports
// its own.)
class Starter
{
public:
    Starter()
    {
        if (::pipe(requests_) != 0 || ::pipe(replies_) != 0) {
            std::perror("pipe");
            std::exit(1);
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(requests_[1]);
            ::close(replies_[0]);
            serve(requests_[0], replies_[1]);
            ::_exit(0);
        }
        ::close(requests_[0]);
        ::close(replies_[1]);
    }
    ~Starter()
    {
        ::close(requests_[1]);
        ::close(replies_[0]);
        ::waitpid(pid_, nullptr, 0);
    }
    Starter(const Starter&) = delete;
    Starter& operator=(const Starter&) = delete;

    Run run(const std::vector<std::string>& args)
    {
        std::string request = std::to_string(args.size()) + '\0';
        for (const std::string& arg : args)
            request += arg + '\0';
        const std::string length = std::to_string(request.size()) + '\n';
        if (!writeAll(requests_[1], length + request))
            return Run {};
        Run run;
        return readAll(replies_[0], &run, sizeof(run)) ? run : Run {};
    }

private:
    static bool writeAll(int fd, const std::string& bytes)
    {
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    static bool readAll(int fd, void* into, std::size_t size)
    {
        for (std::size_t got = 0; got < size;) {
            const ssize_t n = ::read(fd, static_cast<char*>(into) + got, size - got);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }
    static void serve(int in, int out)
    {
        for (;;) {
            std::string length;
            char c = 0;
            while (readAll(in, &c, 1) && c != '\n')
                length.push_back(c);
            if (c != '\n')
                return;
            std::string request(std::stoul(length), '\0');
            if (!readAll(in, request.data(), request.size()))
                return;
            std::vector<std::string> fields;
            for (std::size_t start = 0; start < request.size();) {
                const std::size_t end = request.find('\0', start);
                fields.push_back(request.substr(start, end - start));
                start = end + 1;
            }
            const Run run = runTool(std::vector<std::string>(fields.begin() + 1, fields.end()));
            if (!writeAll(out, std::string(reinterpret_cast<const char*>(&run), sizeof(run))))
                return;
        }
    }

    int requests_[2];
    int replies_[2];
    pid_t pid_ = 0;
};

Starter* starter = nullptr;

Run timeMerge(const std::vector<std::string>& inputs, const std::string& target)
{
    // The merge places its document without replacing a file: an earlier run's goes first.
    std::error_code gone;
    fs::remove(target, gone);
    const auto start = Clock::now();
    const pdf_merge::MergeOutcome outcome = pdf_merge::mergePdfFiles(inputs, target);
    Run run {secondsSince(start), outcome.peakKilobytes, outcome.ok};
    if (!outcome.ok) {
        std::fprintf(stderr, "merge failed: %s: %s\n", outcome.path.c_str(), outcome.reason.c_str());
        std::exit(1);
    }
    return run;
}

Run timeQpdf(const std::vector<std::string>& inputs, const std::string& target)
{
    std::vector<std::string> args = {"qpdf", "--keep-files-open=y", "--empty", "--pages"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.push_back("--");
    args.push_back(target);
    return starter->run(args);
}

Run timePdfunite(const std::vector<std::string>& inputs, const std::string& target)
{
    std::vector<std::string> args = {"pdfunite"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.push_back(target);
    return starter->run(args);
}

// ---- the pages ----

// An image fills each synthetic page to about 130 KB: random bytes, so nothing shrinks it, stored
// compressed as a scan's picture is, so no tool spends its time compressing it.
constexpr int kImageSide = 208;  // 208 x 208 RGB = 129792 bytes

std::string randomPicturePage(int number, std::mt19937& random)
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
    return scanner_sim::pdfOfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> "
        "/XObject << /Im1 6 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(kImageSide) + " /Height " +
            std::to_string(kImageSide) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
            std::to_string(image.size()) + " >>\nstream\n" + image + "\nendstream",
    });
}

// What a page scanned in colour looks like before it is compressed: lines of text in grey on paper that
// is not quite even, a photograph, and the scanner's noise over all of it. Drawn by ghostscript at
// 200 dpi into a JPEG.
std::string scannedPageDrawing(std::mt19937& random)
{
    constexpr int side = 160;
    std::string noise(static_cast<std::size_t>(side) * side * 3, '\0');
    for (char& c : noise)
        c = static_cast<char>(random() & 0xFF);
    std::string content = "0.97 0.96 0.93 rg 0 0 595 842 re f\n0.2 0.2 0.25 rg\n";
    std::uniform_int_distribution<int> word(12, 60);
    for (int y = 780; y > 80; y -= 14) {
        if (y < 560 && y > 380)
            continue;  // the photograph's place
        for (int x = 56; x < 530;) {
            const int w = word(random);
            content +=
                std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(std::min(w, 539 - x)) + " 7 re f\n";
            x += w + 5;
        }
    }
    content += "q 300 0 0 170 148 385 cm /Im1 Do Q\n";
    return scanner_sim::pdfOfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im1 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(side) + " /Height " + std::to_string(side) +
            " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Interpolate true /Length " + std::to_string(noise.size()) +
            " >>\nstream\n" + noise + "\nendstream",
    });
}

// The width, height and colour components of a JPEG from its frame header; false when there is none.
bool jpegSize(const std::string& jpeg, int& width, int& height, int& components)
{
    std::size_t i = 2;
    while (i + 9 < jpeg.size() && static_cast<unsigned char>(jpeg[i]) == 0xFF) {
        const unsigned marker = static_cast<unsigned char>(jpeg[i + 1]);
        const std::size_t length =
            (static_cast<unsigned char>(jpeg[i + 2]) << 8) | static_cast<unsigned char>(jpeg[i + 3]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            height = (static_cast<unsigned char>(jpeg[i + 5]) << 8) | static_cast<unsigned char>(jpeg[i + 6]);
            width = (static_cast<unsigned char>(jpeg[i + 7]) << 8) | static_cast<unsigned char>(jpeg[i + 8]);
            components = static_cast<unsigned char>(jpeg[i + 9]);
            return true;
        }
        i += 2 + length;
    }
    return false;
}

// A page as a scanner delivers it: the JPEG over the whole A4 page, and "Page N" in the contents.
std::string jpegPage(int number, const std::string& jpeg, int width, int height, int components)
{
    const std::string content =
        "q 595 0 0 842 0 0 cm /Im1 Do Q\nBT /F1 1 Tf 3 Tr 10 10 Td (Page " + std::to_string(number) + ") Tj ET\n";
    return scanner_sim::pdfOfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> "
        "/XObject << /Im1 6 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " + std::to_string(height) +
            " /ColorSpace " + (components == 1 ? "/DeviceGray" : "/DeviceRGB") +
            " /BitsPerComponent 8 /Filter /DCTDecode /Length " + std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg +
            "\nendstream",
    });
}

// The merged file holds `count` pages, "Page 1" to "Page count" in order, and the viewer settings.
bool checkMerged(const std::string& path, int count)
{
    try {
        const std::unique_ptr<QPDF> doc = read_pdf::open(path);
        if (read_pdf::pageTexts(*doc) != [count] {
                std::vector<std::string> texts;
                for (int i = 1; i <= count; ++i)
                    texts.push_back("Page " + std::to_string(i));
                return texts;
            }())
            return false;
        return read_pdf::catalogName(*doc, "PageMode") == "UseOutlines" &&
            read_pdf::catalogName(*doc, "PageLayout") == "TwoColumnLeft";
    } catch (const std::exception&) {
        return false;
    }
}

bool qpdfChecks(const std::string& path) { return runTool({"qpdf", "--check", path}).ok; }

int pageCount(const std::string& path)
{
    try {
        return static_cast<int>(read_pdf::pages(*read_pdf::open(path)).size());
    } catch (const std::exception&) {
        return -1;
    }
}

double megabytes(long kilobytes) { return static_cast<double>(kilobytes) / 1024; }

struct Figures
{
    double merge200 = 0, merge1000 = 0, qpdf200 = 0, qpdf1000 = 0;
    long mergePeak200 = 0, mergePeak1000 = 0, qpdfPeak200 = 0, qpdfPeak1000 = 0;
    bool qpdfRan = true, whole = true;
};

// Three interleaved rounds of the merge and qpdf on the first 200 and on all 1000 pages; each time the
// median of its three (the machine may be busy with other work, and the first round also pays for
// memory and files the system has not cached yet), each peak the largest of its three.
Figures measure(const std::vector<std::string>& all, const fs::path& folder)
{
    const std::vector<std::string> first200(all.begin(), all.begin() + 200);
    const std::string out = (folder / "merged.pdf").string();
    const std::string qpdfOut = (folder / "qpdf.pdf").string();
    std::vector<double> m200, m1000, q200, q1000;
    Figures f;
    for (int round = 0; round < 3; ++round) {
        Run r = timeMerge(first200, out);
        m200.push_back(r.seconds);
        f.mergePeak200 = std::max(f.mergePeak200, r.peakKilobytes);
        f.whole = f.whole && checkMerged(out, 200);
        r = timeQpdf(first200, qpdfOut);
        q200.push_back(r.seconds);
        f.qpdfPeak200 = std::max(f.qpdfPeak200, r.peakKilobytes);
        f.qpdfRan = f.qpdfRan && r.ok;
        r = timeMerge(all, out);
        m1000.push_back(r.seconds);
        f.mergePeak1000 = std::max(f.mergePeak1000, r.peakKilobytes);
        f.whole = f.whole && checkMerged(out, 1000);
        r = timeQpdf(all, qpdfOut);
        q1000.push_back(r.seconds);
        f.qpdfPeak1000 = std::max(f.qpdfPeak1000, r.peakKilobytes);
        f.qpdfRan = f.qpdfRan && r.ok;
    }
    std::printf("  rounds (s): merge 200 %.2f %.2f %.2f, 1000 %.2f %.2f %.2f; qpdf 200 %.2f %.2f %.2f, 1000 %.2f "
                "%.2f %.2f\n",
                m200[0], m200[1], m200[2], m1000[0], m1000[1], m1000[2], q200[0], q200[1], q200[2], q1000[0], q1000[1],
                q1000[2]);
    f.merge200 = median(m200);
    f.merge1000 = median(m1000);
    f.qpdf200 = median(q200);
    f.qpdf1000 = median(q1000);
    return f;
}

void printRow(const char* what, double t200, double t1000, long peak200, long peak1000)
{
    std::printf("  %-42s %8.2fs %8.2fs %7.2fx %8.1f MB %8.1f MB\n", what, t200, t1000, t1000 / t200, megabytes(peak200),
                megabytes(peak1000));
}

void printFigures(const Figures& f, const std::vector<std::string>& all, const fs::path& folder)
{
    std::printf("\n  %-42s %9s %9s %8s %11s %11s\n", "", "200 pages", "1000", "growth", "peak 200", "peak 1000");
    printRow("merge (merge process, read back)", f.merge200, f.merge1000, f.mergePeak200, f.mergePeak1000);
    if (f.qpdfRan)
        printRow("qpdf --keep-files-open=y --empty --pages", f.qpdf200, f.qpdf1000, f.qpdfPeak200, f.qpdfPeak1000);
    else
        std::printf("  %-42s (qpdf did not run)\n", "qpdf --keep-files-open=y --empty --pages");
    if (onPath("pdfunite")) {
        const Run u200 = timePdfunite({all.begin(), all.begin() + 200}, (folder / "unite.pdf").string());
        const Run u1000 = timePdfunite(all, (folder / "unite.pdf").string());
        if (u200.ok && u1000.ok)
            printRow("pdfunite (one round)", u200.seconds, u1000.seconds, u200.peakKilobytes, u1000.peakKilobytes);
        else
            std::printf("  %-42s (pdfunite failed)\n", "pdfunite");
    } else {
        std::printf("  %-42s (not installed: bench/setup.sh)\n", "pdfunite");
    }

    std::printf("\n  merged files hold every page in order with the viewer settings: %s\n", f.whole ? "yes" : "NO");
    if (f.qpdfRan) {
        std::printf("  goal: merge within 0.5 x qpdf's time at 1000 pages:  %.2f x  %s\n", f.merge1000 / f.qpdf1000,
                    f.merge1000 <= 0.5 * f.qpdf1000 ? "met" : "NOT met");
        std::printf("  goal: peak size within qpdf's at 1000 pages:         %.2f x  %s\n",
                    static_cast<double>(f.mergePeak1000) / f.qpdfPeak1000,
                    f.mergePeak1000 <= f.qpdfPeak1000 ? "met" : "NOT met");
    }
    std::printf("  goal: 1000 pages no more than 5.5 x 200 pages:        %.2f x  %s\n", f.merge1000 / f.merge200,
                f.merge1000 <= 5.5 * f.merge200 ? "met" : "NOT met");
}

std::uintmax_t averageSize(const std::vector<std::string>& files)
{
    std::uintmax_t total = 0;
    for (const std::string& file : files)
        total += fs::file_size(file);
    return total / files.size();
}

}  // namespace

int main()
{
    Starter tools;
    starter = &tools;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    pdf_merge::setMergeProgram(OSTRELSCAN_MERGE_PROGRAM);
    char pattern[] = "/tmp/ostrel-bench-merge-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = pattern;
    std::mt19937 random(20240611);
    // What the system reports for a program that does nothing: the floor of qpdf's and pdfunite's sizes.
    std::printf("peak size of `true` started the same way as qpdf and pdfunite: %.1f MB\n\n",
                megabytes(starter->run({"true"}).peakKilobytes));

    // Synthetic pages.
    const fs::path synthetic = folder / "synthetic";
    fs::create_directories(synthetic);
    std::vector<std::string> all;
    for (int i = 1; i <= 1000; ++i) {
        const fs::path path = synthetic / ("page" + std::to_string(i) + ".pdf");
        writeFile(path, randomPicturePage(i, random));
        all.push_back(path.string());
    }
    std::printf("synthetic pages: 1000 single-page PDFs of %.0f KB each on average, in %s\n",
                static_cast<double>(averageSize(all)) / 1024, synthetic.c_str());
    const Figures syntheticFigures = measure(all, synthetic);
    printFigures(syntheticFigures, all, synthetic);

    // Scanner-like pages: the picture drawn once by ghostscript.
    const bool haveGs = onPath("gs");
    const fs::path scans = folder / "scanned";
    fs::create_directories(scans);
    std::string jpeg;
    int width = 0, height = 0, components = 0;
    if (haveGs) {
        writeFile(scans / "drawing.pdf", scannedPageDrawing(random));
        runTool({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=jpeg", "-r200", "-dJPEGQ=85",
                 "-sOutputFile=" + (scans / "scan.jpg").string(), (scans / "drawing.pdf").string()});
        jpeg = readFile(scans / "scan.jpg");
    }
    if (!jpeg.empty() && jpegSize(jpeg, width, height, components)) {
        std::vector<std::string> scanned;
        for (int i = 1; i <= 1000; ++i) {
            const fs::path path = scans / ("page" + std::to_string(i) + ".pdf");
            writeFile(path, jpegPage(i, jpeg, width, height, components));
            scanned.push_back(path.string());
        }
        std::printf("\nscanner-like pages: 1000 single-page PDFs of one JPEG each (A4 at 200 dpi, %dx%d, %.0f KB), "
                    "in %s\n",
                    width, height, static_cast<double>(averageSize(scanned)) / 1024, scans.c_str());
        const Figures scanFigures = measure(scanned, scans);
        printFigures(scanFigures, scanned, scans);
        fs::remove_all(scans);
    } else {
        std::printf("\nscanner-like pages: left out, ghostscript (gs) %s\n",
                    haveGs ? "did not draw the page" : "is not installed (bench/setup.sh installs it)");
    }

    // Pages of several producers, one after another, 200 in all.
    const fs::path makers = folder / "producers";
    fs::create_directories(makers);
    const std::string base = (makers / "base.pdf").string();
    writeFile(base, randomPicturePage(1, random));
    struct Producer
    {
        const char* name;
        std::vector<std::string> command;  // makes OUT; empty: the file is written here
    };
    const std::string out = "OUT";
    std::vector<Producer> producers = {
        {"img2pdf", {"img2pdf", (makers / "scan.jpg").string(), "-o", out}},
        {"gs", {"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + out, base}},
        {"pdftocairo", {"pdftocairo", "-pdf", base, out}},
        {"qpdf", {"qpdf", "--object-streams=generate", base, out}},
        {"tests' writer", {}},
    };
    if (!jpeg.empty())
        writeFile(makers / "scan.jpg", jpeg);
    std::vector<std::string> made, names, missing;
    for (Producer& producer : producers) {
        const std::string path = (makers / (std::string("made-") + std::to_string(made.size()) + ".pdf")).string();
        if (producer.command.empty()) {
            writeFile(path, scanner_sim::pdfPage(1));
        } else {
            if (!onPath(producer.command.front()) || (producer.command.front() == "img2pdf" && jpeg.empty())) {
                missing.push_back(producer.name);
                continue;
            }
            for (std::string& arg : producer.command)
                if (const std::size_t at = arg.find(out); at != std::string::npos)
                    arg.replace(at, out.size(), path);
            if (!runTool(producer.command).ok) {
                missing.push_back(std::string(producer.name) + " (failed)");
                continue;
            }
        }
        made.push_back(path);
        names.push_back(producer.name);
    }
    std::vector<std::string> mixed;
    for (int i = 0; i < 200; ++i) {
        const fs::path path = makers / ("page" + std::to_string(i + 1) + ".pdf");
        fs::copy_file(made[i % made.size()], path, fs::copy_options::overwrite_existing);
        mixed.push_back(path.string());
    }
    std::string producerList;
    for (const std::string& name : names)
        producerList += (producerList.empty() ? "" : ", ") + name;
    std::printf("\npages of several producers: 200, from %s in turn", producerList.c_str());
    for (std::size_t i = 0; i < missing.size(); ++i)
        std::printf("%s%s", i == 0 ? "; not available: " : ", ", missing[i].c_str());
    std::printf("\n");
    const std::string mixedOut = (makers / "merged.pdf").string();
    std::vector<double> mergeTimes, qpdfTimes;
    for (int round = 0; round < 3; ++round) {
        mergeTimes.push_back(timeMerge(mixed, mixedOut).seconds);
        qpdfTimes.push_back(timeQpdf(mixed, (makers / "qpdf.pdf").string()).seconds);
    }
    std::printf("  merge %.2fs, qpdf %.2fs; merged file: %d pages, qpdf --check: %s\n", median(mergeTimes),
                median(qpdfTimes), pageCount(mixedOut), qpdfChecks(mixedOut) ? "no errors" : "ERRORS");

    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
