// Get All benchmark: two batches, 200 pages of 1 MB and 1000 pages of 100 KB, each fetched through the
// real frame (Get All Image, each page saved under the pattern) beside a plain libcurl loop in this
// process fetching the same URLs into files over one reused connection, interleaved in five rounds; the
// wall and CPU time of both, and the program's resident size before and after. The simulators run in a
// child process, so the resident size and the CPU time are the program's alone.
// Needs an X display (run under xvfb-run).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <curl/curl.h>
#include <wx/app.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/modalhook.h>

#include "app/PlenorMain.h"
#include "bench/frame_bench.h"
#include "bench/scanners_apart.h"
#include "app/globals.h"
#include "scanner/scanner_calls.h"
#include "scanner_sim/Documents.h"
#include "scanner_sim/ScannerSim.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// One batch of equal pages.
struct Batch
{
    int pages;
    std::size_t pageBytes;
};
// Main starts one simulator per entry in this order and runBatch pairs addresses[i] with
// kBatches[i], so an entry's index ties it to its simulator.
const Batch kBatches[] = {{200, 1024 * 1024}, {1000, 100 * 1024}};
constexpr int kBatchCount = sizeof(kBatches) / sizeof(kBatches[0]);
// An odd count gives each median a true middle: five sorted values give index 5 / 2 = 2, the
// third.
constexpr int kRounds = 5;

// SetSelection alone sends no event, so a listbox event carrying the item is sent by hand to reach
// the frame's handler as a user's pick would.
void selectToken(PlenorFrame& frame, int item)
{
    frame.m_LB->SetSelection(item);
    wxCommandEvent ev(wxEVT_LISTBOX, frame.m_LB->GetId());
    ev.SetEventObject(frame.m_LB);
    ev.SetInt(item);
    frame.m_LB->HandleWindowEvent(ev);
}

// CPU time of the whole process, all threads together; for example 3 s and 250000000 ns give 3.25.
double cpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// Wall and CPU seconds of one run.
struct Timing
{
    double wall = 0;
    double cpu = 0;
};

// Both clocks are read when the object is built; stop reads them again without resetting, so each
// call gives the time since construction.
class Stopwatch
{
public:
    Timing stop() const
    {
        return Timing {std::chrono::duration<double>(Clock::now() - wall_).count(), cpuSeconds() - cpu_};
    }

private:
    Clock::time_point wall_ = Clock::now();
    double cpu_ = cpuSeconds();
};

// Takes a copy so the caller's order stays; needs at least one value, and with an even count it
// takes the upper middle, index 4 / 2 = 2 of four.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The rfind at 0 is a prefix test; atol skips the blanks after the six-character "VmRSS:" and
// stops at " kB". Gives -1 when no such line is found.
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
bool takeFiles(const fs::path& folder, int expected, std::size_t pageBytes)
{
    // The count fails on missing and on extra files alike; removing in a second pass leaves the
    // first iteration undisturbed and leaves the folder empty for the next round.
    int count = 0;
    bool whole = true;
    for (const auto& entry : fs::directory_iterator(folder)) {
        ++count;
        whole = whole && fs::file_size(entry.path()) == pageBytes;
    }
    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove(entry.path());
    return count == expected && whole;
}

// libcurl write callback: a short fwrite returns less than was handed over, and libcurl then stops
// the transfer with an error.
size_t writeToFile(const void* data, size_t size, size_t count, void* file)
{
    return fwrite(data, size, count, static_cast<FILE*>(file));
}

// The same pages over one handle, so one connection, each into its own file.
bool plainLoop(const std::vector<std::string>& urls, const fs::path& folder)
{
    // Reusing this one easy handle for every URL lets libcurl keep the connection open between
    // pages.
    CURL* curl = curl_easy_init();
    bool ok = true;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const std::string path = (folder / ("page" + std::to_string(i + 1) + ".jpeg")).string();
        FILE* file = std::fopen(path.c_str(), "wb");
        curl_easy_setopt(curl, CURLOPT_URL, urls[i].c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
        long status = 0;
        // Once ok is false the short-circuit skips the remaining transfers; their files are still
        // created, empty, so takeFiles also reports the batch as incomplete.
        ok = ok && curl_easy_perform(curl) == CURLE_OK;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        ok = ok && status == 200;
        std::fclose(file);
    }
    curl_easy_cleanup(curl);
    return ok;
}

