// Times programs from exec until their first top-level window is mapped on the current X display, and
// until the last drawing of their start, with the CPU they used until then. The programs run in turns
// (A B C A B C ...), so a slow spell of the machine hits each of them alike; one unmeasured run of each
// comes first to warm the caches.
//
//   startup_bench [--runs N] [--quiet MS] [--trace] PROGRAM...
//
// A window counts when it, or a window inside it (a window manager's frame), carries the started
// process's _NET_WM_PID. Drawing is what the X server's DAMAGE extension reports anywhere on the screen
// once that window is mapped; the start's last drawing is the last one before the screen stays still for
// the quiet time (1500 ms unless given). A text cursor that blinks would never let the screen stay
// still: run the programs with the toolkit's cursor blinking off (startup.sh does). The CPU time is the
// process's user plus system time, read from /proc at the map and at the last drawing. With --trace, the
// time and place of every drawing of the measured runs goes to standard error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Run
{
    double mappedSeconds = 0;
    double drawnSeconds = 0;
    double mappedCpu = 0;
    double drawnCpu = 0;
};

struct WatchedDisplay
{
    Display* display = nullptr;
    Window root = 0;
    Atom pidAtom = None;
    int damageEvent = 0;
};

long windowPid(Display* display, Window window, Atom pidAtom)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        if (type == XA_CARDINAL && format == 32 && count == 1)
            pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

// The window or one of its descendants a few levels down (a window manager's frame holds the client).
bool belongsTo(Display* display, Window window, Atom pidAtom, pid_t pid, int depth = 3)
{
    if (windowPid(display, window, pidAtom) == pid)
        return true;
    if (depth == 0)
        return false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = belongsTo(display, children[i], pidAtom, pid, depth - 1);
    if (children)
        XFree(children);
    return found;
}

// A window whose owner left between its map and our question raises BadWindow: ignore it.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// User plus system time of a running process, from /proc (clock-tick resolution).
double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t end = stat.rfind(')');  // the command name may hold blanks
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        else if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
}

double since(Clock::time_point start, Clock::time_point then)
{
    return std::chrono::duration<double>(then - start).count();
}

// Lets the screen settle after the previous program went (the server repaints what its window covered)
// and forgets every event until now.
void settle(const WatchedDisplay& screen)
{
    usleep(300 * 1000);
    XSync(screen.display, True);
}

