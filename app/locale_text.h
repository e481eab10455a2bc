// Text between controls and narrow strings in the locale's multibyte encoding. The toolkit leaves the
// program in the C locale, where any non-ASCII character fails to convert; such text falls back to UTF-8
// instead of becoming empty, so a filled field is never taken for an empty one.
#pragma once

#include <string>

#include <wx/string.h>

std::string localeText(const wxString& text);
wxString fromLocaleText(const std::string& text);
