/*
 * Manages the private folder that pages are fetched into and names the files in it.
 * makePrivateFolder tries each base from privateFolderBases in turn and stops at the first where
 * mkdtemp succeeds. openDownloadFile creates the download file inside that folder. pageExtension
 * takes the extension from the content type, falling back to the first eight bytes of the
 * downloaded file through sniffFileExtension and sniffExtension.
 */
#include "output/page_files.h"

#include <algorithm>
#include <cerrno>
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

FileOutcome failure(const std::string& path, int error) { return whole_file::failure(path, error); }

// ASCII ranges only, unlike std::isalnum, whose answer depends on the locale.
bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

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
        // Trailing slashes are stripped so that "/tmp/" and "/tmp" compare equal and only one is
        // kept. The size check keeps "/" itself intact.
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
        // A base of "/" yields "/ostrelscan-XXXXXX" rather than a double slash. mkdtemp rewrites
        // the six X's in place, so the name must be a writable, terminated buffer.
        std::string pattern = (base == "/" ? "" : base) + "/ostrelscan-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        // mkdtemp makes the folder with mode 0700 whatever the umask.
        if (mkdtemp(name.data())) {
            folder = std::string(name.data()) + "/";
            return FileOutcome {};
        }
        // Only the first failure is recorded, so when every base fails the outcome names the first
        // pattern tried and its errno.
        if (first.ok)
            first = failure(pattern, errno);
    }
    return first;
}

FileOutcome removePrivateFolder(const std::string& folder)
{
    std::error_code error;
    // This is the non-throwing overload, and a folder that no longer exists removes nothing
    // without setting an error.
    std::filesystem::remove_all(folder, error);
    if (error)
        return FileOutcome {false, folder, error.message()};
    return FileOutcome {};
}

FILE* openDownloadFile(const std::string& path, FileOutcome& outcome)
{
    // O_TRUNC empties a file left from an earlier download. O_NOFOLLOW makes the open fail on a
    // symbolic link, and O_CLOEXEC keeps the descriptor out of programs started later by exec.
    // 0666 is reduced by the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        outcome = failure(path, errno);
        return nullptr;
    }
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        // errno is read before close, which may change it; the descriptor is closed so it is not
        // leaked when no FILE wraps it.
        outcome = failure(path, errno);
        ::close(fd);
        return nullptr;
    }
    outcome = FileOutcome {};
    return file;
}

bool isPlainExtension(const std::string& word)
{
    // The length cap and the leading-dot check refuse names such as ".hidden"; "svg+xml" passes.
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
    // A magic sequence longer than the bytes available never matches, so a short or empty file
    // ends at "bin".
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
        // read may return fewer bytes than asked, so it loops, retrying on EINTR and stopping at
        // end of file or on an error. A file that cannot be opened leaves got at 0 and gives
        // "bin".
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
        // For example, "image/jpeg" gives "jpeg", while "application/pdf; charset=x" holds a space
        // and ";", so the file is sniffed instead.
        if (isPlainExtension(subtype))
            return subtype;
    }
    return sniffFileExtension(downloadedFile);
}

std::string collectedPagePath(const std::string& folder, std::size_t index)
{
    // Names are 1-based: index 0 gives "collected-1.pdf".
    return folder + "collected-" + std::to_string(index + 1) + ".pdf";
}

bool pathExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace page_files