// Each vector gets one entry per round; the flags start true and are only ever cleared.
struct BatchResult
{
    std::vector<double> getAllWall, getAllCpu, plainWall, plainCpu;
    bool allSaved = true;
    bool allFetched = true;
    bool sessionOk = true;
};

// A session on the batch's simulator, then Get All and the plain loop in turns.
BatchResult runBatch(PlenorFrame& frame, frame_bench::AnswerOk& hook, const std::string& address, const Batch& batch,
                     const fs::path& out, const fs::path& loop)
{
    BatchResult result;
    frame.m_SIPAdd->SetValue(address);
    frame.m_CIpAdd->SetValue(address);
    frame.m_mtxtsqno->ChangeValue("0001");
    hook.boxes = 0;
    frame_bench::click(frame.m_bpStartSession);
    frame_bench::click(frame.m_bpStartScan);
    // Any box during Start Session or Start Scan counts as a failure, and the batch is then left
    // without timings.
    if (!b_connected || hook.boxes != 0) {
        std::fprintf(stderr, "no session or no scan at %s (%d boxes)\n", address.c_str(), hook.boxes);
        result.sessionOk = false;
        return result;
    }
    // URLs are built once from the session's id, pages 1 to pages, so the plain loop fetches
    // exactly what Get All fetched.
    std::vector<std::string> urls;
    for (int n = 1; n <= batch.pages; ++n)
        urls.push_back(pageUrl(sessionIdOf(frame), n));

    // Alternating the two runs each round spreads changes in machine load over both.
    for (int round = 0; round < kRounds; ++round) {
        hook.boxes = 0;
        Stopwatch getAll;
        // The handler runs synchronously inside click and the hook answers boxes at once, so the
        // stopwatch covers the whole fetch and save.
        frame_bench::click(frame.m_bpGetAllImage);
        const Timing frameTime = getAll.stop();
        result.getAllWall.push_back(frameTime.wall);
        result.getAllCpu.push_back(frameTime.cpu);
        // The one box is "Finished Getting Image".
        result.allSaved = result.allSaved && hook.boxes == 1 && takeFiles(out, batch.pages, batch.pageBytes);

        Stopwatch plain;
        // plainLoop is called before the flag is read so the loop still runs and is timed after an
        // earlier failure; the same holds for takeFiles below.
        result.allFetched = plainLoop(urls, loop) && result.allFetched;
        const Timing loopTime = plain.stop();
        result.plainWall.push_back(loopTime.wall);
        result.plainCpu.push_back(loopTime.cpu);
        result.allFetched = takeFiles(loop, batch.pages, batch.pageBytes) && result.allFetched;
    }
    frame_bench::click(frame.m_bpEndSession);
    return result;
}

