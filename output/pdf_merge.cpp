/*
 * Runs the merge program as a child process and turns what it reports into a MergeOutcome.
 * mergePdfFiles makes a hidden file beside the target and builds the argument list from the
 * limits, the descriptor number and the inputs. runProgram then collects the child's records from
 * its standard output, kills it if the clock runs out, and reaps it. The decoded records and the
 * way the process ended choose at most one failure. Only on success is the hidden file put at the
 * target, and askAgain may offer another name while the one wanted is taken. The only shared state
 * is the program path that setMergeProgram sets and mergeProgram reads.
 */
#include "output/pdf_merge.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/log.h>

#include "app/locale_text.h"
#include "output/merge_program.h"
#include "app/whole_file.h"

extern char** environ;

namespace pdf_merge {

namespace {

using Clock = std::chrono::steady_clock;

// A function-local static, so it exists on first use; an empty path means no override is set.
std::string& programOverride()
{
    static std::string path;
    return path;
}

// How the merge process ended.
struct ProcessEnd
{
    // False when pipe2 or posix_spawn failed; startError then holds the strerror text.
    bool started = false;
    std::string startError;
    // The raw wait status from wait4, read with the W* macros.
    int status = 0;
    bool killedForTime = false;  // the clock ran out and it was killed
    std::string records;
    // ru_maxrss of the reaped child, which Linux gives in kilobytes; it stays 0 if the child is
    // never reaped.
    long peakKilobytes = 0;
};

// Starts the program with the standard input from /dev/null and the standard output into a pipe, reads
// its records until it closes the pipe or the clock runs out, and waits for it. Past the clock it is
// killed.
ProcessEnd runProgram(const std::string& program, std::vector<std::string> args, int outputFd, double wallSeconds)
{
    ProcessEnd end;
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child except as the standard output that dup2
    // makes for it.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        end.startError = std::strerror(errno);
        return end;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // The output is handed over open, so the merge program never opens a path that may change under it.
    posix_spawn_file_actions_adddup2(&actions, outputFd, merge_program::kOutputFd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The limits act through signals: none of them may reach the child ignored or blocked.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGXCPU, SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, so strerror is given that
    // number.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        end.startError = std::strerror(spawned);
        return end;
    }
    end.started = true;

    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<long long>(std::ceil(wallSeconds * 1000)));
    auto millisecondsLeft = [&]() {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // poll takes an int, so the remainder is clamped to 0..INT_MAX; at 0 poll returns at once
        // and the timeout branch kills the child.
        return static_cast<int>(std::max<long long>(0, std::min<long long>(left, INT_MAX)));
    };
    char chunk[4096];
    for (;;) {
        struct pollfd wanted = {pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&wanted, 1, millisecondsLeft());
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            ::kill(pid, SIGKILL);
            end.killedForTime = true;
            break;
        }
        const ssize_t n = ::read(pipeFds[0], chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        // 0 is end of file; any read error other than EINTR also ends the reading.
        if (n <= 0)
            break;
        end.records.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);

    // The pipe closes as the process ends; one that closed it and goes on is given the time left.
    struct rusage usage = {};
    for (;;) {
        // Once the child has been killed, wait4 blocks until it is reaped. Before that, WNOHANG
        // lets the loop check the clock between 2 ms sleeps.
        const pid_t reaped = ::wait4(pid, &end.status, end.killedForTime ? 0 : WNOHANG, &usage);
        if (reaped == pid)
            break;
        // Errors such as ECHILD end the wait; status then keeps whatever wait4 left in it.
        if (reaped < 0 && errno != EINTR)
            break;
        if (reaped == 0) {
            if (millisecondsLeft() == 0) {
                ::kill(pid, SIGKILL);
                end.killedForTime = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }
    end.peakKilobytes = usage.ru_maxrss;
    return end;
}

// %g drops a trailing zero fraction: 50.0 prints as "50" and 50.5 as "50.5".
std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

}  // namespace

void setMergeProgram(const std::string& path) { programOverride() = path; }

std::string mergeProgram()
{
    if (!programOverride().empty())
        return programOverride();
    std::vector<char> self(PATH_MAX + 1, '\0');
    // readlink does not NUL-terminate, so its returned length bounds the path. On failure the
    // folder falls back to ".".
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), PATH_MAX);
    std::string folder = length > 0 ? std::string(self.data(), static_cast<std::size_t>(length)) : std::string();
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    // For example, an executable at /opt/a/bin/app gives /opt/a/bin/ followed by kName.
    return folder + "/" + merge_program::kName;
}

MergeLimits limitsFor(const std::vector<std::string>& inputs)
{
    unsigned long long total = 0;
    for (const std::string& input : inputs) {
        struct stat info;
        // Inputs that cannot be stat'ed, and empty ones, add nothing to the total.
        if (::stat(input.c_str(), &info) == 0 && info.st_size > 0)
            total += static_cast<unsigned long long>(info.st_size);
    }
    constexpr unsigned long long kMegabyte = 1024 * 1024;
    MergeLimits limits;
    // A long text document of links and outline items takes the library about 1.5 s per MB.
    limits.cpuSeconds = 20 + static_cast<unsigned long>(2 * ((total + kMegabyte - 1) / kMegabyte));
    // The merged document's objects stay in memory until it is written: for a long text document that
    // is many times its size.
    limits.memoryBytes = 3 * 1024 * kMegabyte + 16 * total;
    limits.wallSeconds = 2.0 * limits.cpuSeconds + 10;
    return limits;
}

