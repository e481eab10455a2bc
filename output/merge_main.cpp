// ostrelscan-merge: the PDF merge in a process of its own, so that no page file can crash or hang the
// window. It puts its limits on itself before it reads a byte of any page, and tells how it goes in the
// records of output/merge_program.h.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "output/merge_program.h"
#include "output/pdf_merge_engine.h"

namespace {

// Written straight to the pipe: a record told must be there even if the process dies a moment later.
void send(const std::string& record)
{
    std::size_t sent = 0;
    while (sent < record.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, record.data() + sent, record.size() - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

class Reporter : public pdf_merge_engine::Progress
{
public:
    void working(long file) override { send(merge_program::encode("at", file)); }
    void note(long file, const std::string& text) override { send(merge_program::encode("note", file, text)); }
};

bool setLimit(int resource, rlim_t soft, rlim_t hard)
{
    const struct rlimit limit = {soft, hard};
    return ::setrlimit(resource, &limit) == 0;
}

// Only the standard three and the output: descriptors the program had open (its connection to the
// display, to the scanner) are none of the merge's business.
void closeOtherDescriptors(int output)
{
    const long most = ::sysconf(_SC_OPEN_MAX);
    const unsigned highest = static_cast<unsigned>(most > 0 && most < 65536 ? most : 65536);
    auto closeRange = [&](unsigned first, unsigned last) {
        if (first > last)
            return;
#ifdef SYS_close_range
        if (::syscall(SYS_close_range, first, last, 0U) == 0)
            return;
#endif
        for (unsigned fd = first; fd <= last && fd < highest; ++fd)
            ::close(static_cast<int>(fd));
    };
    closeRange(3, static_cast<unsigned>(output) - 1);
    closeRange(static_cast<unsigned>(output) + 1, ~0U);
}

// The output must be a regular file open for writing.
bool isWritableFile(int fd)
{
    struct stat info;
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// The process's own peak resident size in KB, 0 when unknown. What the system reports to the parent
// when it ends also counts what the process it was started from had resident, so a merge started by a
// program of some size would seem as large.
long peakKilobytes()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long peak = 0;
    while (std::fgets(line, sizeof(line), status))
        if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1)
            break;
    std::fclose(status);
    return peak;
}

int usage()
{
    std::fprintf(stderr, "usage: %s %s SECONDS %s BYTES %s N INPUT...\n", merge_program::kName,
                 merge_program::kCpuOption, merge_program::kMemoryOption, merge_program::kOutputFdOption);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    unsigned long long cpu = 0, memory = 0, output = 0;
    bool outputGiven = false;
    int at = 1;
    for (; at + 1 < argc && argv[at][0] == '-'; at += 2) {
        char* end = nullptr;
        const unsigned long long value = std::strtoull(argv[at + 1], &end, 10);
        if (!end || *end || end == argv[at + 1])
            return usage();
        if (std::strcmp(argv[at], merge_program::kOutputFdOption) == 0) {
            if (value < 3 || value > 65535)
                return usage();
            output = value;
            outputGiven = true;
            continue;
        }
        if (value == 0)
            return usage();
        if (std::strcmp(argv[at], merge_program::kCpuOption) == 0)
            cpu = value;
        else if (std::strcmp(argv[at], merge_program::kMemoryOption) == 0)
            memory = value;
        else
            return usage();
    }
    if (cpu == 0 || memory == 0 || !outputGiven || argc - at < 1)
        return usage();
    const int outputFd = static_cast<int>(output);
    if (!isWritableFile(outputFd)) {
        std::fprintf(stderr, "%s: descriptor %d is not a file open for writing\n", merge_program::kName, outputFd);
        return 2;
    }

    // Past the soft processor limit the process gets SIGXCPU, a second later SIGKILL; no core is left.
    if (!setLimit(RLIMIT_CPU, cpu, cpu + 1) || !setLimit(RLIMIT_AS, memory, memory) || !setLimit(RLIMIT_CORE, 0, 0)) {
        std::perror("setrlimit");
        return 2;
    }
    closeOtherDescriptors(outputFd);

    const std::vector<std::string> inputs(argv + at, argv + argc);
    Reporter reporter;
    pdf_merge_engine::Failure failure;
    const bool merged = pdf_merge_engine::mergeDocuments(inputs, outputFd, reporter, failure);
    send(merge_program::encode("peak", peakKilobytes()));
    if (!merged) {
        send(merge_program::encode(failure.outOfMemory ? "nomem" : "fail", failure.file, failure.reason));
        return 1;
    }
    send(merge_program::encode("ok"));
    return 0;
}
