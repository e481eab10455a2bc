#include "output/page_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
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

// Letters and digits of the hidden names, as mkstemp uses them.
constexpr char kNameLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kRandomLetters = 6;
constexpr const char* kSiblingMark = ".ostrelscan-";
constexpr std::size_t kNameMax = 255;

bool isNameLetter(char c) { return isLetterOrDigit(c); }

// True when `name` ends in `mark` followed by exactly six letters and digits.
bool endsInMarkAndLetters(const std::string& name, const std::string& mark)
{
    if (name.size() < mark.size() + kRandomLetters)
        return false;
    const std::size_t at = name.size() - kRandomLetters - mark.size();
    if (name.compare(at, mark.size(), mark) != 0)
        return false;
    for (std::size_t i = name.size() - kRandomLetters; i < name.size(); ++i)
        if (!isNameLetter(name[i]))
            return false;
    return true;
}

}  // namespace

const char* const kDownloadFileName = "page.out";

std::string systemTempFolder()
{
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir && *tmpdir ? tmpdir : "/tmp";
}

std::vector<std::string> privateFolderBases()
{
    std::vector<std::string> bases;
    for (std::string base : {systemTempFolder(), std::string("/tmp")}) {
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        if (std::find(bases.begin(), bases.end(), base) == bases.end())
            bases.push_back(base);
    }
    return bases;
}

FileOutcome makePrivateFolder(std::string& folder)
{
    FileOutcome first;
    for (const std::string& base : privateFolderBases()) {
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
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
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

FileOutcome makeSiblingFile(const std::string& target, std::string& path)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::size_t room = kNameMax - 1 - std::strlen(kSiblingMark) - kRandomLetters;
    if (name.size() > room)
        name.resize(room);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[kRandomLetters];
        if (getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random)))
            return failure(target, errno ? errno : EIO);
        std::string candidate = folder + "." + name + kSiblingMark;
        for (unsigned char r : random)
            candidate += kNameLetters[r % (sizeof(kNameLetters) - 1)];
        // 0666: the process's file-creation mask gives the file the mode any new file gets.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            path = candidate;
            return FileOutcome {};
        }
        if (errno != EEXIST)
            return failure(target, errno);
    }
    return failure(target, EEXIST);
}

bool isSiblingFileName(const std::string& name)
{
    if (name.size() < 2 || name.front() != '.')
        return false;
    return endsInMarkAndLetters(name, kSiblingMark) || endsInMarkAndLetters(name, ".pdf.");
}

bool pathExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace page_files
