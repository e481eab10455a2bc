// Get All benchmark: 200 pages of 1 MB fetched through the real frame (Get All Image, each page saved
// under the pattern) beside a plain libcurl loop in this process fetching the same 200 URLs into files
// over one reused connection, interleaved in five rounds; and the program's resident size before and
// after. The simulator runs in a child process, so the resident size is the program's alone.
// Needs an X display (run under xvfb-run).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>
#include <wx/app.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/modalhook.h>

#include "app/PlenorMain.h"
#include "bench/frame_bench.h"
#include "app/globals.h"
#include "scanner/scanner_calls.h"
#include "scanner_sim/Documents.h"
#include "scanner_sim/ScannerSim.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPages = 200;
constexpr std::size_t kPageBytes = 1024 * 1024;
constexpr int kRounds = 5;

void selectToken(PlenorFrame& frame, int item)
{
    frame.m_LB->SetSelection(item);
    wxCommandEvent ev(wxEVT_LISTBOX, frame.m_LB->GetId());
    ev.SetEventObject(frame.m_LB);
    ev.SetInt(item);
    frame.m_LB->HandleWindowEvent(ev);
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// The files in a folder: how many, and whether each holds a whole page; then they go.
bool takeFiles(const fs::path& folder, int expected)
{
    int count = 0;
    bool whole = true;
    for (const auto& entry : fs::directory_iterator(folder)) {
        ++count;
        whole = whole && fs::file_size(entry.path()) == kPageBytes;
    }
    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove(entry.path());
    return count == expected && whole;
}

size_t writeToFile(const void* data, size_t size, size_t count, void* file)
{
    return fwrite(data, size, count, static_cast<FILE*>(file));
}

// The same pages over one handle, so one connection, each into its own file.
bool plainLoop(const std::vector<std::string>& urls, const fs::path& folder)
{
    CURL* curl = curl_easy_init();
    bool ok = true;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const std::string path = (folder / ("page" + std::to_string(i + 1) + ".jpeg")).string();
        FILE* file = std::fopen(path.c_str(), "wb");
        curl_easy_setopt(curl, CURLOPT_URL, urls[i].c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
        long status = 0;
        ok = ok && curl_easy_perform(curl) == CURLE_OK;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        ok = ok && status == 200;
        std::fclose(file);
    }
    curl_easy_cleanup(curl);
    return ok;
}

// The simulator in a child: 200 pages of 1 MB, a batch that is finished as soon as it starts. Writes its
// port to `portOut` and serves until `quitIn` closes.
[[noreturn]] void runScanner(int portOut, int quitIn)
{
    std::string page = scanner_sim::jpegPage(300);
    std::mt19937 random(7);
    while (page.size() < kPageBytes)
        page.push_back(static_cast<char>(random() & 0xFF));
    page.resize(kPageBytes);

    scanner_sim::ScannerSim sim;
    sim.setPages(kPages);
    sim.setScanDuration(0);
    sim.setEveryPageContent({page, std::string("image/jpeg")});
    const int port = sim.start();
    if (write(portOut, &port, sizeof(port)) != static_cast<ssize_t>(sizeof(port)))
        _exit(1);
    char byte;
    while (read(quitIn, &byte, 1) > 0) {}
    sim.stop();
    _exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
    int portPipe[2], quitPipe[2];
    if (pipe(portPipe) != 0 || pipe(quitPipe) != 0)
        return 2;
    const pid_t scanner = fork();
    if (scanner == 0) {
        close(portPipe[0]);
        close(quitPipe[1]);
        runScanner(portPipe[1], quitPipe[0]);
    }
    close(portPipe[1]);
    close(quitPipe[0]);
    int port = 0;
    if (read(portPipe[0], &port, sizeof(port)) != static_cast<ssize_t>(sizeof(port)) || port <= 0) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 2;
    }
    const std::string address = "127.0.0.1:" + std::to_string(port);

    if (!frame_bench::startToolkit(argc, argv))
        return 2;

    char scratchName[] = "/tmp/ostrel-bench-getall-XXXXXX";
    if (!mkdtemp(scratchName))
        return 2;
    const fs::path scratch = scratchName;
    const fs::path data = scratch / "data", out = scratch / "out", loop = scratch / "loop", tmp = scratch / "tmp";
    for (const fs::path& folder : {data / "JSON", out, loop, tmp})
        fs::create_directories(folder);
    fs::create_directory_symlink(fs::path(OSTRELSCAN_SOURCE_DIR) / "data" / "images", data / "images");
    setenv("OSTRELSCAN_DATA_DIR", (data.string() + "/").c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);
    frame_bench::AnswerOk hook;
    hook.Register();

    auto* frame = new PlenorFrame(nullptr);
    frame->Show();
    frame->m_SIPAdd->SetValue(address);
    frame->m_CIpAdd->SetValue(address);
    frame_bench::click(frame->m_bpDelAllFormat);
    for (int item : {0, 11, 3})  // <FP>_<SN>
        selectToken(*frame, item);
    g_filenameprefix = "Page";
    frame->m_mtxtsqno->ChangeValue("0001");
    frame->m_dpDestination->SetPath(wxString::FromUTF8(out.string()));
    frame->m_chkMergePDF->SetValue(false);
    frame_bench::click(frame->m_bpStartSession);
    frame_bench::click(frame->m_bpStartScan);
    if (!b_connected || hook.boxes != 0) {
        std::fprintf(stderr, "no session or no scan (%d boxes)\n", hook.boxes);
        return 1;
    }
    std::vector<std::string> urls;
    for (int n = 1; n <= kPages; ++n)
        urls.push_back(pageUrl(sessionIdOf(*frame), n));

    const long before = residentKb();
    std::vector<double> getAll, plain;
    bool allSaved = true, allFetched = true;
    for (int round = 0; round < kRounds; ++round) {
        hook.boxes = 0;
        auto start = Clock::now();
        frame_bench::click(frame->m_bpGetAllImage);
        getAll.push_back(secondsSince(start));
        // The one box is "Finished Getting Image".
        allSaved = allSaved && hook.boxes == 1 && takeFiles(out, kPages);

        start = Clock::now();
        allFetched = plainLoop(urls, loop) && allFetched;
        plain.push_back(secondsSince(start));
        allFetched = takeFiles(loop, kPages) && allFetched;
    }
    const long after = residentKb();

    frame_bench::click(frame->m_bpEndSession);
    frame->Destroy();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    hook.Unregister();
    close(quitPipe[1]);
    waitpid(scanner, nullptr, 0);
    fs::remove_all(scratch);

    std::printf("%d pages of %zu bytes, %d interleaved rounds (seconds)\n", kPages, kPageBytes, kRounds);
    auto row = [](const char* what, const std::vector<double>& times) {
        std::printf("%-48s", what);
        for (double t : times)
            std::printf(" %5.2f", t);
        std::printf("   median %.2f\n", median(times));
    };
    row("Get All through the frame", getAll);
    row("plain libcurl loop, one reused connection", plain);
    std::printf("every page saved whole: %s; every page fetched whole by the loop: %s\n", allSaved ? "yes" : "NO",
                allFetched ? "yes" : "NO");
    const double ratio = median(getAll) / median(plain);
    std::printf("goal: Get All within 1.25 x the loop:  %.2f x  %s\n", ratio, ratio <= 1.25 ? "met" : "NOT met");
    const double grownMb = (after - before) / 1024.0;
    std::printf("resident size %.1f MB before, %.1f MB after (%+.1f MB)\n", before / 1024.0, after / 1024.0, grownMb);
    std::printf("goal: no more than 20 MB above:  %s\n", grownMb <= 20 ? "met" : "NOT met");
    frame_bench::stopToolkit();
    return 0;
}
