/*
 * Converts between wxString and the C library's locale encoding, falling back to UTF-8 when the
 * locale conversion yields nothing for non-empty text.
 */
#include "app/locale_text.h"

std::string localeText(const wxString& text)
{
    const wxScopedCharBuffer narrow = text.mb_str();
    if (narrow.length() == 0 && !text.empty())
        return std::string(text.utf8_str());
    return std::string(narrow.data(), narrow.length());
}

wxString fromLocaleText(const std::string& text)
{
    wxString wide(text.c_str(), wxConvLibc, text.size());
    if (wide.empty() && !text.empty())
        wide = wxString::FromUTF8(text.c_str(), text.size());
    return wide;
}
