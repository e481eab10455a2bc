// Pictures read from files: the form and the language switch ask for the same few dozen many times.
#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>

// The picture in the file at `path`; an empty bitmap, and no log message, when the file is missing or
// cannot be read as a picture. A file read before and unchanged since (the same file, size and time of
// last change) is not decoded again: every caller gets the same shared bitmap.
wxBitmap loadPicture(const wxString& path);
