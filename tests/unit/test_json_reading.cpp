// Reading outside JSON: the nesting limit, the whole-text rule and the member finder, and the limit
// as every reader of scanner replies and settings files sees it.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/json_reading.h"
#include "scanner/config_document.h"
#include "scanner/session_json.h"
#include "settings/settings_store.h"

using nlohmann::json;

namespace {

// levels nested arrays around inner: "[[inner]]" for 2.
std::string nestedArrays(int levels, const std::string& inner = "")
{
    // Opening brackets, then inner, then as many closing brackets, so nestedArrays(2, "1") gives
    // "[[1]]" and zero levels give inner alone.
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

// levels nested objects, each holding the next under "k".
std::string nestedObjects(int levels)
{
    std::string text;
    // Each level opens an object whose only member "k" holds the next level. The innermost value
    // is the number 1.
    for (int i = 0; i < levels; ++i)
        text += "{\"k\":";
    text += "1";
    // All closing braces come after the 1, one per level, so nestedObjects(2) gives {"k":{"k":1}}.
    text += std::string(levels, '}');
    return text;
}

// Arrays and objects are each tried at exactly kMaxJsonNesting and at one level more, so the limit
// counts every bracket or brace level. The mixed case adds array levels and object levels
// together.
TEST(OutsideJson, NestingUpToTheLimitIsReadAndDeeperIsRefused)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"scalar", "42", true},
        {"arrays at the limit", nestedArrays(kMaxJsonNesting), true},
        {"arrays one beyond", nestedArrays(kMaxJsonNesting + 1), false},
        {"objects at the limit", nestedObjects(kMaxJsonNesting), true},
        {"objects one beyond", nestedObjects(kMaxJsonNesting + 1), false},
        {"mixed one beyond", nestedArrays(kMaxJsonNesting / 2, nestedObjects(kMaxJsonNesting / 2 + 1)), false},
        {"deep member beside good ones", "{\"a\":1,\"deep\":" + nestedArrays(10000) + ",\"b\":2}", false},
        {"ten thousand arrays", nestedArrays(10000), false},
        {"a million arrays", nestedArrays(1000000), false},
        {"ten thousand objects", nestedObjects(10000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto document = parseOutsideJson(c.text);
        // ASSERT ends the test at the first case whose acceptance is wrong, so the dereference
        // below only runs on a document that exists.
        ASSERT_EQ(document.has_value(), c.accepted);
        if (c.accepted) {
            // Comparing dump() with the input works because every accepted text here is already
            // compact, with no spaces a dump would drop.
            EXPECT_EQ(document->dump(), c.text);  // read whole, nothing dropped
        }
    }
}

TEST(OutsideJson, WholeTextRule)
{
    // A single value with whitespace around it passes. Empty or blank text, an unclosed object,
    // trailing text, a second value, comments, a trailing comma and a string holding a byte that
    // is never valid UTF-8 are all refused.
    const std::vector<std::pair<std::string, bool>> cases = {
        {" \n{\"a\":[1,2]}\n\t", true},
        {"\"text\"", true},
        {"", false},
        {"   ", false},
        {"{\"a\":1", false},
        {"{\"a\":1} x", false},
        {"[]{}", false},
        {"// c\n[]", false},
        {"[1 /* c */]", false},
        {"[\"\xFF\"]", false},
        {"{\"a\":1,}", false},
    };
    for (const auto& [text, ok] : cases)
        EXPECT_EQ(parseOutsideJson(text).has_value(), ok) << text;
}

TEST(OutsideJson, FindMemberOnlyInObjects)
{
    const json object = json::parse(R"({"a":null,"b":{"c":2}})");
    // A member whose value is null still yields a pointer, so only nullptr means the member is
    // absent.
    ASSERT_NE(findMember(object, "a"), nullptr);
    EXPECT_TRUE(findMember(object, "a")->is_null());
    ASSERT_NE(findMember(object, "b"), nullptr);
    // The pointer must equal the address of the member inside the given document, so findMember
    // returns a pointer into it and not to a copy.
    EXPECT_EQ(findMember(*findMember(object, "b"), "c"), &object["b"]["c"]);
    // "c" exists only one level down, so only the given object's own members are searched. The
    // next line shows that lookup is case-sensitive.
    EXPECT_EQ(findMember(object, "c"), nullptr);
    EXPECT_EQ(findMember(object, "A"), nullptr);
    // An array, a string, null and a number give nullptr, even when an element of the array is an
    // object holding the key.
    for (const json& other : {json::parse(R"([{"a":1}])"), json("a"), json(), json(1)})
        EXPECT_EQ(findMember(other, "a"), nullptr) << other.dump();
}

// Each reader takes a good document holding a deep extra member: only the depth can refuse it.
TEST(OutsideJson, EveryReaderRefusesADeepDocumentItWouldOtherwiseAccept)
{
    // Member lists without braces. Each reader's document wraps them, so the rest of the reply is
    // complete.
    const std::string configuration =
        R"("ScanSide":"Duplex","ColorMode":"Color","ColorDropOut":"None","OutputType":"Images",)"
        R"("ColorAutoBrightnessMode":"None","ColorBalanceMode":"None","ForegroundBoldnessMode":"None",)"
        R"("BackgroundSmoothingMode":"None","BinarizationMode":"None")";
    const std::string status = R"("NumImagesScanned":1,"NumImagesStored":1,"PercentAvailable":9,"PaperDetected":"0",)"
                               R"("LastError":"","State":"Ready","ScannerState":"Idle","Mdl":"M")";
    struct Case
    {
        const char* reader;
        std::function<bool(const std::string&)> reads;
        // The cases differ in where the extra member sits: before, inside or after "Status", or in
        // place of a configuration value.
        std::function<std::string(const std::string&)> documentWith;  // a good document with extra
    };
    const std::vector<Case> cases = {
        {"session opened", [](const std::string& t) { return readSessionOpened(t).has_value(); },
         [](const std::string& extra) { return "{\"SessionId\":\"ab\",\"x\":" + extra + "}"; }},
        {"scanner status", [](const std::string& t) { return readScannerStatus(t).has_value(); },
         [&](const std::string& extra) { return "{\"Status\":{" + status + ",\"x\":" + extra + "}}"; }},
        {"session state", [](const std::string& t) { return readSessionState(t).has_value(); },
         [&](const std::string& extra) { return "{\"x\":" + extra + ",\"Status\":{" + status + "}}"; }},
        {"session status", [](const std::string& t) { return readSessionStatus(t).has_value(); },
         [&](const std::string& extra) { return "{\"Status\":{" + status + "},\"x\":" + extra + "}"; }},
        {"configuration", [](const std::string& t) { return parseConfigurationReply(t).has_value(); },
         [&](const std::string& extra) { return "{\"Configuration\":{" + configuration + ",\"DPI\":" + extra + "}}"; }},
        {"settings file",
         [](const std::string& t) {
             // Only the bool result is kept. The filled document is discarded.
             json document;
             return parseSettingsText(t, document);
         },
         [](const std::string& extra) { return "{\"profiles\":{\"profile1\":{\"Color\":" + extra + "}}}"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        // Three levels are accepted first. This shows the document is otherwise good, so the
        // refusal at ten thousand levels comes from depth alone.
        EXPECT_TRUE(c.reads(c.documentWith(nestedArrays(3))));
        EXPECT_FALSE(c.reads(c.documentWith(nestedArrays(10000))));
    }
}

}  // namespace
