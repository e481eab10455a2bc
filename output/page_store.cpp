#include "output/page_store.h"

#include "app/whole_file.h"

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
constexpr const char* kHiddenMark = ".ostrelscan-";
// A note that names no place a page can be saved in.
constexpr const char* kNoPlace = "its note names no folder and file name it can be saved as";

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
volatile sig_atomic_t downloadNotWhole = 0;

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
    // The folder goes when only its lock is left; otherwise the lock file stays, so the next start
    // recovers what is in it (a copy cut off beside its target is noted there too).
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
    if (folder.empty() || folder.size() >= sizeof(tidyFolder) - 16 || download.size() >= sizeof(tidyDownload))
        return;
    copyForTidy(tidyLock, folder + kLockName);
    copyForTidy(tidyDownload, download);
    copyForTidy(tidyFolder, folder);
}

void tidyDownloadWhenStopped(bool notWhole) { downloadNotWhole = notWhole ? 1 : 0; }

// ---- the note of where a page goes ----

// Beside the page file "NAME", the hidden "NAME.to" holds the folder, the name and the extension, each
// ended by a zero byte, so that any byte of a name is kept as it is.
std::string recordOf(const std::string& pagePath) { return folderOf(pagePath) + "." + nameOf(pagePath) + kRecordEnd; }

// Written beside and put in place whole, so a note is whole or not there. False when it could not be.
bool writeRecord(const std::string& pagePath, const KeptPage& where)
{
    std::string bytes = where.folder;
    bytes.push_back('\0');
    bytes += where.name;
    bytes.push_back('\0');
    bytes += where.extension;
    bytes.push_back('\0');
    return whole_file::writeWhole(recordOf(pagePath), bytes, whole_file::Placing::ReplaceOwn, "", 0600).ok;
}

// A name a page may be saved under in its folder: not empty, no "/", not "." or "..".
bool isPlainFileName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// A note is used only when its folder is an absolute path, its name a plain file name and its extension a
// plain word; anything else in a note is no place to save a page.
std::optional<KeptPage> readRecord(const std::string& recordPath, const std::string& pagePath, FileOutcome& read)
{
    const std::optional<std::string> bytes = whole_file::readRegularFile(recordPath, kRecordMax, read);
    if (!bytes)
        return std::nullopt;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes->find('\0', start)) != std::string::npos; start = end + 1)
        fields.push_back(bytes->substr(start, end - start));
    if (fields.size() != 3 || start != bytes->size() || fields[0].empty() || fields[0].front() != '/' ||
        !isPlainFileName(fields[1]) || !page_files::isPlainExtension(fields[2]))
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

enum class Asking
{
    DuringRun,   // the file name alone, Yes or No
    EarlierRun,  // the full path, as a page of an earlier run, with a way to keep them all for later
};

// What comes back when the operator keeps the pages of earlier runs for later.
constexpr int kKeptForLater = ECANCELED;

