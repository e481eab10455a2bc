// File names from the pattern, the sequence counter of a Get All run, and the key filter of the
// sequence-number field, on fixed instants and fixed host and login names.
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/defs.h>

#include "output/filename_pattern.h"

using namespace filename_pattern;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

namespace {

// 2024-03-09 04:05:06 UTC.
constexpr long long kInstantSeconds = 1709957106;

system_clock::time_point at(long long secs, long long nanos = 0)
{
    return system_clock::time_point(
        std::chrono::duration_cast<system_clock::duration>(seconds(secs) + nanoseconds(nanos)));
}

void useZone(const char* tz)
{
    setenv("TZ", tz, 1);
    tzset();
}

TokenValues fixedNames()
{
    TokenValues v;
    v.prefix = "Image";
    v.host = "scanhost";
    v.login = "alice";
    return v;
}

class PatternTest : public ::testing::Test
{
protected:
    void SetUp() override { useZone("UTC0"); }
};

// What a Get All run does per page with the field's text: read it, 0 becomes 1, name the page, advance,
// write the next number back.
struct PageRun
{
    std::vector<std::string> names;
    std::string fieldAfter;
};

PageRun getAllRun(std::string field, const std::string& pattern, int pages)
{
    PageRun run;
    for (int page = 0; page < pages; ++page) {
        const SequenceReading r = parseSequence(field);
        EXPECT_EQ(r.status, SequenceStatus::Ok) << "field \"" << field << "\"";
        if (r.status != SequenceStatus::Ok)
            break;
        TokenValues v = fixedNames();
        int counter = pageCounter(r.counter);
        v.counter = counter;
        v.digits = r.digits;
        run.names.push_back(expandPattern(pattern, v, at(kInstantSeconds)));
        counter = advance(counter, r.digits);
        field = counterText(counter, r.digits);
    }
    run.fieldAfter = field;
    return run;
}

}  // namespace

TEST_F(PatternTest, GetAllRunsNumberPagesAndLeaveTheNextNumberInTheField)
{
    struct Case
    {
        const char* field;
        const char* pattern;
        int pages;
        std::vector<std::string> names;
        const char* fieldAfter;
    } cases[] = {
        {"001", "<FP>_<SN>", 2, {"Image_001", "Image_002"}, "003"},
        {"998", "<SN>", 3, {"998", "999", "001"}, "002"},
        {"0000", "<SN>", 1, {"0001"}, "0002"},
        {"", "<SN>", 2, {"000001", "000002"}, "000003"},
        {"007", "<SN>", 1, {"007"}, "008"},
        {"99", "<SN>", 0, {}, "99"},  // nothing read when no page is fetched
    };
    for (const Case& c : cases) {
        const PageRun run = getAllRun(c.field, c.pattern, c.pages);
        EXPECT_EQ(run.names, c.names) << "field \"" << c.field << "\"";
        EXPECT_EQ(run.fieldAfter, c.fieldAfter) << "field \"" << c.field << "\"";
    }
}

TEST_F(PatternTest, ALongDigitCountWrapsAtTheIntLimitAndKeepsItsWidth)
{
    // Ten digits: the counter wraps instead of passing INT_MAX; every name keeps all ten characters.
    const PageRun run = getAllRun("2147483645", "<SN>", 4);
    EXPECT_EQ(run.names, (std::vector<std::string> {"2147483645", "2147483646", "0000000001", "0000000002"}));
    EXPECT_EQ(run.fieldAfter, "0000000003");

    // Twelve digits, small counter: zero-filled to twelve.
    const PageRun wide = getAllRun("000000000005", "<FP>-<SN>", 2);
    EXPECT_EQ(wide.names, (std::vector<std::string> {"Image-000000000005", "Image-000000000006"}));
    EXPECT_EQ(wide.fieldAfter, "000000000007");
}

TEST_F(PatternTest, AllTimeTokensComeFromTheOneInstantGiven)
{
    const TokenValues v = fixedNames();
    const std::string all = "<YYYY>-<MM>-<DD> <hh>:<mm>:<ss>.<ms>";
    EXPECT_EQ(expandPattern(all, v, at(kInstantSeconds, 7000000)), "2024-03-09 04:05:06.007");

    // One instant a millisecond before the new year, in a zone one hour east of UTC: every part flips.
    useZone("XYZ-1");
    EXPECT_EQ(expandPattern(all, v, at(1735689599, 999000000)), "2025-01-01 00:59:59.999");
}

