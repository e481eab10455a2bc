// Scanner log benchmark: a 50 MB and a 200 MB log fetched, shown in the Log page's view and saved
// through the real frame (Get Scanner Log, its question answered with OK, which goes on as Yes does; the
// view on screen and drawn), beside a plain libcurl fetch of the same bytes into a string, interleaved
// in rounds; with the peak resident size each adds, against the log's size. The simulator runs in a
// child process, so the resident size is the program's alone. Needs an X display (run under xvfb-run).
// Argument: the number of rounds (default 3).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <curl/curl.h>
#include <wx/app.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/stc/stc.h>

#include "app/PlenorMain.h"
#include "app/globals.h"
#include "bench/frame_bench.h"
#include "bench/scanners_apart.h"
#include "scanner_sim/ScannerSim.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::size_t kSizes[] = {50u * 1000 * 1000, 200u * 1000 * 1000};

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

long statusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// Starts a new peak: from now on VmHWM tells the highest resident size since this call.
long resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKb("VmRSS:");
}

double peakAboveMb(long startKb) { return (statusKb("VmHWM:") - startKb) / 1024.0; }

// A log as a scanner keeps it: time-stamped lines with CRLF ends, some blank, some with characters of
// more than one byte, and a last line without its end.
std::string makeLog(std::size_t size)
{
    static const char* const kinds[] = {"INFO", "WARN", "DEBUG", "ERROR"};
    std::string log;
    log.reserve(size);
    for (unsigned n = 0; log.size() < size; ++n) {
        char line[200];
        const int len = std::snprintf(line, sizeof line,
                                      "%02u:%02u:%02u.%03u [%s] feeder %u: page %u moved %u mm%s\r\n", n / 3600000 % 24,
                                      n / 60000 % 60, n / 1000 % 60, n % 1000, kinds[n % 4], n % 7, n, n * 37 % 500,
                                      n % 97 == 0 ? " at 41 \xc2\xb0"
                                                    "C, \xe2\x80\x9cwarm\xe2\x80\x9d"
                                                  : "");
        log.append(line, static_cast<std::size_t>(len));
        if (n % 50 == 0)
            log.append("\r\n");
    }
    log.resize(size);
    log.back() = '.';
    return log;
}

