// Where fetched pages live before they reach the output folder, the extension they get, and the copy
// that takes them there. Plain file work on paths: no window, no global.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/types.h>

#include "app/whole_file.h"

namespace page_files {

// Outcome of a file operation: on failure, the path it failed on and the system's reason.
using FileOutcome = whole_file::FileOutcome;

// The system temporary folder: $TMPDIR when it is set and not empty, otherwise "/tmp".
std::string systemTempFolder();

// Where private folders are made: the system temporary folder, then "/tmp"; without a trailing "/".
std::vector<std::string> privateFolderBases();

// Makes a folder of this user's alone (mkdtemp, mode 0700) named "ostrelscan-XXXXXX" in the first of the
// private folder bases that takes it. On success `folder` is its path ending in "/".
FileOutcome makePrivateFolder(std::string& folder);

// Removes the folder and everything in it; a folder that is already gone is no failure.
FileOutcome removePrivateFolder(const std::string& folder);

// The download file's name inside the private folder.
extern const char* const kDownloadFileName;  // "page.out"

// Creates or empties the download file for writing, with the mode any new file gets (the private folder
// keeps it from others), so a page renamed into the output folder needs no change of mode. A link at that
// name is never followed, so the download cannot land in a file elsewhere. Null on failure, with the path
// and reason in `outcome`.
FILE* openDownloadFile(const std::string& path, FileOutcome& outcome);

// True for a plain file-name word: 1 to 16 ASCII letters, digits, "+", "-" and ".", "." not first.
bool isPlainExtension(const std::string& word);

// The part of a content type after its first "/", the whole text when it has none.
std::string subtypeOf(const std::string& contentType);

// The type that a file's first bytes show: "jpeg", "tiff", "pdf", "png", or "bin" for anything else.
std::string sniffExtension(const unsigned char* bytes, std::size_t size);
std::string sniffFileExtension(const std::string& path);

// The extension of a fetched page: the content type's subtype when it is a plain word; otherwise, and
// without a content type, what the downloaded file's first bytes show.
std::string pageExtension(const std::string& contentType, const std::string& downloadedFile);

// The file of the collected page at `index` (0-based) in `folder` (ending in "/"): one of its own for
// every index, whatever name the page is to get, so two pages of one name never share a file.
std::string collectedPagePath(const std::string& folder, std::size_t index);

// True when something exists at the path (stat succeeds).
bool pathExists(const std::string& path);

}  // namespace page_files