TEST_F(PatternTest, MillisecondsAreAlwaysThreeDigits)
{
    const struct
    {
        long long nanos;
        const char* text;
    } cases[] = {
        {0, "000"},         {7000000, "007"},   {45000000, "045"},
        {999000000, "999"}, {123999999, "123"},  // truncated, not rounded
        {999999999, "999"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandPattern("<ms>", fixedNames(), at(kInstantSeconds, c.nanos)), c.text) << c.nanos;

    // Before 1970 the millisecond is still counted within its own second.
    EXPECT_EQ(expandPattern("<YYYY><MM><DD><hh><mm><ss>.<ms>", fixedNames(), at(0, -1000000)), "19691231235959.999");
}

TEST_F(PatternTest, TokensAreReplacedInOrderEachStepOnTheResultOfTheLast)
{
    const struct
    {
        const char* prefix;
        const char* host;
        const char* login;
        const char* pattern;
        const char* name;
    } cases[] = {
        {"Image", "scanhost", "alice", "<FP>_<HN>_<UN>_<SN>", "Image_scanhost_alice_000001"},
        // A prefix bringing in a later token gets it replaced.
        {"<UN>", "h", "alice", "<FP>", "alice"},
        {"Scan<SN>", "h", "u", "<FP>", "Scan000001"},
        {"<HN>_<ms>", "scanhost", "u", "<FP>", "scanhost_000"},
        // A host name bringing in the login token gets it replaced; the reverse does not happen,
        // because the host step ran before the login step.
        {"p", "<UN>", "alice", "<HN>", "alice"},
        {"p", "h", "<HN>", "<UN>", "<HN>"},
        // A value bringing in its own token is not searched again in that step.
        {"<FP>", "h", "u", "<FP>", "<FP>"},
        // Text that is no token, and "_", stay.
        {"p", "h", "u", "x_<XX>_<fp>__", "x_<XX>_<fp>__"},
        // A token written twice (a hand-edited settings file) is replaced everywhere.
        {"p", "h", "u", "<SN><SN>", "000001000001"},
    };
    for (const auto& c : cases) {
        TokenValues v;
        v.prefix = c.prefix;
        v.host = c.host;
        v.login = c.login;
        EXPECT_EQ(expandPattern(c.pattern, v, at(kInstantSeconds)), c.name) << c.pattern << " / " << c.prefix;
    }
}

TEST_F(PatternTest, DollarSignsInValuesStayAsTheyAre)
{
    for (const char* value : {"Invoice$1", "$&", "$$", "a$`b", "a$'b", "$0$00", "$"}) {
        TokenValues v = fixedNames();
        v.prefix = value;
        v.host = std::string("h") + value;
        v.login = std::string("u") + value;
        EXPECT_EQ(expandPattern("<FP>_<HN>_<UN>", v, at(kInstantSeconds)),
                  std::string(value) + "_h" + value + "_u" + value);
    }
}

TEST_F(PatternTest, CounterTextIsZeroFilledAndNeverCut)
{
    const struct
    {
        long long counter;
        int digits;
        const char* text;
    } cases[] = {
        {1, 3, "001"},
        {1234, 3, "1234"},
        {0, 6, "000000"},
        {5, 15, "000000000000005"},
        {INT_MAX, 10, "2147483647"},
        {7, 0, "7"},
        {-5, 3, "-05"},
        {-1234, 3, "-1234"},
        {LLONG_MIN, 3, "-9223372036854775808"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(counterText(c.counter, c.digits), c.text) << c.counter << "/" << c.digits;
}

TEST(SequenceText, IsReadAsCounterAndDigitCount)
{
    const struct
    {
        const char* text;
        SequenceStatus status;
        int counter;
        int digits;
    } cases[] = {
        {"", SequenceStatus::Ok, 1, 6},
        {"001", SequenceStatus::Ok, 1, 3},
        {"0000", SequenceStatus::Ok, 0, 4},
        {"12abc", SequenceStatus::Ok, 12, 5},  // reading stops at the first non-digit
        {" 42", SequenceStatus::Ok, 42, 3},    // leading blank counts towards the length
        {"+05", SequenceStatus::Ok, 5, 3},
        {"-05", SequenceStatus::Ok, -5, 3},
        {"0000000000001", SequenceStatus::Ok, 1, 13},
        {"2147483647", SequenceStatus::Ok, INT_MAX, 10},
        {"-2147483648", SequenceStatus::Ok, INT_MIN, 11},
        // Too short: decided by the length, whatever the text holds.
        {"12", SequenceStatus::TooShort, 12, 2},
        {"1", SequenceStatus::TooShort, 1, 1},
        {"ab", SequenceStatus::TooShort, 0, 2},
        // Not a number.
        {"abc", SequenceStatus::NotANumber, 0, 3},
        {"   ", SequenceStatus::NotANumber, 0, 3},
        {"+-1", SequenceStatus::NotANumber, 0, 3},
        {"x123", SequenceStatus::NotANumber, 0, 4},
        // Beyond a 32-bit counter: refused, the counter saturated.
        {"2147483648", SequenceStatus::OutOfRange, INT_MAX, 10},
        {"99999999999999999999999999", SequenceStatus::OutOfRange, INT_MAX, 26},
        {"-2147483649", SequenceStatus::OutOfRange, INT_MIN, 11},
        {"-99999999999999999999999999", SequenceStatus::OutOfRange, INT_MIN, 27},
    };
    for (const auto& c : cases) {
        const SequenceReading r = parseSequence(c.text);
        EXPECT_EQ(r.status, c.status) << '"' << c.text << '"';
        EXPECT_EQ(r.counter, c.counter) << '"' << c.text << '"';
        EXPECT_EQ(r.digits, c.digits) << '"' << c.text << '"';
    }
}

TEST(SequenceAdvance, CountsUpAndWrapsToOneWithoutOverflow)
{
    const struct
    {
        int counter;
        int digits;
        int next;
    } cases[] = {
        {1, 3, 2},
        {998, 3, 999},
        {999, 3, 1},
        {0, 3, 1},
        {9999, 4, 1},
        {999999999, 9, 1},
        {5, 10, 6},
        {-5, 3, -4},
        {-1, 3, 0},  // the loop turns a 0 into 1 before the next page
        // Beyond nine digits the limit is INT_MAX: reaching it wraps, and INT_MAX itself never overflows.
        {INT_MAX - 2, 10, INT_MAX - 1},
        {INT_MAX - 1, 10, 1},
        {INT_MAX, 10, 1},
        {INT_MAX, 400, 1},
        // A counter above its limit (only from a hand-made field) starts again too.
        {5000, 3, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(advance(c.counter, c.digits), c.next) << c.counter << "/" << c.digits;
}

TEST(Powerof, MultipliesAndSaturatesAtTheIntRange)
{
    const struct
    {
        int base;
        int exponent;
        int result;
    } cases[] = {
        {10, 0, 1},
        {10, -3, 1},
        {0, 0, 1},
        {10, 3, 1000},
        {10, 9, 1000000000},
        {10, 10, INT_MAX},
        {10, 100, INT_MAX},
        {2, 30, 1 << 30},
        {2, 31, INT_MAX},
        {-2, 31, INT_MIN},
        {-2, 32, INT_MAX},
        {-2, 33, INT_MIN},
        {-10, 3, -1000},
        {0, 5, 0},
        {1, INT_MAX, 1},
        {-1, INT_MAX, -1},
        {-1, INT_MAX - 1, 1},
        {3, 2, 9},
        {INT_MIN, 1, INT_MIN},
        {INT_MIN, 2, INT_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(powerOf(c.base, c.exponent), c.result) << c.base << "^" << c.exponent;
}

TEST(SequenceKeyFilter, LetsThroughExactlyTheListedKeys)
{
    std::set<int> allowed = {WXK_BACK, WXK_TAB,  WXK_RETURN, WXK_DELETE,     WXK_END,
                             WXK_HOME, WXK_LEFT, WXK_RIGHT,  WXK_NUMPAD_END, WXK_NUMPAD_BEGIN};
    for (int k = '0'; k <= '9'; ++k)
        allowed.insert(k);
    for (int k = WXK_NUMPAD0; k <= WXK_NUMPAD9; ++k)
        allowed.insert(k);
    // The codes as numbers, so a renumbered key constant cannot slip through.
    EXPECT_EQ(allowed, (std::set<int> {8,   9,   13,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  127, 312,
                                       313, 314, 316, 324, 325, 326, 327, 328, 329, 330, 331, 332, 333, 382, 383}));

    for (int code = -1; code <= 1000; ++code)
        EXPECT_EQ(sequenceKeyAllowed(code), allowed.count(code) == 1) << "key code " << code;

    // Named examples of swallowed keys.
    for (int code :
         {int('a'), int('Z'), int('-'), int(' '), int('+'), int('.'), int(WXK_UP), int(WXK_DOWN), int(WXK_ESCAPE),
          int(WXK_NUMPAD_ENTER), int(WXK_NUMPAD_DELETE), int(WXK_NUMPAD_HOME), int(WXK_NUMPAD_LEFT), 0x4E00})
        EXPECT_FALSE(sequenceKeyAllowed(code)) << "key code " << code;
}

TEST(TokenList, ItemsGiveTheirTokensAndOnlyTheSeparatorRepeats)
{
    const std::vector<std::string> tokens = {"<FP>", "<HN>", "<UN>", "<SN>", "<YYYY>", "<MM>",
                                             "<DD>", "<hh>", "<mm>", "<ss>", "<ms>",   "_"};
    for (int i = 0; i < kTokenItemCount; ++i)
        EXPECT_EQ(tokenForItem(i), tokens[i]) << "item " << i;
    EXPECT_EQ(tokenForItem(-1), "");
    EXPECT_EQ(tokenForItem(kTokenItemCount), "");
    EXPECT_EQ(tokenForItem(kSeparatorItem), "_");

    const std::vector<std::string> pattern = {"<FP>", "_", "<SN>"};
    EXPECT_TRUE(tokenAlreadyUsed(pattern, "<FP>"));
    EXPECT_TRUE(tokenAlreadyUsed(pattern, "<SN>"));
    EXPECT_FALSE(tokenAlreadyUsed(pattern, "_"));
    EXPECT_FALSE(tokenAlreadyUsed(pattern, "<HN>"));
    EXPECT_FALSE(tokenAlreadyUsed({}, "<FP>"));
    EXPECT_EQ(joinTokens(pattern), "<FP>_<SN>");
    EXPECT_EQ(joinTokens({}), "");
}
