// Prints how long Start Session (click to the shown session id) and Apply take through the real frame,
// against the in-process simulator answering "Expect: 100-continue" and against one that never does.
// Needs an X display (run under xvfb-run).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/app.h>
#include <wx/log.h>
#include <wx/modalhook.h>

#include "app/PlenorMain.h"
#include "bench/frame_bench.h"
#include "scanner_sim/ScannerSim.h"

namespace {

// Sorts a copy and takes the element at size/2, so with the default 7 runs it is the fourth
// smallest, and with an even count the upper of the two middle ones; an empty list gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    // A missing argument gives 7 runs; anything atoi reads as zero or less, text included, gives
    // 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    if (!frame_bench::startToolkit(argc, argv))
        return 2;

    char folder[] = "/tmp/ostrel-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 2;
    namespace fs = std::filesystem;
    // A fresh data folder holding an empty JSON folder and a link to the source tree's images; the
    // variable is set to it with a trailing slash.
    fs::create_directories(fs::path(folder) / "JSON");
    fs::create_directory_symlink(fs::path(OSTRELSCAN_SOURCE_DIR) / "data" / "images", fs::path(folder) / "images");
    setenv("OSTRELSCAN_DATA_DIR", (std::string(folder) + "/").c_str(), 1);

    scanner_sim::ScannerSim sim;
    if (sim.start() <= 0)
        return 2;
    // Stays registered for every run and is unregistered before the simulator stops.
    frame_bench::AnswerOk hook;
    hook.Register();

    std::vector<double> start[2], apply[2];
    for (int run = 0; run < runs; ++run) {
        // Both cases alternate within each run, so a busy machine weighs on them alike; index 0 is
        // the simulator that answers 100 Continue, index 1 the one that withholds it.
        for (int withhold = 0; withhold < 2; ++withhold) {
            sim.setWithholdContinue(withhold == 1);
            auto* frame = new PlenorFrame(nullptr);
            frame->completeWindow();
            frame->m_SIPAdd->SetValue(sim.address());
            frame->m_CIpAdd->SetValue(sim.address());

            auto t = std::chrono::steady_clock::now();
            frame_bench::click(frame->m_bpStartSession);
            // An empty session id ends the benchmark with 1 before any time is recorded.
            if (frame->m_txtSessionID->GetValue().empty()) {
                std::fprintf(stderr, "no session opened\n");
                return 1;
            }
            start[withhold].push_back(secondsSince(t));

            t = std::chrono::steady_clock::now();
            frame_bench::click(frame->m_bpApply);
            apply[withhold].push_back(secondsSince(t));

            frame_bench::click(frame->m_bpEndSession);
            // Destroy only schedules the frame's deletion; handling pending and idle events lets
            // it finish before the next frame is made.
            frame->Destroy();
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();
        }
    }
    hook.Unregister();
    sim.stop();
    fs::remove_all(folder);

    std::printf("\nmedian of %d runs, seconds       Start Session   Apply\n", runs);
    std::printf("scanner answers 100 Continue   %13.3f %7.3f\n", median(start[0]), median(apply[0]));
    std::printf("scanner withholds it           %13.3f %7.3f\n", median(start[1]), median(apply[1]));
    frame_bench::stopToolkit();
    return 0;
}