bool runOnce(const WatchedDisplay& screen, Damage damage, const std::string& program, std::chrono::milliseconds quiet,
             bool trace, Run& run)
{
    Display* display = screen.display;
    settle(screen);
    XDamageSubtract(display, damage, None, None);
    XSync(display, True);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), std::strerror(spawned));
        return false;
    }

    bool mapped = false, ended = false;
    Clock::time_point shown, drawn;
    const Clock::time_point deadline = start + std::chrono::seconds(30);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline || (mapped && now - drawn >= quiet))
            break;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (!mapped && event.type == MapNotify && event.xmap.event == screen.root &&
                belongsTo(display, event.xmap.window, screen.pidAtom, pid)) {
                shown = drawn = Clock::now();
                if (trace)
                    std::fprintf(stderr, "%8.3f s  mapped\n", since(start, shown));
                run.mappedCpu = run.drawnCpu = cpuSeconds(pid);
                mapped = true;
            } else if (event.type == screen.damageEvent + XDamageNotify) {
                XDamageSubtract(display, damage, None, None);
                if (trace) {
                    const auto& area = reinterpret_cast<XDamageNotifyEvent&>(event).area;
                    std::fprintf(stderr, "%8.3f s  %s %dx%d+%d+%d\n", since(start, Clock::now()),
                                 mapped ? "drawing" : "before the map", area.width, area.height, area.x, area.y);
                }
                if (mapped) {
                    drawn = Clock::now();
                    run.drawnCpu = cpuSeconds(pid);
                }
            }
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        pollfd fd {ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 10);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    if (!mapped) {
        std::fprintf(stderr, "%s %s\n", program.c_str(),
                     ended ? "ended before it showed a window" : "showed no window within 30 s");
        return false;
    }
    if (ended || Clock::now() >= deadline) {
        std::fprintf(stderr, "%s %s\n", program.c_str(),
                     ended ? "ended before its drawing stopped" : "was still drawing after 30 s");
        return false;
    }
    run.mappedSeconds = since(start, shown);
    run.drawnSeconds = since(start, drawn);
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string shortName(std::string name)
{
    if (name.size() > 32)
        name = "..." + name.substr(name.size() - 29);
    return name;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 20;
    int quietMs = 1500;
    bool trace = false;
    std::vector<std::string> programs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--quiet") == 0 && i + 1 < argc)
            quietMs = std::max(100, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--trace") == 0)
            trace = true;
        else
            programs.push_back(argv[i]);
    }
    if (programs.empty()) {
        std::fprintf(stderr, "usage: %s [--runs N] [--quiet MS] [--trace] PROGRAM...\n", argv[0]);
        return 2;
    }
    WatchedDisplay screen;
    screen.display = XOpenDisplay(nullptr);
    if (!screen.display) {
        std::fprintf(stderr, "cannot open the X display\n");
        return 2;
    }
    int damageError = 0;
    if (!XDamageQueryExtension(screen.display, &screen.damageEvent, &damageError)) {
        std::fprintf(stderr, "the X server has no DAMAGE extension\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    screen.root = DefaultRootWindow(screen.display);
    XSelectInput(screen.display, screen.root, SubstructureNotifyMask);
    screen.pidAtom = XInternAtom(screen.display, "_NET_WM_PID", False);
    // Drawing into any window shows as damage on the root window, which holds them all.
    const Damage damage = XDamageCreate(screen.display, screen.root, XDamageReportNonEmpty);

    std::vector<std::vector<Run>> results(programs.size());
    for (int round = -1; round < runs; ++round) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            Run run;
            if (trace && round >= 0)
                std::fprintf(stderr, "%s, run %d\n", programs[p].c_str(), round + 1);
            if (!runOnce(screen, damage, programs[p], std::chrono::milliseconds(quietMs), trace && round >= 0, run))
                return 1;
            if (round >= 0)
                results[p].push_back(run);
        }
    }

    std::printf("%d runs each, interleaved; seconds; the last drawing is the last before %d ms of stillness\n", runs,
                quietMs);
    struct Medians
    {
        double mapped, drawn, mappedCpu, drawnCpu, mappedMin, mappedMax, drawnMin, drawnMax;
    };
    std::vector<Medians> medians;
    for (const std::vector<Run>& program : results) {
        std::vector<double> mapped, drawn, mappedCpu, drawnCpu;
        for (const Run& run : program) {
            mapped.push_back(run.mappedSeconds);
            drawn.push_back(run.drawnSeconds);
            mappedCpu.push_back(run.mappedCpu);
            drawnCpu.push_back(run.drawnCpu);
        }
        medians.push_back(
            {median(mapped), median(drawn), median(mappedCpu), median(drawnCpu),
             *std::min_element(mapped.begin(), mapped.end()), *std::max_element(mapped.begin(), mapped.end()),
             *std::min_element(drawn.begin(), drawn.end()), *std::max_element(drawn.begin(), drawn.end())});
    }
    const Medians& first = medians.front();
    const Medians& last = medians.back();
    for (int drawing = 0; drawing < 2; ++drawing) {
        std::printf("\n%s\n", drawing ? "exec to the last drawing" : "exec to the mapped window");
        std::printf("%-32s %8s %8s %8s %8s %8s %8s\n", "program", "median", "min", "max", "cpu med", "/first", "/last");
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const Medians& m = medians[p];
            const double value = drawing ? m.drawn : m.mapped;
            std::printf("%-32s %8.3f %8.3f %8.3f %8.3f %8.2f %8.2f\n", shortName(programs[p]).c_str(), value,
                        drawing ? m.drawnMin : m.mappedMin, drawing ? m.drawnMax : m.mappedMax,
                        drawing ? m.drawnCpu : m.mappedCpu, value / (drawing ? first.drawn : first.mapped),
                        value / (drawing ? last.drawn : last.mapped));
        }
    }
    std::printf("\n/first and /last: the median as a multiple of the first and of the last program's\n");
    XDamageDestroy(screen.display, damage);
    XCloseDisplay(screen.display);
    return 0;
}
