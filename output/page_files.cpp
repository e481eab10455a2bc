#include "output/page_files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace page_files {

namespace {

constexpr std::size_t kMaxExtensionLength = 16;
constexpr std::size_t kCopyBlock = 1 << 20;

std::string reasonOf(int error) { return std::strerror(error); }

FileOutcome failure(const std::string& path, int error) { return FileOutcome {false, path, reasonOf(error)}; }

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Writes all of `size` bytes; false with errno set when the system refuses.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The process's file-creation mask, read without changing it; 022 when the system does not tell.
mode_t currentUmask()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    unsigned mask = 022;
    if (status) {
        char line[256];
        while (std::fgets(line, sizeof(line), status))
            if (std::sscanf(line, "Umask: %o", &mask) == 1)
                break;
        std::fclose(status);
    }
    return static_cast<mode_t>(mask & 0777);
}

// What the signal handler tidies, copied where it can read them safely.
char tidyFolder[4096];
char tidyDownload[4096];

void tidy()
{
    if (tidyFolder[0]) {
        ::unlink(tidyDownload);
        ::rmdir(tidyFolder);  // only an empty folder goes
    }
}

extern "C" void tidyAndStop(int signal)
{
    tidy();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

const char* const kDownloadFileName = "page.out";

void tidyFolderWhenStopped(const std::string& folder)
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        for (int stop : {SIGTERM, SIGINT, SIGHUP}) {
            struct sigaction current
            {
            };
            // A handler that someone else set stays.
            if (::sigaction(stop, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
                std::signal(stop, tidyAndStop);
        }
        std::atexit(tidy);
    }
    const std::string download = folder.empty() ? "" : folder + kDownloadFileName;
    if (folder.size() >= sizeof(tidyFolder) || download.size() >= sizeof(tidyDownload)) {
        tidyFolder[0] = '\0';
        return;
    }
    tidyFolder[0] = '\0';
    std::memcpy(tidyDownload, download.c_str(), download.size() + 1);
    std::memcpy(tidyFolder, folder.c_str(), folder.size() + 1);
}

std::string systemTempFolder()
{
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

FileOutcome makePrivateFolder(std::string& folder)
{
    std::vector<std::string> bases {systemTempFolder()};
    if (bases.front() != "/tmp")
        bases.push_back("/tmp");
    FileOutcome first;
    for (std::string base : bases) {
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        std::string pattern = (base == "/" ? "" : base) + "/ostrelscan-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        // mkdtemp makes the folder with mode 0700 whatever the umask.
        if (mkdtemp(name.data())) {
            folder = std::string(name.data()) + "/";
            return FileOutcome {};
        }
        if (first.ok)
            first = failure(pattern, errno);
    }
    return first;
}

FileOutcome removePrivateFolder(const std::string& folder)
{
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (error)
        return FileOutcome {false, folder, error.message()};
    return FileOutcome {};
}

FILE* openDownloadFile(const std::string& path, FileOutcome& outcome)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        outcome = failure(path, errno);
        return nullptr;
    }
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        outcome = failure(path, errno);
        ::close(fd);
        return nullptr;
    }
    outcome = FileOutcome {};
    return file;
}

bool isPlainExtension(const std::string& word)
{
    if (word.empty() || word.size() > kMaxExtensionLength || word.front() == '.')
        return false;
    for (char c : word)
        if (!isLetterOrDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

std::string subtypeOf(const std::string& contentType)
{
    const std::size_t slash = contentType.find('/');
    return slash == std::string::npos ? contentType : contentType.substr(slash + 1);
}

std::string sniffExtension(const unsigned char* bytes, std::size_t size)
{
    auto startsWith = [&](std::initializer_list<unsigned char> magic) {
        if (size < magic.size())
            return false;
        std::size_t i = 0;
        for (unsigned char b : magic)
            if (bytes[i++] != b)
                return false;
        return true;
    };
    if (startsWith({0xFF, 0xD8, 0xFF}))
        return "jpeg";
    if (startsWith({'I', 'I', 0x2A, 0x00}) || startsWith({'M', 'M', 0x00, 0x2A}))
        return "tiff";
    if (startsWith({'%', 'P', 'D', 'F', '-'}))
        return "pdf";
    if (startsWith({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return "png";
    return "bin";
}

std::string sniffFileExtension(const std::string& path)
{
    unsigned char head[8] = {};
    std::size_t got = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        while (got < sizeof(head)) {
            const ssize_t n = ::read(fd, head + got, sizeof(head) - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    return sniffExtension(head, got);
}

std::string pageExtension(const std::string& contentType, const std::string& downloadedFile)
{
    if (!contentType.empty()) {
        const std::string subtype = subtypeOf(contentType);
        if (isPlainExtension(subtype))
            return subtype;
    }
    return sniffFileExtension(downloadedFile);
}

std::string collectedPagePath(const std::string& folder, std::size_t index)
{
    return folder + "collected-" + std::to_string(index + 1) + ".pdf";
}

FileOutcome copyFile(const std::string& from, const std::string& to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return failure(from, errno);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        const FileOutcome outcome = failure(to, errno);
        ::close(in);
        return outcome;
    }

    // Only a regular file that this copy wrote is removed after a failure, never a device or the like.
    struct stat targetInfo;
    const bool regularTarget = ::fstat(out, &targetInfo) == 0 && S_ISREG(targetInfo.st_mode);

    FileOutcome outcome;
    // The kernel copies without a trip through this process where it can; otherwise read and write.
    bool kernelCopy = true;
    std::vector<char> buffer;
    for (;;) {
        if (kernelCopy) {
            const ssize_t n = copy_file_range(in, nullptr, out, nullptr, kCopyBlock, 0);
            if (n > 0)
                continue;
            if (n == 0)
                break;
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM) {
                kernelCopy = false;
                continue;
            }
            outcome = failure(to, errno);
            break;
        }
        if (buffer.empty())
            buffer.resize(kCopyBlock);
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            outcome = failure(from, errno);
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n))) {
            outcome = failure(to, errno);
            break;
        }
    }
    ::close(in);
    // A file system may report a failed write only when the file is closed.
    if (::close(out) != 0 && outcome.ok)
        outcome = failure(to, errno);
    if (!outcome.ok && regularTarget)
        ::unlink(to.c_str());
    return outcome;
}

FileOutcome moveFile(const std::string& from, const std::string& to)
{
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return failure(to, errno);
    return FileOutcome {};
}

FileOutcome placeFile(const std::string& from, const std::string& to)
{
    // The download file is the user's alone; in the output folder the page gets the usual mode.
    if (::chmod(from.c_str(), newFileMode()) == 0 && std::rename(from.c_str(), to.c_str()) == 0)
        return FileOutcome {};
    return copyFile(from, to);
}

mode_t newFileMode() { return 0666 & ~currentUmask(); }

bool pathExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace page_files
