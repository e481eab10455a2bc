/*
 * Makes files appear at their final names only whole. HiddenFile creates an exclusive hidden
 * sibling and can note it first in a record folder, as the path and then the device and inode. The
 * file is written, fsynced and placed once its path is checked to still name that inode. Placing
 * renames without replacing anything, replaces through an exchange only a file the caller
 * approved, or replaces outright for ReplaceOwn. writeWhole and placeFile run this create, write,
 * flush, place and close order; placeFile first tries a bare rename and copies only across file
 * systems. removeRecorded reads the notes a killed run left and removes only files whose device
 * and inode match. The test hook is called at the "made" and "place" moments.
 */
#include "app/whole_file.h"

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

namespace whole_file {

namespace {

// sizeof minus one leaves out the terminating NUL, so random bytes index the 62 letters and
// digits.
constexpr char kNameLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kRandomLetters = 6;
constexpr const char* kHiddenMark = ".ostrelscan-";
constexpr const char* kRecordPrefix = "made-";
// The longest file name a hidden name may reach; create shortens the target's name to fit.
constexpr std::size_t kNameMax = 255;
// The largest note removeRecorded reads; a bigger one fails with EFBIG and is returned as refused.
constexpr std::size_t kRecordMax = 8192;
// One MiB per copy_file_range call or read.
constexpr std::size_t kCopyBlock = 1 << 20;
// The reason given when the path of a file written no longer names it.
constexpr const char* kChanged = "it was moved or replaced by another program while it was written";

TestHook& hook()
{
    // A function-local static, so the hook exists before any use; an empty std::function tests
    // false.
    static TestHook installed;
    return installed;
}

void atMoment(const char* moment, const std::string& path)
{
    if (hook())
        hook()(moment, path);
}

std::string folderPart(const std::string& path)
{
    // The folder keeps its trailing slash and the name has none, e.g. "a/b.pdf" gives "a/" and
    // "b.pdf"; without a slash the folder is "" and the name is the whole path.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string namePart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool randomLetters(std::string& into)
{
    unsigned char random[kRandomLetters];
    // Flags 0 waits only until the kernel's random pool is ready; a short result is a failure, and
    // the caller then uses EIO when errno is 0.
    if (getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random)))
        return false;
    for (unsigned char r : random)
        into += kNameLetters[r % (sizeof(kNameLetters) - 1)];
    return true;
}

// The rename reaches the disk with its folder.
void flushFolderOf(const std::string& path)
{
    const std::string folder = folderPart(path);
    // An empty folder means the current one; a failure to open or sync is ignored, since the
    // rename itself has already been done.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

bool namesFile(const std::string& path, const FileId& id)
{
    struct stat info;
    // lstat, so a link at the path never matches; the path must name a regular file with exactly
    // this device and inode.
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && FileId {info.st_dev, info.st_ino} == id;
}

// Renames without replacing anything at `to` (EEXIST then); where the file system cannot do that in one
// step, a hard link and the removal of the old name do the same.
bool renameKeepingAny(const std::string& from, const std::string& to)
{
    // RENAME_NOREPLACE fails with EEXIST, in one step, when anything is at `to`.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL and ENOSYS mean the flag is not supported here; any other error, EEXIST included,
    // goes back as it is.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // link also fails with EEXIST on an existing target; when the unlink fails both names remain.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

// Puts `from` at `to` over the file `approved` and no other: the two are exchanged in one step, and the
// file that comes out goes only when it is the approved one; another is put back and EEXIST comes back.
bool renameOverApproved(const std::string& from, const std::string& to, const FileId& approved)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
        // After the exchange `from` names whatever was at `to`; it is removed only when it is the
        // approved file.
        if (namesFile(from, approved)) {
            ::unlink(from.c_str());
            return true;
        }
        const int back = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
        // A successful swap back restores the target and reports EEXIST; a failed one keeps the
        // swap-back's own errno.
        errno = back == 0 ? EEXIST : errno;
        return false;
    }
    // ENOENT while `from` still exists means nothing is at `to`, so a rename that replaces nothing
    // is enough.
    if (errno == ENOENT && idOf(from))
        return renameKeepingAny(from, to);  // the approved file went meanwhile: nothing is replaced
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // No exchange on this file system: the check and the rename are as close as they can be.
    if (!namesFile(to, approved)) {
        errno = EEXIST;
        return idOf(to) ? false : renameKeepingAny(from, to);
    }
    // This rename replaces whatever is at `to` by then; the check above is the only guard.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// Copies what is left of `in` into `out`; false with errno set, `readFailed` telling which side failed.
bool copyDescriptor(int in, int out, bool& readFailed)
{
    readFailed = false;
    bool kernelCopy = true;
    std::vector<char> buffer;
    for (;;) {
        if (kernelCopy) {
            // Null offsets use and advance both descriptors' file positions, so a later switch to
            // read and write goes on where the kernel copy stopped.
            const ssize_t n = copy_file_range(in, nullptr, out, nullptr, kCopyBlock, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return true;
            if (errno == EINTR)
                continue;
            // These errors mean the kernel copy cannot be used for this pair of files, not that a
            // copy failed; nothing was copied by that call, so the loop retries the same range
            // with read and write.
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM) {
                kernelCopy = false;
                continue;
            }
            return false;
        }
        if (buffer.empty())
            buffer.resize(kCopyBlock);
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            readFailed = true;
            return false;
        }
        if (n == 0)
            return true;
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n)))
            return false;
    }
}

