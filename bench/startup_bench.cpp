// Times programs from exec until their first top-level window is mapped on the current X display, and
// the CPU they used until then. The programs run in turns (A B A B ...), so a slow spell of the machine
// hits each of them alike; one unmeasured run of each comes first to warm the caches.
//
//   startup_bench [--runs N] PROGRAM...
//
// A window counts when it, or a window inside it (a window manager's frame), carries the started
// process's _NET_WM_PID. The process is killed as soon as its window is mapped; its CPU time is the
// user plus system time that wait4 reports.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Run
{
    double wallSeconds = 0;
    double cpuSeconds = 0;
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

bool runOnce(Display* display, Atom pidAtom, const std::string& program, Run& run)
{
    const Window root = DefaultRootWindow(display);
    XSync(display, True);  // forget the events of earlier runs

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

    bool mapped = false;
    Clock::time_point shown;
    const Clock::time_point deadline = start + std::chrono::seconds(30);
    while (!mapped && Clock::now() < deadline) {
        while (!mapped && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.event == root &&
                belongsTo(display, event.xmap.window, pidAtom, pid)) {
                shown = Clock::now();
                mapped = true;
            }
        }
        if (mapped)
            break;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "%s ended before it showed a window\n", program.c_str());
            return false;
        }
        pollfd fd {ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, 20);
    }
    kill(pid, SIGKILL);
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    if (!mapped) {
        std::fprintf(stderr, "%s showed no window within 30 s\n", program.c_str());
        return false;
    }
    run.wallSeconds = std::chrono::duration<double>(shown - start).count();
    run.cpuSeconds =
        usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 30;
    std::vector<std::string> programs;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            programs.push_back(argv[i]);
    }
    if (programs.empty()) {
        std::fprintf(stderr, "usage: %s [--runs N] PROGRAM...\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the X display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);

    std::vector<std::vector<Run>> results(programs.size());
    for (int round = -1; round < runs; ++round) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            Run run;
            if (!runOnce(display, pidAtom, programs[p], run))
                return 1;
            if (round >= 0)
                results[p].push_back(run);
        }
    }

    std::printf("%d runs each, interleaved; seconds from exec to the mapped window\n", runs);
    std::printf("%-40s %9s %9s %9s %9s %9s\n", "program", "median", "min", "max", "cpu med", "ratio");
    double reference = 0;
    for (std::size_t p = 0; p < programs.size(); ++p) {
        std::vector<double> wall, cpu;
        for (const Run& run : results[p]) {
            wall.push_back(run.wallSeconds);
            cpu.push_back(run.cpuSeconds);
        }
        const double med = median(wall);
        if (p == 0)
            reference = med;
        std::string name = programs[p];
        if (name.size() > 40)
            name = "..." + name.substr(name.size() - 37);
        std::printf("%-40s %9.3f %9.3f %9.3f %9.3f %9.2f\n", name.c_str(), med,
                    *std::min_element(wall.begin(), wall.end()), *std::max_element(wall.begin(), wall.end()),
                    median(cpu), med / reference);
    }
    XCloseDisplay(display);
    return 0;
}
