#include "output/page_store.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using page_files::FileOutcome;

constexpr const char* kFolderPrefix = "ostrelscan-";
constexpr const char* kLockName = ".lock";
constexpr const char* kRecordEnd = ".to";
constexpr const char* kPdfExtension = "pdf";
constexpr std::size_t kRecordMax = 64 * 1024;

FileOutcome failure(const std::string& path, int error) { return FileOutcome {false, path, std::strerror(error)}; }

bool startsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }
std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// ---- what a stop tidies ----

// Copied where a signal handler can read them safely; set while the strings are written.
char tidyFolder[4096];
char tidyLock[4096];
char tidyDownload[4096];
char tidyPartial[4096];
volatile sig_atomic_t downloadNotWhole = 0;
volatile sig_atomic_t copying = 0;

void copyForTidy(char (&buffer)[4096], const std::string& text)
{
    const std::size_t size = std::min(text.size(), sizeof(buffer) - 1);
    std::memcpy(buffer, text.data(), size);
    buffer[size] = '\0';
}

void tidy()
{
    if (!tidyFolder[0])
        return;
    if (downloadNotWhole)
        ::unlink(tidyDownload);
    if (copying)
        ::unlink(tidyPartial);
    // The folder goes when only its lock is left; otherwise the lock file stays, so the next start
    // recovers what is in it.
    ::unlink(tidyLock);
    if (::rmdir(tidyFolder) != 0) {
        const int fd = ::open(tidyLock, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
}

extern "C" void tidyAndStop(int signal)
{
    const int savedErrno = errno;
    tidy();
    std::signal(signal, SIG_DFL);
    errno = savedErrno;
    std::raise(signal);
}

void installTidy()
{
    static bool installed = false;
    if (installed)
        return;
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

// The folder a stop tidies, with its lock file and download file; an empty folder: none.
void tidyFolderWhenStopped(const std::string& folder, const std::string& download)
{
    installTidy();
    tidyFolder[0] = '\0';
    downloadNotWhole = 0;
    copying = 0;
    if (folder.empty() || folder.size() >= sizeof(tidyFolder) - 16 || download.size() >= sizeof(tidyDownload))
        return;
    copyForTidy(tidyLock, folder + kLockName);
    copyForTidy(tidyDownload, download);
    copyForTidy(tidyFolder, folder);
}

void tidyDownloadWhenStopped(bool notWhole) { downloadNotWhole = notWhole ? 1 : 0; }

// A copy under way to `partial`: a stop removes it.
void tidyPartialWhenStopped(const std::string& partial)
{
    copying = 0;
    if (partial.empty() || partial.size() >= sizeof(tidyPartial))
        return;
    copyForTidy(tidyPartial, partial);
    copying = 1;
}

// ---- the note of where a page goes ----

// Beside the page file "NAME", the hidden "NAME.to" holds the folder, the name and the extension, each
// ended by a zero byte, so that any byte of a name is kept as it is.
std::string recordOf(const std::string& pagePath) { return folderOf(pagePath) + "." + nameOf(pagePath) + kRecordEnd; }

bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Written beside and renamed into place, so a note is whole or not there. False when it could not be.
bool writeRecord(const std::string& pagePath, const KeptPage& where)
{
    const std::string record = recordOf(pagePath);
    const std::string partial = record + ".new";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::string bytes = where.folder;
    bytes.push_back('\0');
    bytes += where.name;
    bytes.push_back('\0');
    bytes += where.extension;
    bytes.push_back('\0');
    const bool written = writeAll(fd, bytes);
    if (::close(fd) != 0 || !written || std::rename(partial.c_str(), record.c_str()) != 0) {
        ::unlink(partial.c_str());
        return false;
    }
    return true;
}

std::optional<KeptPage> readRecord(const std::string& recordPath, const std::string& pagePath)
{
    const int fd = ::open(recordPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || bytes.size() + static_cast<std::size_t>(n) > kRecordMax)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        fields.push_back(bytes.substr(start, end - start));
    if (fields.size() != 3 || start != bytes.size() || fields[0].empty() || !page_files::isPlainExtension(fields[2]))
        return std::nullopt;
    return KeptPage {pagePath, fields[0], fields[1], fields[2]};
}

void removeRecord(const std::string& pagePath) { ::unlink(recordOf(pagePath).c_str()); }

// ---- saving ----

bool isRegularFile(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Where the page goes: folder/name.extension, or the name the operator gives for a taken one. Yes to
// "exists" keeps the taken name; the placement then renames over that file.
std::string chooseTarget(const std::string& folder, std::string& name, const std::string& extension,
                         SaveQuestions& questions)
{
    std::string target = folder + "/" + name + "." + extension;
    while (page_files::pathExists(target)) {
        if (questions.replaceTaken(name + "." + extension))
            break;
        name = questions.anotherName();
        target = folder + "/" + name + "." + extension;
    }
    return target;
}

// Entries of a folder, "." and ".." left out; empty when it cannot be read.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool isDownloadName(const std::string& name)
{
    if (name == page_files::kDownloadFileName)
        return true;
    // "page-N.out", taken while a kept page holds "page.out"
    if (!startsWith(name, "page-") || !endsWith(name, ".out") || name.size() <= 9)
        return false;
    return std::all_of(name.begin() + 5, name.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
}

void addOnce(std::vector<std::string>& list, const std::string& item)
{
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

}  // namespace

// ---- placing a file ----

FileOutcome placeWhole(const std::string& source, const std::string& target)
{
    if (std::rename(source.c_str(), target.c_str()) == 0)
        return FileOutcome {};
    if (errno != EXDEV)
        return failure(target, errno);

    // Another file system: a copy beside the target, renamed over it once whole.
    std::string partial;
    const FileOutcome made = page_files::makeSiblingFile(target, partial);
    if (!made.ok)
        return made;
    tidyPartialWhenStopped(partial);
    FileOutcome copied = page_files::copyFile(source, partial);
    if (copied.ok && std::rename(partial.c_str(), target.c_str()) != 0)
        copied = failure(target, errno);
    tidyPartialWhenStopped("");
    if (!copied.ok) {
        ::unlink(partial.c_str());
        if (copied.path == partial)
            copied.path = target;
        return copied;
    }
    ::unlink(source.c_str());
    return FileOutcome {};
}

// ---- the store ----

PageStore::~PageStore()
{
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

FileOutcome PageStore::open()
{
    if (!folder_.empty() || lockFd_ >= 0)
        leave();
    return makeFolder();
}

FileOutcome PageStore::makeFolder()
{
    std::string folder;
    FileOutcome made = page_files::makePrivateFolder(folder);
    if (!made.ok)
        return made;

    // The lock is taken under another name and then renamed into place, so a lock file that a start
    // finds is either held or left by a program that has gone.
    const std::string lock = folder + kLockName;
    const std::string taking = lock + ".new";
    const int fd = ::open(taking.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || std::rename(taking.c_str(), lock.c_str()) != 0) {
        made = failure(lock, errno);
        if (fd >= 0)
            ::close(fd);
        page_files::removePrivateFolder(folder);
        return made;
    }
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0) {
        made = failure(folder, errno);
        ::close(fd);
        return made;
    }
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = fd;
    folder_ = folder;
    folderDevice_ = info.st_dev;
    folderInode_ = info.st_ino;
    nextNumber_ = 1;
    chooseDownloadName();
    return FileOutcome {};
}

bool PageStore::folderIsOurs() const
{
    struct stat info;
    return !folder_.empty() && ::lstat(folder_.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_dev == folderDevice_ && info.st_ino == folderInode_;
}

void PageStore::chooseDownloadName()
{
    auto heldByKeptPage = [this](const std::string& path) {
        return std::any_of(kept_.begin(), kept_.end(), [&](const KeptPage& page) { return page.path == path; });
    };
    download_ = folder_ + page_files::kDownloadFileName;
    for (int n = 2; heldByKeptPage(download_); ++n)
        download_ = folder_ + "page-" + std::to_string(n) + ".out";
    tidyFolderWhenStopped(folder_, download_);
}

void PageStore::forgetGonePages(SaveQuestions& questions)
{
    const std::string reason = std::strerror(ENOENT);
    auto gone = [&](const std::string& path) {
        if (isRegularFile(path))
            return false;
        questions.saveFailed(FileOutcome {false, path, reason}, "");
        return true;
    };
    kept_.erase(std::remove_if(kept_.begin(), kept_.end(), [&](const KeptPage& page) { return gone(page.path); }),
                kept_.end());
    collected_.erase(std::remove_if(collected_.begin(), collected_.end(),
                                    [&](const CollectedPage& page) { return !page.done && gone(page.path); }),
                     collected_.end());
    collectedCount_ = static_cast<int>(collected_.size());
}

FILE* PageStore::startDownload(FileOutcome& outcome, SaveQuestions& questions)
{
    if (!folderIsOurs()) {
        if (!folder_.empty())
            forgetGonePages(questions);
        outcome = makeFolder();
        if (!outcome.ok)
            return nullptr;
    }
    FILE* file = page_files::openDownloadFile(download_, outcome);
    if (file)
        tidyDownloadWhenStopped(true);
    return file;
}

void PageStore::downloadWhole() { tidyDownloadWhenStopped(false); }

PageStore::Result PageStore::keep(const std::string& from, const std::string& folder, const std::string& name,
                                  const std::string& extension)
{
    KeptPage page {folder_ + "kept-" + std::to_string(nextNumber_++) + "." + extension, folder, name, extension};
    if (std::rename(from.c_str(), page.path.c_str()) != 0) {
        if (!isRegularFile(from))
            return Result::Lost;
        // It stays where it is; the next download takes another file.
        page.path = from;
    }
    writeRecord(page.path, page);
    kept_.push_back(page);
    if (page.path == download_)
        chooseDownloadName();
    return Result::Kept;
}

PageStore::Result PageStore::saveDownload(const std::string& folder, const std::string& name,
                                          const std::string& extension, SaveQuestions& questions)
{
    const std::string target = folder + "/" + name + "." + extension;
    if (!page_files::pathExists(target) && std::rename(download_.c_str(), target.c_str()) == 0)
        return Result::Placed;
    // The page waits for an answer or a copy, or its place refuses it: it is kept first, so that a stop
    // leaves it and the next start saves it.
    const Result kept = keep(download_, folder, name, extension);
    if (kept == Result::Lost) {
        questions.saveFailed(failure(download_, ENOENT), "");
        return Result::Lost;
    }
    if (!saveKept(kept_.back(), questions, folder_))
        return Result::Kept;
    kept_.pop_back();
    return Result::Placed;
}

PageStore::Result PageStore::collectDownload(const std::string& folder, const std::string& name,
                                             SaveQuestions& questions)
{
    // Each page its own file, whatever its name: two pages of one name are both merged.
    const std::string path = page_files::collectedPagePath(folder_, nextNumber_++ - 1);
    if (std::rename(download_.c_str(), path.c_str()) != 0) {
        const FileOutcome moved = failure(path, errno);
        const Result result = keep(download_, folder, name, kPdfExtension);
        questions.saveFailed(moved, result == Result::Kept ? folder_ : "");
        return result;
    }
    writeRecord(path, KeptPage {path, folder, name, kPdfExtension});
    if (collected_.empty())
        mergedName_ = folder + "/" + name + "." + kPdfExtension;
    collected_.push_back(CollectedPage {path, folder, name, false});
    collectedCount_ = static_cast<int>(collected_.size());
    return Result::Collected;
}

std::vector<std::string> PageStore::collectedPaths() const
{
    std::vector<std::string> paths;
    for (const CollectedPage& page : collected_)
        paths.push_back(page.path);
    return paths;
}

void PageStore::markCollectedMerged()
{
    for (CollectedPage& page : collected_)
        page.done = true;
}

void PageStore::saveCollectedSingly(SaveQuestions& questions) { saveCollected(questions, folder_); }

void PageStore::saveCollected(SaveQuestions& questions, const std::string& keptIn)
{
    for (CollectedPage& page : collected_) {
        if (page.done)
            continue;
        std::string name = page.name;
        const FileOutcome saved = placeWhole(page.path, chooseTarget(page.folder, name, kPdfExtension, questions));
        page.done = saved.ok;
        if (!saved.ok)
            questions.saveFailed(saved, keptIn);
    }
}

void PageStore::releaseDone()
{
    std::vector<CollectedPage> left;
    for (CollectedPage& page : collected_) {
        if (page.done) {
            ::unlink(page.path.c_str());
            removeRecord(page.path);
        } else {
            left.push_back(std::move(page));
        }
    }
    collected_ = std::move(left);
    collectedCount_ = static_cast<int>(collected_.size());
}

bool PageStore::saveKept(KeptPage& page, SaveQuestions& questions, const std::string& keptIn)
{
    std::string name = page.name;
    const std::string target = chooseTarget(page.folder, name, page.extension, questions);
    // A name the operator gave is the page's name from now on, also for a later start.
    if (name != page.name) {
        page.name = name;
        writeRecord(page.path, page);
    }
    const FileOutcome saved = placeWhole(page.path, target);
    if (!saved.ok) {
        questions.saveFailed(saved, keptIn);
        return false;
    }
    removeRecord(page.path);
    return true;
}

bool PageStore::close(SaveQuestions& questions)
{
    saveCollected(questions, "");
    releaseDone();
    kept_.erase(
        std::remove_if(kept_.begin(), kept_.end(), [&](KeptPage& page) { return saveKept(page, questions, ""); }),
        kept_.end());
    if (holdsPages())
        return false;
    removeFolder();
    return true;
}

void PageStore::removeFolder()
{
    if (!folder_.empty() && folderIsOurs())
        page_files::removePrivateFolder(folder_);
    folder_.clear();
    download_.clear();
    tidyFolderWhenStopped("", "");
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
}

void PageStore::leave()
{
    if (!holdsPages()) {
        removeFolder();
    } else {
        tidyFolderWhenStopped("", "");
        folder_.clear();
        download_.clear();
        if (lockFd_ >= 0)
            ::close(lockFd_);
        lockFd_ = -1;
    }
    kept_.clear();
    collected_.clear();
    collectedCount_ = 0;
    mergedName_.clear();
}

// ---- what killed runs left ----

namespace {

// One left folder, its lock held: the pages saved, the partial download removed, the folder removed
// once empty. False when something had to stay.
bool recoverFolder(const std::string& folder, SaveQuestions& questions, Leftovers& leftovers)
{
    const std::vector<std::string> names = namesIn(folder);
    std::vector<std::string> noted;
    for (const std::string& name : names) {
        if (name.size() <= 1 + std::strlen(kRecordEnd) || name.front() != '.' || !endsWith(name, kRecordEnd))
            continue;
        const std::string pagePath = folder + name.substr(1, name.size() - 1 - std::strlen(kRecordEnd));
        noted.push_back(nameOf(pagePath));
        if (!isRegularFile(pagePath)) {
            ::unlink((folder + name).c_str());
            continue;
        }
        std::optional<KeptPage> page = readRecord(folder + name, pagePath);
        if (!page)
            continue;
        addOnce(leftovers.outputFolders, page->folder);
        std::string pageName = page->name;
        const FileOutcome saved =
            placeWhole(page->path, chooseTarget(page->folder, pageName, page->extension, questions));
        if (saved.ok)
            ::unlink((folder + name).c_str());
        else
            questions.saveFailed(saved, "");
    }
    for (const std::string& name : names) {
        const bool isNoted = std::find(noted.begin(), noted.end(), name) != noted.end();
        // A download that is no kept page was never whole: the scanner still holds that page.
        if ((isDownloadName(name) && !isNoted) || (name.front() == '.' && endsWith(name, ".new")))
            ::unlink((folder + name).c_str());
    }
    const std::vector<std::string> left = namesIn(folder);
    if (left.size() == 1 && left.front() == kLockName) {
        ::unlink((folder + kLockName).c_str());
        if (::rmdir(folder.c_str()) == 0)
            return true;
    }
    return false;
}

}  // namespace

Leftovers recoverLeftFolders(const std::vector<std::string>& bases, SaveQuestions& questions)
{
    Leftovers leftovers;
    for (const std::string& base : bases) {
        for (const std::string& name : namesIn(base)) {
            if (!startsWith(name, kFolderPrefix))
                continue;
            const std::string folder = (base == "/" ? "" : base) + "/" + name + "/";
            struct stat info;
            if (::lstat(folder.substr(0, folder.size() - 1).c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
                info.st_uid != ::geteuid())
                continue;
            const int lock = ::open((folder + kLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (lock < 0)
                continue;
            // Held by a running program (this one too): left alone.
            if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
                ::close(lock);
                continue;
            }
            if (!recoverFolder(folder, questions, leftovers))
                leftovers.keptFolders.push_back(folder);
            ::close(lock);
        }
    }
    return leftovers;
}

void removeAbandonedSiblings(const std::string& folder, std::chrono::system_clock::time_point now)
{
    const std::string base = endsWith(folder, "/") ? folder : folder + "/";
    for (const std::string& name : namesIn(folder)) {
        if (!page_files::isSiblingFileName(name))
            continue;
        const std::string path = base + name;
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        const auto written =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        if (now - written > std::chrono::minutes(1))
            ::unlink(path.c_str());
    }
}