std::vector<std::string> fieldsOf(const std::string& bytes)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Only NUL-terminated fields count, so a note cut off inside a field loses that field: "p\0"
    // gives {"p"}, "p\012\03" gives {"p", "12"}.
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        fields.push_back(bytes.substr(start, end - start));
    return fields;
}

}  // namespace

FileOutcome failure(const std::string& path, int error)
{
    // The reason is the system's text for the errno, which is also kept.
    return FileOutcome {false, path, std::strerror(error), error};
}

std::optional<FileId> idOf(const std::string& path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileId {info.st_dev, info.st_ino};
}

int openRegularForReading(const std::string& path, FileOutcome& outcome)
{
    // O_NOFOLLOW refuses a link at the last component; O_NONBLOCK keeps the open from waiting on a
    // FIFO with no writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        outcome = failure(path, errno);
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        outcome = FileOutcome {false, path, "it is not a regular file", EINVAL};
        return -1;
    }
    // Reset to success, so callers may test outcome.ok after a good open.
    outcome = FileOutcome {};
    return fd;
}

std::optional<std::string> readRegularFile(const std::string& path, std::size_t limit, FileOutcome& outcome)
{
    const int fd = openRegularForReading(path, outcome);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            outcome = failure(path, errno);
            break;
        }
        if (n == 0)
            break;
        // The limit itself is allowed: a limit of 8192 accepts exactly 8192 bytes and fails with
        // EFBIG on the 8193rd.
        if (bytes.size() + static_cast<std::size_t>(n) > limit) {
            outcome = failure(path, EFBIG);
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // outcome is ok only when the open succeeded and no read failed or passed the limit.
    if (!outcome.ok)
        return std::nullopt;
    return bytes;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is turned into EIO, so the loop cannot spin without progress.
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// ---- the hidden file ----

HiddenFile::~HiddenFile()
{
    // An unplaced file is removed with its note, while a placed one is only closed, since it now
    // is the target.
    if (!placed_)
        discard();
    else if (fd_ >= 0)
        ::close(fd_);
}

// Members start at their defaults (fd -1, empty path), so the assignment's clean-up of *this does
// nothing.
HiddenFile::HiddenFile(HiddenFile&& other) noexcept { *this = std::move(other); }

HiddenFile& HiddenFile::operator=(HiddenFile&& other) noexcept
{
    if (this != &other) {
        // Releases this object's own file just as the destructor would, before taking the other's.
        if (!placed_)
            discard();
        else if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        record_ = std::move(other.record_);
        id_ = other.id_;
        placed_ = other.placed_;
        // The source is left empty and unplaced, so its destructor and discard touch nothing.
        other.fd_ = -1;
        other.path_.clear();
        other.record_.clear();
        other.placed_ = false;
    }
    return *this;
}

FileOutcome HiddenFile::create(const std::string& target, const std::string& recordFolder, mode_t mode)
{
    // A HiddenFile can be created again; any earlier unplaced file and its note go first.
    discard();
    placed_ = false;
    const std::string folder = folderPart(target);
    std::string name = namePart(target);
    // 255 - 1 - 12 - 6 = 236: "." plus at most 236 name bytes plus ".ostrelscan-" plus six letters
    // is at most 255.
    const std::size_t room = kNameMax - 1 - std::strlen(kHiddenMark) - kRandomLetters;
    if (name.size() > room)
        name.resize(room);
    // A taken name (EEXIST) just tries new letters, up to 100 times, and then fails with EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = folder + "." + name + kHiddenMark;
        if (!randomLetters(candidate))
            return failure(target, errno ? errno : EIO);

        // The note is there before the file is, so a stop at any moment leaves nothing unnoted.
        std::string record;
        int recordFd = -1;
        if (!recordFolder.empty()) {
            std::string base = recordFolder;
            if (base.back() != '/')
                base += '/';
            for (int tries = 0; tries < 100 && recordFd < 0; ++tries) {
                record = base + kRecordPrefix;
                if (!randomLetters(record))
                    break;
                // O_EXCL gives each note its own name and never reuses another's file; a clash
                // with an existing name draws new letters.
                recordFd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                if (recordFd < 0 && errno != EEXIST)
                    break;
            }
            // A record folder that takes no note (a temporary-folder cleaner removed it) does not stop the
            // save: the file is then removed as usual, only a stop at this moment would leave it.
            const std::string where = candidate + '\0';
            if (recordFd >= 0 && !writeAll(recordFd, where.data(), where.size())) {
                ::close(recordFd);
                ::unlink(record.c_str());
                recordFd = -1;
            }
            if (recordFd < 0)
                record.clear();
        }

        // O_EXCL and O_NOFOLLOW: only a file this call makes is opened, never an existing one or a
        // link target.
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // Saved before the close and unlink below can change errno.
        const int openError = errno;
        if (fd < 0) {
            // No file was made, so its note goes too.
            if (recordFd >= 0) {
                ::close(recordFd);
                ::unlink(record.c_str());
            }
            if (openError == EEXIST)
                continue;
            return failure(target, openError);
        }
        struct stat info;
        ::fstat(fd, &info);
        // The identity place and discard compare against the path before they rename or remove it.
        id_ = FileId {info.st_dev, info.st_ino};
        if (recordFd >= 0) {
            // A note left without these two fields has fewer than three fields, and removeRecorded
            // then leaves its file.
            const std::string which = std::to_string(info.st_dev) + '\0' + std::to_string(info.st_ino) + '\0';
            writeAll(recordFd, which.data(), which.size());
            ::close(recordFd);
        }
        fd_ = fd;
        path_ = candidate;
        record_ = record;
        atMoment("made", path_);
        return FileOutcome {};
    }
    return failure(target, EEXIST);
}

