// Text that the locale cannot convert keeps its characters instead of becoming empty.
#include <clocale>

#include <gtest/gtest.h>

#include "app/locale_text.h"

TEST(LocaleText, RoundTripsAsciiAndKeepsWhatTheLocaleCannotConvert)
{
    // The program runs in the C locale, where only ASCII converts.
    std::setlocale(LC_CTYPE, "C");
    const struct
    {
        const char* utf8;
    } cases[] = {{"127.0.0.1:8080"}, {"<FP>_<SN>"}, {"scänner.local"}, {"掃描器"}, {""}};
    for (const auto& c : cases) {
        const wxString text = wxString::FromUTF8(c.utf8);
        const std::string narrow = localeText(text);
        EXPECT_EQ(narrow.empty(), text.empty()) << c.utf8;
        EXPECT_EQ(fromLocaleText(narrow), text) << c.utf8;
    }
    EXPECT_EQ(localeText("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(localeText(wxString::FromUTF8("scänner")), "scänner");
}
