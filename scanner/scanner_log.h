// The scanner log on plain values: the lines the log view shows, the names of saved logs and the save.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

// What the log view adds for a log body: the lines, split at each line feed (a carriage return before
// it stays in its line, a last piece without a line feed is a line too, an empty body has no line), each
// followed by a line feed. That is the body as it came, and a line feed after a last line that has none,
// so the view takes it in one piece. A view with room for fewer bytes takes the first `room` of them.
struct LogViewText
{
    std::string_view bytes;  // part of the body
    bool lineFeed = false;   // a line feed follows
};
LogViewText logViewText(const std::string& body, std::size_t room);

// "scannerlog_" + when in local time as "%Y-%m-%d_%H-%M-%S" + ".log"; a number of 2 or more goes before
// ".log" as "_2", "_3", ... (for the second and later logs of the same second).
std::string logFileName(std::time_t when, int number = 1);

struct LogSaveResult
{
    bool ok = false;
    std::string path;   // the file written
    std::string error;  // when nothing was written: each folder tried, with its path and the reason
};

// Writes body byte for byte, whole or not at all, to a new file named logFileName(when, n) with the
// first n whose name is free, never replacing a file: in preferredFolder, or, when nothing can be written
// there, in ownFolder (made with mode 0700 when missing; empty when the user has none). Folders end in "/".
// The file is written beside its name and put in place (app/whole_file.h), noted in recordFolder if given.
LogSaveResult saveScannerLog(const std::string& body, std::time_t when, const std::string& preferredFolder,
                             const std::string& ownFolder, const std::string& recordFolder = std::string());
