/*
 * Builds file names from a token pattern and reads the sequence-number field, using only values
 * the caller passes in. Tokens come from a fixed item table, and the pattern text is just their
 * concatenation. expandPattern replaces the tokens through replaceAll, taking the counter text
 * from counterText and the date and time parts from one local-time breakdown of the given instant.
 * parseSequence turns the field's text into a counter, a digit count and a status, and advance
 * uses powerOf to wrap that counter at ten to the power of the digit count.
 */
#include "output/filename_pattern.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <ctime>

#include <wx/defs.h>

namespace filename_pattern {

const char* const kSeparator = "_";

namespace {

// Item position -> token. Items 4 to 10 show the token's inner text ("YYYY" shows "<YYYY>").
const char* const kTokens[kTokenItemCount] = {"<FP>", "<HN>", "<UN>", "<SN>", "<YYYY>", "<MM>",
                                              "<DD>", "<hh>", "<mm>", "<ss>", "<ms>",   "_"};

// The cast to unsigned char matters because std::isspace is undefined for negative values, which a
// plain char holds for bytes above 127 where char is signed.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string formatTime(const char* conversion, const std::tm& local)
{
    char buf[64];
    // strftime returns the count of characters written without the terminator, or 0 when they do
    // not fit, so the string is built from exactly those bytes and never reads past them.
    const std::size_t n = std::strftime(buf, sizeof buf, conversion, &local);
    return std::string(buf, n);
}

}  // namespace

std::string tokenForItem(int item)
{
    // A negative or too-large item gives an empty token rather than indexing outside the table.
    if (item < 0 || item >= kTokenItemCount)
        return std::string();
    return kTokens[item];
}

bool tokenAlreadyUsed(const std::vector<std::string>& tokens, const std::string& token)
{
    if (token == kSeparator)
        return false;
    for (const auto& t : tokens)
        if (t == token)
            return true;
    return false;
}

std::string joinTokens(const std::vector<std::string>& tokens)
{
    std::string text;
    for (const auto& t : tokens)
        text += t;
    return text;
}

bool sequenceKeyAllowed(int keyCode)
{
    switch (keyCode) {
    case WXK_BACK:
    case WXK_TAB:
    case WXK_RETURN:
    case WXK_DELETE:
    case WXK_END:
    case WXK_HOME:
    case WXK_LEFT:
    case WXK_RIGHT:
    case WXK_NUMPAD_END:
    case WXK_NUMPAD_BEGIN:
        return true;
    default:
        // Digits are accepted both as their ASCII codes and as the keypad range; every other code
        // falls through to false.
        return (keyCode >= '0' && keyCode <= '9') || (keyCode >= WXK_NUMPAD0 && keyCode <= WXK_NUMPAD9);
    }
}

std::string replaceAll(const std::string& text, const std::string& token, const std::string& value)
{
    // An empty token would be found at the same position forever, since the search start would
    // never move, so the text is returned as it is.
    if (token.empty())
        return text;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    // The search resumes after the replaced token in the original text, so the value is never
    // searched. For example, "a<SN>b" with "7" appends "a", then "7", then the rest from index 5,
    // giving "a7b".
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, from)) {
        out.append(text, from, at - from);
        out += value;
        from = at + token.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

std::string counterText(long long counter, int digits)
{
    // Digits of the magnitude, built by hand so that LLONG_MIN needs no special case.
    std::string magnitude;
    unsigned long long m =
        counter < 0 ? 0ULL - static_cast<unsigned long long>(counter) : static_cast<unsigned long long>(counter);
    do {
        magnitude.insert(magnitude.begin(), static_cast<char>('0' + m % 10));
        m /= 10;
    } while (m != 0);
    const std::string sign = counter < 0 ? "-" : "";
    // For example, counter 42 with 6 digits gives four zeros and "000042". Counter 1234567 with 6
    // digits uses 7 characters, so no zeros are added and the number stays whole.
    const std::size_t width = digits > 0 ? static_cast<std::size_t>(digits) : 0;
    const std::size_t used = sign.size() + magnitude.size();
    return sign + std::string(width > used ? width - used : 0, '0') + magnitude;
}

std::string expandPattern(const std::string& pattern, const TokenValues& values,
                          std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    // Floor division keeps the milliseconds within 000..999 also before 1970.
    const long long ns = duration_cast<nanoseconds>(when.time_since_epoch()).count();
    long long seconds = ns / 1000000000LL;
    // Division truncates toward zero, so a negative remainder steps the seconds down one. For
    // example, -1.5 s gives -1 then -2 seconds, and the milliseconds -500 + 1000 = 500, which
    // together make -1.5 s.
    if (ns % 1000000000LL < 0)
        --seconds;
    long long millis = (ns / 1000000LL) % 1000;
    if (millis < 0)
        millis += 1000;

    std::tm local {};
    const std::time_t t = static_cast<std::time_t>(seconds);
    // localtime_r is the POSIX form that fills the caller's struct instead of a shared static one.
    localtime_r(&t, &local);

    std::string name = pattern;
    name = replaceAll(name, "<FP>", values.prefix);
    name = replaceAll(name, "<SN>", counterText(values.counter, values.digits));
    name = replaceAll(name, "<HN>", values.host);
    name = replaceAll(name, "<UN>", values.login);
    name = replaceAll(name, "<YYYY>", formatTime("%Y", local));
    name = replaceAll(name, "<MM>", formatTime("%m", local));
    name = replaceAll(name, "<DD>", formatTime("%d", local));
    name = replaceAll(name, "<hh>", formatTime("%H", local));
    name = replaceAll(name, "<mm>", formatTime("%M", local));
    name = replaceAll(name, "<ss>", formatTime("%S", local));
    // Milliseconds are always three characters: 7 becomes "007".
    name = replaceAll(name, "<ms>", counterText(millis, 3));
    return name;
}

SequenceReading parseSequence(const std::string& text)
{
    SequenceReading r;
    if (text.empty())
        return r;  // counter 1, six digits
    // The digit count is the byte length of the whole text, blanks and sign included, so " -42"
    // gives 4. It is clamped so that a huge text cannot overflow the int.
    r.digits = text.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(text.size());

    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Nothing numeric after the blanks and sign, as in "abc" or "-", reads as not a number.
    if (i >= text.size() || !isDigit(text[i])) {
        r.counter = 0;
        r.status = SequenceStatus::NotANumber;
    } else {
        // Accumulate with a ceiling past both ends of the int range, so a long run of digits cannot
        // overflow and still reads as out of range with either sign.
        const long long ceiling = static_cast<long long>(INT_MAX) + 2;
        long long value = 0;
        // Reading stops at the first non-digit, so "12ab" gives counter 12 with digits 4.
        for (; i < text.size() && isDigit(text[i]); ++i) {
            value = value * 10 + (text[i] - '0');
            // The ceiling sits one past the magnitude of INT_MIN. For example, "99999999999" stops
            // at 2147483649, and negated that is below INT_MIN, so it still reads as out of range.
            if (value > ceiling)
                value = ceiling;
        }
        if (negative)
            value = -value;
        if (value > INT_MAX) {
            r.counter = INT_MAX;
            r.status = SequenceStatus::OutOfRange;
        } else if (value < INT_MIN) {
            r.counter = INT_MIN;
            r.status = SequenceStatus::OutOfRange;
        } else {
            r.counter = static_cast<int>(value);
        }
    }
    // The length decides first: a short text is refused as too short whatever it holds.
    if (r.digits < kMinimumSequenceLength)
        r.status = SequenceStatus::TooShort;
    return r;
}

int powerOf(int base, int exponent)
{
    if (exponent <= 0)
        return 1;
    // Bases 0, 1 and -1 never leave the range, so they are answered directly instead of looping up
    // to exponent times.
    if (base == 0 || base == 1)
        return base;
    if (base == -1)
        return exponent % 2 == 0 ? 1 : -1;
    // |base| >= 2: the magnitude only grows, so the first step past the range decides the saturation.
    const bool negativeResult = base < 0 && exponent % 2 != 0;
    long long r = 1;
    // Each step at least doubles the magnitude, so the loop saturates within about 32 steps
    // whatever the exponent.
    for (int i = 0; i < exponent; ++i) {
        r *= base;  // |r| <= 2^31 and |base| <= 2^31 before the step: fits 64 bits
        // For example, powerOf(10, 10) reaches 1000000000 after nine steps, and the tenth step
        // exceeds INT_MAX, so it returns INT_MAX.
        if (r > INT_MAX || r < INT_MIN)
            return negativeResult ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(r);
}

int advance(int counter, int digits)
{
    // For example, advance(999999, 6) has limit 1000000, and next equals the limit, so it returns
    // 1. advance(41, 6) returns 42.
    const long long limit = powerOf(10, digits);
    const long long next = static_cast<long long>(counter) + 1;
    return next >= limit ? 1 : static_cast<int>(next);
}

int pageCounter(int counter) { return counter == 0 ? 1 : counter; }

}  // namespace filename_pattern