void printBatch(const Batch& batch, const BatchResult& result)
{
    std::printf("\n%d pages of %zu bytes, %d interleaved rounds (seconds)\n", batch.pages, batch.pageBytes, kRounds);
    auto row = [](const char* what, const std::vector<double>& times) {
        std::printf("%-52s", what);
        for (double t : times)
            std::printf(" %5.2f", t);
        std::printf("   median %.2f\n", median(times));
    };
    row("Get All through the frame, wall", result.getAllWall);
    row("plain libcurl loop, one reused connection, wall", result.plainWall);
    row("Get All through the frame, CPU", result.getAllCpu);
    row("plain libcurl loop, CPU", result.plainCpu);
    std::printf("every page saved whole: %s; every page fetched whole by the loop: %s\n",
                result.allSaved ? "yes" : "NO", result.allFetched ? "yes" : "NO");
    // For example, Get All median 12.0 s against the loop's 10.0 s over 200 pages gives 1.20 x and
    // +10.000 ms a page, which meets the 1.25 goal.
    const double wallRatio = median(result.getAllWall) / median(result.plainWall);
    const double cpuRatio = median(result.getAllCpu) / median(result.plainCpu);
    const double perPageMs = (median(result.getAllWall) - median(result.plainWall)) * 1000 / batch.pages;
    std::printf("Get All beside the loop: wall %.2f x (%+.3f ms a page), CPU %.2f x\n", wallRatio, perPageMs, cpuRatio);
    std::printf("goal: Get All within 1.25 x the loop, wall:  %.2f x  %s\n", wallRatio,
                wallRatio <= 1.25 ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv)
{
    // One simulator per batch, each finishing its batch as soon as it starts.
    frame_bench::ScannersApart scanners;
    // One generator seeded with 7 fills both pages, so the filler bytes are the same on every run;
    // mutable because each draw advances it.
    if (!scanners.start(kBatchCount, [random = std::mt19937(7)](std::size_t i, scanner_sim::ScannerSim& sim) mutable {
            std::string page = scanner_sim::jpegPage(300);
            while (page.size() < kBatches[i].pageBytes)
                page.push_back(static_cast<char>(random() & 0xFF));
            // Padding reaches the size from below and resize cuts it off from above, so every page
            // is exactly pageBytes, which takeFiles checks.
            page.resize(kBatches[i].pageBytes);
            sim.setPages(kBatches[i].pages);
            sim.setScanDuration(0);
            sim.setEveryPageContent({page, std::string("image/jpeg")});
        }))
        return 2;
    const std::vector<std::string>& addresses = scanners.addresses();

    if (!frame_bench::startToolkit(argc, argv))
        return 2;

    // mkdtemp rewrites the X's in place and returns null on failure.
    char scratchName[] = "/tmp/ostrel-bench-getall-XXXXXX";
    if (!mkdtemp(scratchName))
        return 2;
    const fs::path scratch = scratchName;
    const fs::path data = scratch / "data", out = scratch / "out", loop = scratch / "loop", tmp = scratch / "tmp";
    for (const fs::path& folder : {data / "JSON", out, loop, tmp})
        fs::create_directories(folder);
    // The scratch data folder lends the program the source tree's images and its own empty JSON
    // folder; TMPDIR makes temporary files land inside scratch, which is removed at the end.
    fs::create_directory_symlink(fs::path(OSTRELSCAN_SOURCE_DIR) / "data" / "images", data / "images");
    setenv("OSTRELSCAN_DATA_DIR", (data.string() + "/").c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);
    frame_bench::AnswerOk hook;
    hook.Register();

    auto* frame = new PlenorFrame(nullptr);
    frame->completeWindow();
    frame->Show();
    frame_bench::click(frame->m_bpDelAllFormat);
    for (int item : {0, 11, 3})  // <FP>_<SN>
        selectToken(*frame, item);
    g_filenameprefix = "Page";
    frame->m_dpDestination->SetPath(wxString::FromUTF8(out.string()));
    frame->m_chkMergePDF->SetValue(false);

    // Measured after the frame is built and set up, so the growth counts only what the two batches
    // add.
    const long before = residentKb();
    std::vector<BatchResult> results;
    for (int i = 0; i < kBatchCount; ++i)
        results.push_back(runBatch(*frame, hook, addresses[i], kBatches[i], out, loop));
    const long after = residentKb();

    // Destroy only schedules the deletion; processing pending events and idle time lets the frame
    // go before the hook is removed and the toolkit stopped.
    frame->Destroy();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    hook.Unregister();
    scanners.stop();
    fs::remove_all(scratch);

    // A batch without a session is not printed and makes the exit code 1; goals that are not met
    // leave the code at 0.
    bool ok = true;
    for (int i = 0; i < kBatchCount; ++i) {
        if (!results[i].sessionOk) {
            ok = false;
            continue;
        }
        printBatch(kBatches[i], results[i]);
    }
    // For example, 80000 kB before and 92288 kB after give +12.0 MB, within the 20 MB goal.
    const double grownMb = (after - before) / 1024.0;
    std::printf("\nresident size %.1f MB before, %.1f MB after (%+.1f MB)\n", before / 1024.0, after / 1024.0, grownMb);
    std::printf("goal: no more than 20 MB above:  %s\n", grownMb <= 20 ? "met" : "NOT met");
    frame_bench::stopToolkit();
    return ok ? 0 : 1;
}