MergeOutcome mergePdfFiles(const std::vector<std::string>& inputs, const std::string& target)
{
    return mergePdfFiles(inputs, target, limitsFor(inputs));
}

MergeOutcome mergePdfFiles(const std::vector<std::string>& inputs, const std::string& target, const MergeLimits& limits)
{
    return mergePdfFiles(inputs, target, limits, MergePlacing());
}

MergeOutcome mergePdfFiles(const std::vector<std::string>& inputs, const std::string& target, const MergeLimits& limits,
                           const MergePlacing& placing)
{
    MergeOutcome outcome;
    // It sets the failure and also returns a copy of the outcome; later calls use it only for the
    // side effect.
    auto fail = [&](const std::string& path, const std::string& why) {
        outcome.ok = false;
        outcome.path = path;
        outcome.reason = why;
        return outcome;
    };
    // This check comes before any hidden file is made.
    if (inputs.empty())
        return fail(target, "no pages to merge");
    whole_file::HiddenFile partial;
    const whole_file::FileOutcome made = partial.create(target, placing.recordFolder);
    if (!made.ok)
        return fail(target, made.reason);

    const std::string program = mergeProgram();
    // The program path serves as argv[0]. The inputs go last, in order, so the file indexes in the
    // records count positions in inputs.
    std::vector<std::string> args = {program,
                                     merge_program::kCpuOption,
                                     std::to_string(limits.cpuSeconds),
                                     merge_program::kMemoryOption,
                                     std::to_string(limits.memoryBytes),
                                     merge_program::kOutputFdOption,
                                     std::to_string(merge_program::kOutputFd)};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const ProcessEnd end = runProgram(program, args, partial.fd(), limits.wallSeconds);

    outcome.peakKilobytes = end.peakKilobytes;
    // Any index outside inputs, including the one current starts with, names the target.
    auto pathOf = [&](long file) {
        return file >= 0 && static_cast<std::size_t>(file) < inputs.size() ? inputs[static_cast<std::size_t>(file)]
                                                                           : target;
    };
    long current = merge_program::Record().file;
    const merge_program::Record* failure = nullptr;
    bool finished = false;
    const std::vector<merge_program::Record> records = merge_program::decode(end.records);
    // A later fail or nomem record replaces an earlier one. A peak record overrides the rusage
    // value only when it is positive.
    for (const merge_program::Record& record : records) {
        if (record.tag == "at")
            current = record.file;
        else if (record.tag == "note")
            outcome.notes.push_back(pathOf(record.file) + ": " + record.text);
        else if (record.tag == "fail" || record.tag == "nomem")
            failure = &record;
        else if (record.tag == "peak" && record.file > 0)
            outcome.peakKilobytes = record.file;
        else if (record.tag == "ok")
            finished = true;
    }

    const std::string stopped = "the merge stopped: ";
    // The order sets precedence. A start failure comes first, then a kill for time, then any
    // signal, then the records' nomem or fail, then an exit status. A child killed for time is
    // reported that way even if it sent a fail record.
    if (!end.started) {
        fail(program, "the merge program cannot be started: " + end.startError);
    } else if (end.killedForTime) {
        fail(pathOf(current), stopped + "it took longer than " + seconds(limits.wallSeconds) + " s");
    } else if (WIFSIGNALED(end.status)) {
        const int signal = WTERMSIG(end.status);
        // A SIGKILL that this code did not send is reported as the processor limit.
        if (signal == SIGXCPU || signal == SIGKILL)
            fail(pathOf(current),
                 stopped + "it used more than " + std::to_string(limits.cpuSeconds) + " s of processor time");
        else
            fail(pathOf(current), stopped + "it crashed (" + strsignal(signal) + ")");
    } else if (failure && failure->tag == "nomem") {
        fail(pathOf(failure->file),
             stopped + "it needed more than " + std::to_string(limits.memoryBytes / (1024 * 1024)) + " MB of memory");
    } else if (failure) {
        fail(pathOf(failure->file), failure->text);
    } else if (!WIFEXITED(end.status) || WEXITSTATUS(end.status) != 0 || !finished) {
        fail(pathOf(current),
             stopped + "it ended with exit status " +
                 std::to_string(WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1) +
                 (finished ? "" : " before it was done"));
    }

    // Put in place without replacing any file but the one the operator said Yes to; a name taken
    // meanwhile is asked about again.
    std::string place = target;
    std::optional<whole_file::FileId> approved = placing.approved;
    // The loop runs only on success. Each failed placing ends it through fail, unless the name was
    // taken (EEXIST) and askAgain returns true, possibly with a new place and approval.
    while (outcome.ok) {
        const whole_file::FileOutcome placed = partial.place(place, whole_file::Placing::KeepAny, approved);
        if (placed.ok) {
            outcome.path = place;
            break;
        }
        if (placed.error != EEXIST || !placing.askAgain || !placing.askAgain(place, approved))
            fail(place, placed.reason);
    }
    // Notes are logged whether the merge succeeded or failed.
    for (const std::string& note : outcome.notes)
        wxLogMessage("%s", fromLocaleText(note));
    return outcome;
}

}  // namespace pdf_merge