FileOutcome HiddenFile::flush()
{
    // The bytes reach the disk before the rename can show the file under its final name.
    if (::fsync(fd_) != 0)
        return failure(path_, errno);
    return FileOutcome {};
}

FileOutcome HiddenFile::place(const std::string& target, Placing placing, const std::optional<FileId>& approved)
{
    // A second place, or one without create, fails with EINVAL.
    if (placed_ || path_.empty())
        return failure(target, EINVAL);
    // The hook runs before the check, so a test can swap the file at the very moment the check
    // must catch it.
    atMoment("place", path_);
    struct stat opened;
    // Both the open descriptor and the path must still be the file made here; otherwise nothing is
    // renamed and ESTALE comes back.
    if (::fstat(fd_, &opened) != 0 || FileId {opened.st_dev, opened.st_ino} != id_ || !namesFile(path_, id_))
        return FileOutcome {false, target, kChanged, ESTALE};
    bool done = false;
    // An approved file takes precedence over the placing mode; ReplaceOwn replaces anything at the
    // target.
    if (approved)
        done = renameOverApproved(path_, target, *approved);
    else if (placing == Placing::ReplaceOwn)
        done = std::rename(path_.c_str(), target.c_str()) == 0;
    else
        done = renameKeepingAny(path_, target);
    if (!done)
        return failure(target, errno);
    placed_ = true;
    // path_ now names the target, so discard and the destructor no longer remove it.
    path_ = target;
    // The file is no longer hidden, so a later start must not remove it: its note goes.
    dropRecord();
    flushFolderOf(target);
    return FileOutcome {};
}

FileOutcome HiddenFile::close()
{
    if (fd_ < 0)
        return FileOutcome {};
    const int closed = ::close(fd_);
    // The descriptor is given up even when close reports an error.
    fd_ = -1;
    if (closed != 0)
        return failure(path_, errno);
    return FileOutcome {};
}

void HiddenFile::discard()
{
    // Removed only while unplaced and while the path still names the file made here, never a file
    // someone put there.
    if (!placed_ && !path_.empty() && namesFile(path_, id_))
        ::unlink(path_.c_str());
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!placed_)
        path_.clear();
    dropRecord();
}

void HiddenFile::dropRecord()
{
    if (!record_.empty())
        ::unlink(record_.c_str());
    record_.clear();
}

// ---- whole files ----

