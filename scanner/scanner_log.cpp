/*
 * Turns a scanner log body into the bytes the log view adds, and saves the log under a timestamped
 * name that never replaces an existing file. saveScannerLog tries the preferred folder, then the
 * user's own folder, each through saveInFolder. saveInFolder counts up logFileName's number until
 * a name is free and the write succeeds. When both folders fail, their errors are joined.
 */
#include "scanner/scanner_log.h"

#include <cerrno>

#include <sys/stat.h>

#include "app/paths.h"
#include "app/whole_file.h"

LogViewText logViewText(const std::string& body, std::size_t room)
{
    // A line feed is added only when the body is not empty and does not already end in one; "a\nb"
    // gives the bytes "a\nb" with lineFeed true.
    const bool lineFeed = !body.empty() && body.back() != '\n';
    // When the body plus that line feed does not fit, only the first room bytes are given, with no
    // line feed; a 5-byte body without a final line feed and a room of 5 gives 5 bytes and
    // lineFeed false.
    if (body.size() + (lineFeed ? 1 : 0) > room)
        return {std::string_view(body).substr(0, room), false};
    return {body, lineFeed};
}

std::string logFileName(std::time_t when, int number)
{
    std::tm local {};
    localtime_r(&when, &local);
    char stamp[64];
    // n is the length written, or 0 when the stamp does not fit in the buffer.
    const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    std::string name = "scannerlog_" + std::string(stamp, n);
    // Number 1 adds nothing, so the first log of a second has no suffix.
    if (number >= 2)
        name += "_" + std::to_string(number);
    return name + ".log";
}

namespace {

bool nameTaken(const std::string& path)
{
    struct stat st
    {
    };
    // lstat also counts a dangling symbolic link as taken.
    return ::lstat(path.c_str(), &st) == 0;
}

// One folder: the first free name of that second; a name taken between the look and the write (another
// program saving at the same moment) moves on to the next one.
LogSaveResult saveInFolder(const std::string& body, std::time_t when, const std::string& folder,
                           const std::string& recordFolder)
{
    LogSaveResult result;
    for (int number = 1;; ++number) {
        result.path = folder + logFileName(when, number);
        if (nameTaken(result.path))
            continue;
        const whole_file::FileOutcome saved =
            whole_file::writeWhole(result.path, body, whole_file::Placing::KeepAny, recordFolder, 0644);
        if (saved.ok) {
            result.ok = true;
            return result;
        }
        // EEXIST means the name was taken after the check, so the loop moves on. Any other failure
        // ends this folder with its path and reason.
        if (saved.error != EEXIST) {
            result.error = result.path + ": " + saved.reason;
            return result;
        }
    }
}

}  // namespace

LogSaveResult saveScannerLog(const std::string& body, std::time_t when, const std::string& preferredFolder,
                             const std::string& ownFolder, const std::string& recordFolder)
{
    LogSaveResult preferred = saveInFolder(body, when, preferredFolder, recordFolder);
    if (preferred.ok)
        return preferred;

    LogSaveResult own;
    std::string folderError;
    if (ownFolder.empty())
        own.error = "no folder of the user's own: no home folder is known";
    else if (!makeUserFolder(ownFolder, folderError))
        own.error = ownFolder + ": " + folderError;
    else
        own = saveInFolder(body, when, ownFolder, recordFolder);
    if (!own.ok)
        own.error = preferred.error + "\n" + own.error;
    return own;
}