// Puts the page at folder/name.extension without replacing any file there: a taken name is asked about,
// Yes replaces that very file (one that takes its place meanwhile is asked about again), No gives the name
// the operator types, which is tried in turn.
FileOutcome placeAsked(const std::string& source, const std::string& folder, std::string& name,
                       const std::string& extension, SaveQuestions& questions, const std::string& recordFolder,
                       Asking asking)
{
    std::optional<whole_file::FileId> approved;
    for (;;) {
        const std::string target = folder + "/" + name + "." + extension;
        struct stat taken;
        // A name taken already is asked about before a copy that may take a while.
        if (approved || ::lstat(target.c_str(), &taken) != 0) {
            const FileOutcome placed = whole_file::placeFile(source, target, recordFolder, approved);
            if (placed.ok || placed.error != EEXIST)
                return placed;
            approved.reset();
            if (::lstat(target.c_str(), &taken) != 0)
                continue;  // gone again meanwhile
        }
        SaveQuestions::TakenAnswer answer = SaveQuestions::TakenAnswer::Rename;
        if (asking == Asking::EarlierRun)
            answer = questions.earlierPageTaken(target);
        else if (questions.replaceTaken(name + "." + extension))
            answer = SaveQuestions::TakenAnswer::Replace;
        if (answer == SaveQuestions::TakenAnswer::KeepAll)
            return FileOutcome {false, target, "kept for later", kKeptForLater};
        if (answer == SaveQuestions::TakenAnswer::Rename) {
            name = questions.anotherName();
            continue;
        }
        // Only a file is replaced, never a folder or anything else that stands there.
        if (S_ISDIR(taken.st_mode))
            return failure(target, EISDIR);
        if (!S_ISREG(taken.st_mode))
            return FileOutcome {false, target, "it is not a regular file", EINVAL};
        approved = whole_file::FileId {taken.st_dev, taken.st_ino};
    }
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

    // The lock is taken under another name and then put in place, so a lock file that a start finds is
    // either held or left by a program that has gone.
    const std::string lock = folder + kLockName;
    whole_file::HiddenFile taking;
    made = taking.create(lock, "", 0600);
    int fd = -1;
    if (made.ok && ::flock(taking.fd(), LOCK_EX | LOCK_NB) != 0)
        made = failure(lock, errno);
    if (made.ok)
        made = taking.place(lock, whole_file::Placing::KeepAny);
    if (made.ok && (fd = ::fcntl(taking.fd(), F_DUPFD_CLOEXEC, 0)) < 0)
        made = failure(lock, errno);
    if (!made.ok) {
        made.path = lock;
        taking.discard();
        page_files::removePrivateFolder(folder);
        return made;
    }
    taking.close();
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
    if (whole_file::renameWithoutReplacing(download_, target).ok)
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
        const FileOutcome saved =
            placeAsked(page.path, page.folder, name, kPdfExtension, questions, folder_, Asking::DuringRun);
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
    const FileOutcome saved =
        placeAsked(page.path, page.folder, name, page.extension, questions, folder_, Asking::DuringRun);
    // A name the operator gave is the page's name from now on, also for a later start.
    if (name != page.name) {
        page.name = name;
        if (!saved.ok)
            writeRecord(page.path, page);
    }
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

// One left folder, its lock held: the hidden files it noted removed, the pages saved, the partial download
// removed, the folder removed once empty. Anything in it that is not a regular file is left alone and
// named. False when something had to stay.
bool recoverFolder(const std::string& folder, SaveQuestions& questions, bool& keepAll, Leftovers& leftovers)
{
    for (const std::string& refused : whole_file::removeRecorded(folder))
        leftovers.leftAlone.push_back(refused);
    const std::vector<std::string> names = namesIn(folder);
    std::vector<std::string> noted;
    for (const std::string& name : names) {
        if (name.size() <= 1 + std::strlen(kRecordEnd) || name.front() != '.' || !endsWith(name, kRecordEnd))
            continue;
        const std::string pagePath = folder + name.substr(1, name.size() - 1 - std::strlen(kRecordEnd));
        const std::string recordPath = folder + name;
        noted.push_back(nameOf(pagePath));
        struct stat info;
        if (::lstat(pagePath.c_str(), &info) != 0) {
            if (isRegularFile(recordPath))
                ::unlink(recordPath.c_str());
            continue;
        }
        if (!S_ISREG(info.st_mode)) {
            leftovers.leftAlone.push_back(pagePath);
            continue;
        }
        FileOutcome read;
        std::optional<KeptPage> page = readRecord(recordPath, pagePath, read);
        if (!page) {
            if (!read.ok && read.error != ENOENT)
                leftovers.leftAlone.push_back(recordPath);
            else
                questions.saveFailed(FileOutcome {false, pagePath, kNoPlace, EINVAL}, "");
            continue;
        }
        if (keepAll)
            continue;
        std::string pageName = page->name;
        const FileOutcome saved =
            placeAsked(page->path, page->folder, pageName, page->extension, questions, folder, Asking::EarlierRun);
        if (saved.ok)
            ::unlink(recordPath.c_str());
        else if (saved.error == kKeptForLater)
            keepAll = true;
        else
            questions.saveFailed(saved, "");
    }
    for (const std::string& name : names) {
        const std::string path = folder + name;
        if (!isRegularFile(path)) {
            if (name != kLockName && whole_file::idOf(path))
                addOnce(leftovers.leftAlone, path);
            continue;
        }
        const bool isNoted = std::find(noted.begin(), noted.end(), name) != noted.end();
        // A download that is no kept page was never whole: the scanner still holds that page. A hidden
        // file of the folder's own was a note or lock cut off while it was written.
        if ((isDownloadName(name) && !isNoted) ||
            (name.front() == '.' && (endsWith(name, ".new") || name.find(kHiddenMark) != std::string::npos)))
            ::unlink(path.c_str());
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
    bool keepAll = false;
    for (const std::string& base : bases) {
        for (const std::string& name : namesIn(base)) {
            if (!startsWith(name, kFolderPrefix))
                continue;
            const std::string folder = (base == "/" ? "" : base) + "/" + name + "/";
            struct stat info;
            if (::lstat(folder.substr(0, folder.size() - 1).c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
                info.st_uid != ::geteuid())
                continue;
            // Never waits on a lock that is no file (a FIFO would hold the start for ever).
            FileOutcome opened;
            const int lock = whole_file::openRegularForReading(folder + kLockName, opened);
            if (lock < 0) {
                if (opened.error != ENOENT) {
                    leftovers.leftAlone.push_back(folder + kLockName);
                    leftovers.keptFolders.push_back(folder);
                }
                continue;
            }
            // Held by a running program (this one too): left alone.
            if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
                ::close(lock);
                continue;
            }
            if (!recoverFolder(folder, questions, keepAll, leftovers))
                leftovers.keptFolders.push_back(folder);
            ::close(lock);
        }
    }
    return leftovers;
}
