// A file reaches its final name only whole, and only the program's own files are touched.
//
// Every file the program writes under a name someone may look at (a page, a merged document, a settings
// file, a scanner log, a note in the private folder) is written beside its target under a hidden name of
// its own, created exclusively and without following a link, flushed, and then put in place through a
// path checked to still name the very file written. Placing never replaces a file unless the operator said
// Yes to that very file (or the target is the program's own file, such as a settings file). A hidden file
// in a folder the program did not make is noted in the private folder before it exists, so that a later
// start removes exactly the files a killed run left (the same device and inode), and nothing that merely
// has such a name. Plain file work: no window, no global.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace whole_file {

// Outcome of a file operation: on failure, the path it failed on, the system's reason and its errno.
struct FileOutcome
{
    bool ok = true;
    std::string path;
    std::string reason;
    int error = 0;
};

FileOutcome failure(const std::string& path, int error);

// Which file a path names: its device and inode.
struct FileId
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
    bool operator!=(const FileId& other) const { return !(*this == other); }
};

// The file at the path itself (no link followed); nothing when there is none.
std::optional<FileId> idOf(const std::string& path);

// How a file is put at its target.
enum class Placing
{
    KeepAny,     // never over a file there: such a target fails with EEXIST
    ReplaceOwn,  // over the program's own file (a settings file, a note): replaced in one step
};

// Opens a file in a folder the program did not make, for reading: never through a link, never waiting on
// a FIFO or a device; anything but a regular file is refused ("it is not a regular file"). -1 on failure,
// with the path and reason in `outcome`.
int openRegularForReading(const std::string& path, FileOutcome& outcome);
// Reads at most `limit` bytes of such a file; nothing when it cannot be opened or is larger.
std::optional<std::string> readRegularFile(const std::string& path, std::size_t limit, FileOutcome& outcome);

// Writes all of `size` bytes to fd; false with errno set when the system refuses.
bool writeAll(int fd, const char* data, std::size_t size);

// A hidden file of the program's own beside a target, open for writing. Made exclusively ("." + the
// target's name + ".ostrelscan-" + six letters and digits, the name shortened when too long), never
// through a link. When `recordFolder` is given, the file is noted there before it exists and the note
// learns its inode once it does (a folder that takes no note does not stop the file being made). Going out of scope
// unplaced, it is removed (when the path still names it) and its note with it.
class HiddenFile
{
public:
    HiddenFile() = default;
    ~HiddenFile();
    HiddenFile(HiddenFile&& other) noexcept;
    HiddenFile& operator=(HiddenFile&& other) noexcept;
    HiddenFile(const HiddenFile&) = delete;
    HiddenFile& operator=(const HiddenFile&) = delete;

    // `mode` before the file-creation mask.
    FileOutcome create(const std::string& target, const std::string& recordFolder, mode_t mode = 0666);

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    bool isOpen() const { return fd_ >= 0; }

    // Flushes the bytes to disk.
    FileOutcome flush();
    // Puts the file at `target` when its path still names the file made here. With KeepAny, a file at
    // the target stays and EEXIST comes back, unless it is `approved` (the file the operator said Yes to),
    // which is then replaced; one that took its place meanwhile is EEXIST again. The descriptor stays open.
    FileOutcome place(const std::string& target, Placing placing, const std::optional<FileId>& approved = std::nullopt);
    // Closes the descriptor; the file stays where it is.
    FileOutcome close();
    // Removes the file (when its path still names it) and its note.
    void discard();

private:
    void dropRecord();

    int fd_ = -1;
    std::string path_;
    std::string record_;
    FileId id_;
    bool placed_ = false;
};

// Writes `bytes` to `target` whole: a hidden file beside it, flushed, then placed; the folder is flushed
// too. `mode` before the mask, or the mode of the file it replaces.
FileOutcome writeWhole(const std::string& target, const std::string& bytes, Placing placing,
                       const std::string& recordFolder = std::string(), mode_t mode = 0666);

// Moves the whole file `source` (a file in a folder of the program's own) to `target`: renamed when both are
// on one file system, otherwise copied into a hidden file beside the target and placed. With `approved`,
// that file at the target (and no other) is replaced; otherwise a file there stays and EEXIST comes back.
// On success the source is gone; on failure it stays, and whatever is at the target stays as it was.
FileOutcome placeFile(const std::string& source, const std::string& target, const std::string& recordFolder,
                      const std::optional<FileId>& approved = std::nullopt);

// Renames `source` (a file in a folder of the program's own) to `target` when both are on one file system,
// never over a file there (EEXIST then).
FileOutcome renameWithoutReplacing(const std::string& source, const std::string& target);

// True for the file names of the notes HiddenFile writes in a record folder.
bool isRecordName(const std::string& name);

// Removes the hidden files noted in `recordFolder` when their paths still name the files that were made
// (the same device and inode), and the notes. A note that is not a regular file is left and its path
// returned.
std::vector<std::string> removeRecorded(const std::string& recordFolder);

// Called between the making of a hidden file and its use, and between a check and a placing, so that a
// test can change the folder at that very moment. Empty in the program.
using TestHook = std::function<void(const char* moment, const std::string& path)>;
void setTestHook(TestHook hook);

}  // namespace whole_file
