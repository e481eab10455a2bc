// File-name tokens, the pattern expansion and the sequence counter, on plain values: no window, no
// clock and no system names of its own (the caller passes the instant and the names in).
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace filename_pattern {

// The token list has twelve items; item i adds tokenForItem(i) to the pattern.
constexpr int kTokenItemCount = 12;
constexpr int kSeparatorItem = 11;
extern const char* const kSeparator;  // "_": the one token that may appear any number of times

// Token of a list item, or an empty string for a position outside the list.
std::string tokenForItem(int item);

// True when the token may not be added again: it is already in the pattern and is not "_".
bool tokenAlreadyUsed(const std::vector<std::string>& tokens, const std::string& token);

// The pattern text: the tokens joined without separator.
std::string joinTokens(const std::vector<std::string>& tokens);

// Key filter of the sequence-number field: true for the key codes let through to the field (digits,
// keypad digits, editing and caret keys); every other code is swallowed.
bool sequenceKeyAllowed(int keyCode);

// The values that replace the tokens of one file name.
struct TokenValues
{
    std::string prefix;     // "<FP>"
    std::string host;       // "<HN>"
    std::string login;      // "<UN>"
    long long counter = 1;  // "<SN>"
    int digits = 6;         // "<SN>" is zero-filled on the left to this many characters
};

// Expands the pattern: every token is replaced literally, in the order <FP>, <SN>, <HN>, <UN>, <YYYY>,
// <MM>, <DD>, <hh>, <mm>, <ss>, <ms>, each step working on the result of the one before (so a prefix
// holding "<UN>" becomes the login name). All time tokens come from the one instant `when`, broken
// down in local time.
std::string expandPattern(const std::string& pattern, const TokenValues& values,
                          std::chrono::system_clock::time_point when);

// Replaces every occurrence of `token` in `text` by `value`, as written (no escapes); text that the
// value brings in is not searched again in this step.
std::string replaceAll(const std::string& text, const std::string& token, const std::string& value);

// The counter in decimal, zero-filled on the left to `digits` characters; a longer number is written in
// full, never cut. A negative number keeps its sign in front of the zeros ("-05").
std::string counterText(long long counter, int digits);

// What the sequence-number field's text means.
enum class SequenceStatus
{
    Ok,          // counter and digit count are usable
    TooShort,    // one or two characters
    NotANumber,  // does not begin with a decimal number (after blanks and a sign)
    OutOfRange,  // the number does not fit a 32-bit signed counter
};

struct SequenceReading
{
    SequenceStatus status = SequenceStatus::Ok;
    int counter = 1;  // saturated to the int range when the number is beyond it; 0 when not a number
    int digits = 6;   // length of the whole text in bytes; 6 for an empty text
};

// Reads the field's text: empty gives counter 1 and 6 digits; otherwise the decimal number the text
// begins with (leading blanks and a sign accepted) and the text's length.
SequenceReading parseSequence(const std::string& text);

// Fewest characters a non-empty sequence text must have.
constexpr int kMinimumSequenceLength = 3;

// base multiplied exponent times, starting from 1; 1 for an exponent of 0 or less. A result beyond the
// 32-bit range is saturated to INT_MAX or INT_MIN instead of overflowing.
int powerOf(int base, int exponent);

// The counter of the next page: one more, and back to 1 on reaching 10 to the power of the digit count.
// Beyond nine digits that limit is saturated, so the counter wraps at INT_MAX and never overflows.
int advance(int counter, int digits);

// The counter a page of a Get All run is named with: a counter of 0 counts as 1.
int pageCounter(int counter);

}  // namespace filename_pattern