FileOutcome writeWhole(const std::string& target, const std::string& bytes, Placing placing,
                       const std::string& recordFolder, mode_t mode)
{
    HiddenFile file;
    FileOutcome outcome = file.create(target, recordFolder, mode);
    if (!outcome.ok)
        return outcome;
    // A file replaced keeps its permissions.
    struct stat old;
    // Only a regular file being replaced lends its mode; 07777 keeps the permission, setuid,
    // setgid and sticky bits and drops the type bits.
    if (placing == Placing::ReplaceOwn && ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(file.fd(), old.st_mode & 07777);
    if (!writeAll(file.fd(), bytes.data(), bytes.size()))
        return failure(target, errno);
    outcome = file.flush();
    if (outcome.ok)
        outcome = file.place(target, placing);
    const FileOutcome closed = file.close();
    // A failure to place is reported over one to close; otherwise the close's outcome is the
    // result.
    return outcome.ok ? closed : outcome;
}

FileOutcome placeFile(const std::string& source, const std::string& target, const std::string& recordFolder,
                      const std::optional<FileId>& approved)
{
    atMoment("place", source);
    // A plain rename first; a target on another file system makes it fail with EXDEV, the link
    // fallback included.
    const bool renamed = approved ? renameOverApproved(source, target, *approved) : renameKeepingAny(source, target);
    if (renamed) {
        flushFolderOf(target);
        return FileOutcome {};
    }
    // Any other error, EEXIST included, leaves the source where it is.
    if (errno != EXDEV)
        return failure(target, errno);

    // Another file system: a copy beside the target, placed once whole.
    FileOutcome outcome;
    // The source is opened again as a regular file before it is copied.
    const int in = openRegularForReading(source, outcome);
    if (in < 0)
        return outcome;
    HiddenFile copy;
    outcome = copy.create(target, recordFolder);
    if (outcome.ok) {
        bool readFailed = false;
        if (!copyDescriptor(in, copy.fd(), readFailed))
            outcome = readFailed ? failure(source, errno) : failure(target, errno);
    }
    ::close(in);
    if (outcome.ok)
        outcome = copy.flush();
    if (outcome.ok)
        outcome = copy.place(target, Placing::KeepAny, approved);
    if (outcome.ok)
        outcome = copy.close();
    if (!outcome.ok) {
        // Errors that name the hidden copy are reported under the target; the unplaced copy is
        // removed by the destructor.
        if (outcome.path == copy.path())
            outcome.path = target;
        return outcome;
    }
    ::unlink(source.c_str());
    return FileOutcome {};
}

FileOutcome renameWithoutReplacing(const std::string& source, const std::string& target)
{
    atMoment("place", source);
    // No fsync of the folder: a rename is whole or not there, and a page per fsync would cost a batch
    // more than its download.
    if (!renameKeepingAny(source, target))
        return failure(target, errno);
    return FileOutcome {};
}

// ---- what a killed run left ----

bool isRecordName(const std::string& name) { return name.rfind(kRecordPrefix, 0) == 0; }

std::vector<std::string> removeRecorded(const std::string& recordFolder)
{
    std::vector<std::string> refused;
    std::error_code error;
    std::vector<std::filesystem::path> records;
    // The names are gathered first, so the unlinks below cannot disturb the listing; a missing
    // folder or a listing error simply ends it.
    for (std::filesystem::directory_iterator it(recordFolder, error), end; !error && it != end; it.increment(error))
        if (isRecordName(it->path().filename().string()))
            records.push_back(it->path());
    for (const std::filesystem::path& record : records) {
        FileOutcome read;
        // A note that is a link, is not a regular file, cannot be read or is over 8192 bytes is
        // refused and left; ENOENT means it went meanwhile and is skipped.
        const std::optional<std::string> bytes = readRegularFile(record.string(), kRecordMax, read);
        if (!bytes) {
            if (read.error != ENOENT)
                refused.push_back(record.string());
            continue;
        }
        // A note without an inode was cut off before its file was made, or before it learnt which file
        // that is: that file is left, since nothing shows it is the program's.
        const std::vector<std::string> fields = fieldsOf(*bytes);
        // Exactly the path, the device and the inode; strtoull reads them as decimal.
        if (fields.size() == 3) {
            char* end = nullptr;
            const unsigned long long device = std::strtoull(fields[1].c_str(), &end, 10);
            const unsigned long long inode = std::strtoull(fields[2].c_str(), &end, 10);
            const FileId id {static_cast<dev_t>(device), static_cast<ino_t>(inode)};
            // Removed only when the path still names a regular file with exactly the recorded
            // device and inode.
            if (!fields[0].empty() && namesFile(fields[0], id))
                ::unlink(fields[0].c_str());
        }
        ::unlink(record.c_str());
    }
    return refused;
}

// An empty hook clears the one installed.
void setTestHook(TestHook hook_) { hook() = std::move(hook_); }

}  // namespace whole_file