size_t appendTo(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// The same request as the program's, into a string, on a handle of its own.
bool plainFetch(const std::string& url, std::size_t expected)
{
    std::string body;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    long status = 0;
    const bool ok = curl_easy_perform(curl) == CURLE_OK;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return ok && status == 200 && body.size() == expected;
}

// Lets the toolkit catch up: pending events, idle work and the drawing of the shown window.
void settle(wxWindow* frame)
{
    for (int i = 0; i < 3; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        frame->Update();
    }
}

// Answers every box with OK, keeping the texts of the boxes.
class AnswerOkAndKeep : public wxModalDialogHook
{
public:
    std::vector<std::string> messages;

protected:
    int Enter(wxDialog* dialog) override
    {
        const auto* box = dynamic_cast<wxMessageDialog*>(dialog);
        messages.push_back(box ? std::string(box->GetMessage().utf8_str()) : "(a dialog)");
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

struct Figures
{
    std::vector<double> plain, frame;
    double plainPeakMb = 0, framePeakMb = 0;
    bool whole = true;
};

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // One simulator per log size, each answering the log request with its log.
    frame_bench::ScannersApart scanners;
    if (!scanners.start(std::size(kSizes), [](std::size_t i, scanner_sim::ScannerSim& sim) {
            sim.addFault("GET", "/api/scanner/log", scanner_sim::Fault::okBody(makeLog(kSizes[i]), "text/plain"),
                         scanner_sim::FaultMode::Persistent);
        }))
        return 2;
    const std::vector<std::string>& addresses = scanners.addresses();

    if (!frame_bench::startToolkit(argc, argv))
        return 2;
    curl_global_init(CURL_GLOBAL_ALL);

    char scratchName[] = "/tmp/ostrel-bench-log-XXXXXX";
    if (!mkdtemp(scratchName))
        return 2;
    const fs::path scratch = scratchName;
    const fs::path data = scratch / "data", logs = scratch / "logs";
    for (const fs::path& folder : {data / "JSON", logs})
        fs::create_directories(folder);
    fs::create_directory_symlink(fs::path(OSTRELSCAN_SOURCE_DIR) / "data" / "images", data / "images");
    setenv("OSTRELSCAN_DATA_DIR", (data.string() + "/").c_str(), 1);
    setenv("TMPDIR", scratch.c_str(), 1);
    AnswerOkAndKeep hook;
    hook.Register();

    auto* frame = new PlenorFrame(nullptr);
    frame->completeWindow();
    frame->Show();
    frame->m_NB->SetSelection(frame->m_NB->FindPage(frame->m_pageLog));
    s_logpath = logs.string() + "/";
    settle(frame);

    std::vector<Figures> figures(std::size(kSizes));
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < std::size(kSizes); ++i) {
            Figures& fig = figures[i];
            const std::size_t size = kSizes[i];

            long start = resetPeak();
            auto t = Clock::now();
            fig.whole = plainFetch("http://" + addresses[i] + "/api/scanner/log", size) && fig.whole;
            fig.plain.push_back(secondsSince(t));
            fig.plainPeakMb = std::max(fig.plainPeakMb, peakAboveMb(start));

            // The session end before the fetch goes to the scanner last used.
            s_ipaddress = addresses[i];
            frame->m_SIPAdd->SetValue(addresses[i]);
            frame->m_CIpAdd->SetValue(addresses[i]);
            hook.messages.clear();
            start = resetPeak();
            t = Clock::now();
            frame_bench::click(frame->m_bpGetLog);
            settle(frame);
            fig.frame.push_back(secondsSince(t));
            fig.framePeakMb = std::max(fig.framePeakMb, peakAboveMb(start));

            // Only the question; the view holds the log and the file holds it byte for byte.
            const std::string saved(frame->m_txtLog->GetValue().utf8_str());
            const bool inView = static_cast<std::size_t>(frame->m_stcLog->GetLength()) == size + 1;
            const bool ok = hook.messages.size() == 1 && inView && !saved.empty() && fs::file_size(saved) == size;
            if (!ok) {
                std::fprintf(stderr, "%zu bytes: %d bytes in the view, saved as \"%s\"; boxes:\n", size,
                             frame->m_stcLog->GetLength(), saved.c_str());
                for (const std::string& message : hook.messages)
                    std::fprintf(stderr, "  %s\n", message.c_str());
            }
            fig.whole = fig.whole && ok;
            fs::remove(saved);
            // A new, empty document for the next run, so that none takes over the room of one before.
            void* document = frame->m_stcLog->CreateDocument();
            frame->m_stcLog->SetDocPointer(document);
            frame->m_stcLog->ReleaseDocument(document);
            settle(frame);
        }
    }

    frame->Destroy();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    hook.Unregister();
    scanners.stop();
    fs::remove_all(scratch);

    // The program writes the replies to its deletes on standard output: the figures start a line.
    std::printf("\nscanner log: fetched, shown and saved through the frame beside a plain fetch, %d interleaved "
                "round(s) (seconds)\n",
                rounds);
    bool met = true;
    for (std::size_t i = 0; i < std::size(kSizes); ++i) {
        const Figures& fig = figures[i];
        const double mb = kSizes[i] / 1e6;
        auto row = [&](const char* what, const std::vector<double>& times) {
            std::printf("  %3.0f MB %-44s", mb, what);
            for (double t : times)
                std::printf(" %6.2f", t);
            std::printf("   median %6.2f\n", median(times));
        };
        row("plain libcurl fetch into a string", fig.plain);
        row("Get Scanner Log: fetch, show, save", fig.frame);
        const double ratio = median(fig.frame) / median(fig.plain);
        const double plainPeak = fig.plainPeakMb * 1024 * 1024 / kSizes[i];
        const double framePeak = fig.framePeakMb * 1024 * 1024 / kSizes[i];
        std::printf("  %3.0f MB time: %.2f x the plain fetch (goal 2 x: %s)\n", mb, ratio,
                    ratio <= 2 ? "met" : "NOT met");
        std::printf("  %3.0f MB peak resident size added: plain fetch %.0f MB (%.2f x the log), Get Scanner Log "
                    "%.0f MB (%.2f x the log; goal 3 x: %s)\n",
                    mb, fig.plainPeakMb, plainPeak, fig.framePeakMb, framePeak, framePeak <= 3 ? "met" : "NOT met");
        std::printf("  %3.0f MB the log whole in the view and in its file every time: %s\n", mb,
                    fig.whole ? "yes" : "NO");
        met = met && ratio <= 2 && framePeak <= 3 && fig.whole;
    }
    std::printf("all goals: %s\n", met ? "met" : "NOT met");
    frame_bench::stopToolkit();
    return 0;
}
