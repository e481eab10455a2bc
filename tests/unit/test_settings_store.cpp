// The settings documents: typed readers, the token list, the compact dump and atomic saves.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/shared/default_profiles.h"
#include "tests/shared/file_io.h"
#include "app/whole_file.h"
#include "settings/settings_store.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Fixture that gives each test its own fresh folder under /tmp, made in SetUp and removed with
// everything in it in TearDown.
class TempFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array
        // and not a string literal; a null result stops the test before dir is used.
        char pattern[] = "/tmp/ostrel-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        // Owner rights come back first because a test may leave the folder read-only, and then
        // remove_all could not delete its entries; the error_code overloads keep teardown from
        // throwing.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    // Lists every name in the folder, hidden ones too, sorted so that tests can compare it with a
    // fixed vector whatever order the directory yields.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir;
};

// ---- typed member readers ----

struct MemberCase
{
    const char* value;         // JSON text of the member
    std::optional<int> asInt;  // nullopt: the int reader leaves the target alone
    // Same rule as asInt: nullopt means the text or bool reader refuses the value and leaves its
    // target as it was.
    std::optional<std::string> asText;
    std::optional<bool> asBool;
};

// Each row gives one member value and what each reader must yield. The int reader cuts fractions
// toward zero (1.9 gives 1, -1.9 gives -1), takes true and false as 1 and 0, and refuses values
// outside int range such as 2147483648 or 1e300. The text and bool readers take only their own
// JSON type.
TEST(MemberReaders, TakeOnlyFittingTypes)
{
    const std::vector<MemberCase> cases = {
        {"7", 7, std::nullopt, std::nullopt},
        {"-2", -2, std::nullopt, std::nullopt},
        {"1.9", 1, std::nullopt, std::nullopt},
        {"-1.9", -1, std::nullopt, std::nullopt},
        {"1e3", 1000, std::nullopt, std::nullopt},
        {"true", 1, std::nullopt, true},
        {"false", 0, std::nullopt, false},
        {"2147483647", 2147483647, std::nullopt, std::nullopt},
        {"2147483648", std::nullopt, std::nullopt, std::nullopt},
        {"-2147483649", std::nullopt, std::nullopt, std::nullopt},
        {"1e300", std::nullopt, std::nullopt, std::nullopt},
        {"\"5\"", std::nullopt, "5", std::nullopt},
        {"\"\"", std::nullopt, "", std::nullopt},
        {"\"Bild\xC3\xA4\"", std::nullopt, "Bild\xC3\xA4", std::nullopt},
        {"null", std::nullopt, std::nullopt, std::nullopt},
        {"[1]", std::nullopt, std::nullopt, std::nullopt},
        {"{\"a\":1}", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const MemberCase& c : cases) {
        SCOPED_TRACE(c.value);
        // Puts the value in as member "k" of an object, so all three readers see the same
        // document.
        const json document = json::parse(std::string("{\"k\":") + c.value + "}");
        // The sentinels -77 and "unchanged" show whether a refused read touched its target,
        // because the expected value falls back to them when the row holds nullopt.
        int number = -77;
        std::string text = "unchanged";
        bool flag = true;
        // The return value must match whether a value was expected, so success and the stored
        // value are checked apart.
        EXPECT_EQ(readIntMember(document, "k", number), c.asInt.has_value());
        EXPECT_EQ(number, c.asInt.value_or(-77));
        EXPECT_EQ(readTextMember(document, "k", text), c.asText.has_value());
        EXPECT_EQ(text, c.asText.value_or("unchanged"));
        // A flag that starts true shows both a false read and a refusal.
        EXPECT_EQ(readBoolMember(document, "k", flag), c.asBool.has_value());
        EXPECT_EQ(flag, c.asBool.value_or(true));
    }
}

// Covers a missing key in an object and roots that are not objects, including an array whose
// element does hold "k". Every reader must return false and leave its target untouched.
TEST(MemberReaders, AbsentKeyAndNonObjectDocumentReadNothing)
{
    for (const char* text : {"{}", "[{\"k\":1}]", "5", "\"k\"", "null"}) {
        SCOPED_TRACE(text);
        const json document = json::parse(text);
        int number = 4;
        std::string s = "x";
        bool flag = true;
        EXPECT_FALSE(readIntMember(document, "k", number));
        EXPECT_FALSE(readTextMember(document, "k", s));
        EXPECT_FALSE(readBoolMember(document, "k", flag));
        EXPECT_EQ(number, 4);
        EXPECT_EQ(s, "x");
        EXPECT_TRUE(flag);
    }
}

TEST(NoZero, NegativeBecomesZero)
{
    // INT_MIN is spelled -2147483647 - 1 because the literal 2147483648 does not fit int before
    // the minus applies. Negatives clamp to 0, and zero and positives pass through unchanged.
    const std::vector<std::pair<int, int>> cases = {{-2147483647 - 1, 0}, {-1, 0}, {0, 0}, {1, 1}, {400, 400}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(noZero(in), out) << in;
}

// ---- lastsetting.json ----

TEST(LastSettings, ReadConvertsAndSkipsWrongTypes)
{
    // Mixes fitting and wrong types: negative AutoStart and Language, which must clamp to zero, a
    // number for ScannerIP, null, an array, and a number where a bool is expected.
    const json document = json::parse(R"({"AutoStart":-2,"Language":-1,"Profile":-1,"MaxDocumentLength":1000,
        "ScannerIP":5,"FilenamePrefix":"Scan","OutputLocation":null,"FileFormat":["<FP>"],
        "SeqNumber":"007","MergeImage":1})");
    LastSettings values;
    // These fields get non-default values first, so a refused member shows up as the old value
    // staying.
    values.scannerIP = "10.0.0.9";
    values.outputLocation = "/old";
    values.fileFormat = "<SN>";
    values.mergeImage = true;
    readLastSettings(document, values);
    EXPECT_EQ(values.autoStart, 0);
    EXPECT_EQ(values.language, 0);
    EXPECT_EQ(values.profile, -1);  // the profile index is taken as stored
    EXPECT_EQ(values.maxDocumentLength, 1000);
    EXPECT_EQ(values.filenamePrefix, "Scan");
    // "007" is read as text, so its leading zeros survive.
    EXPECT_EQ(values.seqNumber, "007");
    // Wrong types keep what was there.
    EXPECT_EQ(values.scannerIP, "10.0.0.9");
    EXPECT_EQ(values.outputLocation, "/old");
    EXPECT_EQ(values.fileFormat, "<SN>");
    // MergeImage holds the number 1, not a JSON boolean, so the bool reader refuses it.
    EXPECT_TRUE(values.mergeImage);
}

TEST(LastSettings, AutoStartFractionAndBoolean)
{
    // 1.9 is cut to 1 and true reads as 1, the same as in the int reader table.
    for (const char* text : {R"({"AutoStart":1.9})", R"({"AutoStart":true})"}) {
        LastSettings values;
        readLastSettings(json::parse(text), values);
        EXPECT_EQ(values.autoStart, 1) << text;
    }
}

TEST(LastSettings, WriteKeepsUnknownMembersAndDumpsInByteOrder)
{
    // Starts from an unknown member, a nested object with its keys out of order and a stale
    // AutoStart. After the write, Extra and Zeta survive, AutoStart becomes 1, and the dump sorts
    // keys at every depth.
    json document = json::parse(R"({"Zeta":[1,{"b":2,"a":1}],"AutoStart":9,"Extra":"kept"})");
    LastSettings values;
    values.scannerIP = "192.0.2.7";
    values.autoStart = 1;
    values.maxDocumentLength = 300;
    values.filenamePrefix = "Bild\xC3\xA4";  // non-ASCII stays as UTF-8 bytes
    values.outputLocation = "/home/u/\xE6\x8E\x83\xE6\x8F\x8F";
    values.fileFormat = "<FP>_<SN>";
    values.language = 2;
    values.profile = 4;
    values.seqNumber = "001";
    values.mergeImage = true;
    writeLastSettings(document, values);
    // Keys sort by bytes: "FileFormat" comes before "FilenamePrefix" because at the fifth byte 'F'
    // (0x46) is below 'n' (0x6E). There are no spaces after colons or commas.
    EXPECT_EQ(compactDump(document),
              "{\"AutoStart\":1,\"Extra\":\"kept\",\"FileFormat\":\"<FP>_<SN>\",\"FilenamePrefix\":\"Bild\xC3\xA4\","
              "\"Language\":2,\"MaxDocumentLength\":300,\"MergeImage\":true,"
              "\"OutputLocation\":\"/home/u/\xE6\x8E\x83\xE6\x8F\x8F\",\"Profile\":4,\"ScannerIP\":\"192.0.2.7\","
              "\"SeqNumber\":\"001\",\"Zeta\":[1,{\"a\":1,\"b\":2}]}");
}

// Any root that is not an object is replaced by an object holding exactly the ten LastSettings
// members, from AutoStart to MergeImage.
TEST(LastSettings, WriteReplacesANonObjectDocument)
{
    for (const char* text : {"null", "[1,2]", "\"text\"", "3"}) {
        json document = json::parse(text);
        writeLastSettings(document, LastSettings {});
        ASSERT_TRUE(document.is_object()) << text;
        EXPECT_EQ(document.size(), 10u) << text;
    }
}

TEST(CompactDump, InvalidUtf8IsReplacedNotThrown)
{
    // The literal is split after \xFF because 'b' is a hex digit and would otherwise be swallowed
    // into the escape; the same split appears in the expected text.
    const json document = {{"FilenamePrefix",
                            std::string("a\xFF"
                                        "b")}};
    std::string dump;
    ASSERT_NO_THROW(dump = compactDump(document));
    // The invalid byte 0xFF comes out as a three-byte replacement sequence, and the bytes around
    // it are kept.
    EXPECT_EQ(dump,
              "{\"FilenamePrefix\":\"a\xEF\xBF\xBD"
              "b\"}");
}

// ---- JSONprofiles.json ----

TEST(Profiles, ReadChoicesThroughNoZeroOrAsStored)
{
    // A profile that mixes choice indexes, SL-prefixed slider values, and members of the wrong
    // type.
    const json document = json::parse(R"({"profiles":{"profile3":{"ColorDropOut":6,"SLColorDropOut":-3,
        "Color":-1,"SLBalRed":-20,"DPI":"1","ScanningSide":null,"OutputFormat":1.5,"SkillBlankPage":true}}})");
    ProfileValues startUp;
    startUp.dpi = 1;
    startUp.scanningSide = 1;
    // Under throughNoZero, negative choice indexes such as Color clamp to 0, while slider values
    // keep their sign.
    ASSERT_TRUE(readProfile(document, "profile3", startUp, ChoiceIndexRule::throughNoZero));
    EXPECT_EQ(startUp.colorDropOut, 6);
    EXPECT_EQ(startUp.slColorDropOut, -3);  // sliders are never cut to zero
    EXPECT_EQ(startUp.color, 0);
    EXPECT_EQ(startUp.slBalRed, -20);
    EXPECT_EQ(startUp.dpi, 1);           // a string is no integer
    EXPECT_EQ(startUp.scanningSide, 1);  // nor is null
    // OutputFormat 1.5 is cut to 1, and the document key SkillBlankPage fills skipBlankPage, with
    // true read as 1.
    EXPECT_EQ(startUp.outputFormat, 1);
    EXPECT_EQ(startUp.skipBlankPage, 1);

    ProfileValues atSwitch;
    // asStored keeps Color at -1 instead of clamping it.
    ASSERT_TRUE(readProfile(document, "profile3", atSwitch, ChoiceIndexRule::asStored));
    EXPECT_EQ(atSwitch.color, -1);
}

TEST(Profiles, AbsentOrNonObjectProfileReadsNothing)
{
    // readProfile must return false and leave the values alone when the root, "profiles" or the
    // named profile is missing or not an object. Having profile2 does not stand in for profile1.
    const std::vector<std::string> documents = {"null",
                                                "[1]",
                                                R"({})",
                                                R"({"profiles":[{"Color":1}]})",
                                                R"({"profiles":{"profile2":{"Color":1}}})",
                                                R"({"profiles":{"profile1":[1]}})",
                                                R"({"profiles":{"profile1":7}})"};
    for (const std::string& text : documents) {
        ProfileValues values;
        values.color = 2;
        EXPECT_FALSE(readProfile(json::parse(text), "profile1", values, ChoiceIndexRule::asStored)) << text;
        EXPECT_EQ(values.color, 2) << text;
    }
}

TEST(Profiles, WriteReplacesNonObjectsAndKeepsOtherMembers)
{
    json document = json::parse(R"({"note":"mine","profiles":{"profile1":[0],"profile2":{"Color":2,"Own":true}}})");
    ProfileValues values;
    values.slBalRed = -20;
    // profile1 is an array and gets replaced by an object. profile2 keeps its unknown member Own
    // while every known member is overwritten, so Color drops to the default 0 and the 20 members
    // are nineteen written ones plus Own.
    writeProfile(document, "profile1", values);
    writeProfile(document, "profile2", values);
    EXPECT_EQ(document["note"], "mine");
    EXPECT_EQ(document["profiles"]["profile1"]["SLBalRed"], -20);
    EXPECT_EQ(document["profiles"]["profile2"]["Own"], true);
    EXPECT_EQ(document["profiles"]["profile2"]["Color"], 0);
    EXPECT_EQ(document["profiles"]["profile2"].size(), 20u);

    // A "profiles" member that is a string is replaced by an object so the new profile can be
    // inserted.
    json notObject = json::parse(R"({"profiles":"none"})");
    writeProfile(notObject, "profile5", values);
    EXPECT_TRUE(notObject["profiles"]["profile5"].is_object());
}

TEST(Profiles, KeysForIndexes)
{
    // Indexes 0 to 7 map to profile1 to profile8; anything outside that range gives an empty
    // string.
    EXPECT_EQ(profileKeyForIndex(0), "profile1");
    EXPECT_EQ(profileKeyForIndex(7), "profile8");
    EXPECT_EQ(profileKeyForIndex(8), "");
    EXPECT_EQ(profileKeyForIndex(-1), "");
}

TEST(Profiles, DefaultDocumentIsEightAlikeProfilesByteExact)
{
    ProfileValues initial;
    initial.color = 3;
    initial.scanningSide = 1;
    // The document built from one initial ProfileValues must match the shared default file byte
    // for byte.
    EXPECT_EQ(compactDump(defaultProfilesDocument(initial)), defaultProfilesFile());
}

// ---- the token list ----

TEST(FileFormat, SplitsIntoTokens)
{
    using Tokens = std::vector<std::string>;
    // Elements break at each underscore, which becomes an element of its own, and between a '>'
    // and a following '<'. An underscore at the very end of the string is dropped, so "<FP>___"
    // yields two "_" elements and "_" alone yields none.
    const std::vector<std::pair<std::string, Tokens>> cases = {
        {"<FP>_<SN>", {"<FP>", "_", "<SN>"}},
        {"<FP><YYYY><MM>", {"<FP>", "<YYYY>", "<MM>"}},
        {"<FP>_<SN>_", {"<FP>", "_", "<SN>"}},
        {"_<FP>", {"_", "<FP>"}},
        {"<FP>__<SN>", {"<FP>", "_", "_", "<SN>"}},
        {"__", {"_"}},
        {"_", {}},
        {"", {}},
        {"<FP>", {"<FP>"}},
        {"<HN><UN>_<DD>", {"<HN>", "<UN>", "_", "<DD>"}},
        {"<FP>___", {"<FP>", "_", "_"}},
        {"abc_<SN>x", {"abc", "_", "<SN>x"}},  // any text between separators is an element
        {"a><b", {"a>", "<b"}},
    };
    for (const auto& [format, tokens] : cases)
        EXPECT_EQ(splitFileFormat(format), tokens) << '"' << format << '"';
}

// ---- reading a file ----

TEST(ParseSettingsText, WholeStreamRule)
{
    // The whole text must be one JSON value with only whitespace around it, and any value type
    // passes. Empty text, a cut-off value, trailing text, a second value, comments and invalid
    // UTF-8 inside a string all fail.
    const std::vector<std::pair<std::string, bool>> cases = {
        {" \n{\"a\":1}\n\t", true},
        {"[]", true},
        {"3", true},
        {"", false},
        {"   ", false},
        {"{\"a\":1", false},
        {"{\"a\":1} x", false},
        {"{\"a\":1}{}", false},
        {"// note\n{\"a\":1}", false},
        {"{\"a\":1 /* c */}", false},
        {"{\"a\":\"\xFF\"}", false},
    };
    for (const auto& [text, ok] : cases) {
        // The document starts as a string so that a failed parse can be seen to reset it to null.
        json document = "before";
        EXPECT_EQ(parseSettingsText(text, document), ok) << text;
        if (!ok) {
            EXPECT_TRUE(document.is_null()) << text;
        }
    }
}

TEST_F(TempFolder, ReadSettingsFileStates)
{
    // A path that does not exist and a path that is a directory both count as missing, while an
    // empty file counts as unparsable.
    EXPECT_EQ(readSettingsFile((dir / "none.json").string()).state, SettingsFileState::missing);
    EXPECT_EQ(readSettingsFile(dir.string()).state, SettingsFileState::missing);
    writeFile(dir / "cut.json", "{\"AutoStart\":1,");
    EXPECT_EQ(readSettingsFile((dir / "cut.json").string()).state, SettingsFileState::unparsable);
    writeFile(dir / "empty.json", "");
    EXPECT_EQ(readSettingsFile((dir / "empty.json").string()).state, SettingsFileState::unparsable);
    writeFile(dir / "good.json", "{\"AutoStart\":1}\n");
    const SettingsFile good = readSettingsFile((dir / "good.json").string());
    EXPECT_EQ(good.state, SettingsFileState::parsed);
    EXPECT_EQ(good.document, json({{"AutoStart", 1}}));
}

// ---- atomic saves ----

TEST_F(TempFolder, SaveReplacesTheFileWholeAndLeavesNoTemporaryFile)
{
    const fs::path target = dir / "lastsetting.json";
    // The old file is longer than the new text, so leftover tail bytes would show if the file were
    // overwritten in place instead of replaced.
    writeFile(target, "{\"old\":true, \"padding\": \"a longer old file than the new one\"}");
    // A non-default mode that the saved file must keep.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Keys are given b before a; the file must hold the sorted compact dump.
    const SaveResult result = saveDocument(target.string(), json({{"b", 1}, {"a", "\xC3\xA4"}}));
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(readFile(target), "{\"a\":\"\xC3\xA4\",\"b\":1}");
    // Only the target remains, so no temporary file from the replace is left behind.
    EXPECT_EQ(names(), std::vector<std::string> {"lastsetting.json"});
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(TempFolder, SaveIntoAFolderThatCannotExistFails)
{
    // A regular file named JSON blocks the first target's parent folder, and the second target's
    // parent does not exist. Both errors must start with "cannot write <path>: ".
    writeFile(dir / "JSON", "a file where the folder should be");
    for (const fs::path& target : {dir / "JSON" / "lastsetting.json", dir / "absent" / "lastsetting.json"}) {
        const SaveResult result = saveDocument(target.string(), json::object());
        EXPECT_FALSE(result.ok) << target;
        EXPECT_EQ(result.error.rfind("cannot write " + target.string() + ": ", 0), 0u) << result.error;
    }
    EXPECT_EQ(readFile(dir / "JSON"), "a file where the folder should be");
    EXPECT_EQ(names(), std::vector<std::string> {"JSON"});
}

TEST_F(TempFolder, SaveIntoAReadOnlyFolderKeepsTheOldFile)
{
    // Root ignores permission bits, so a read-only folder would not make the save fail.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root; the write-failure test covers this path";
    const fs::path target = dir / "JSONprofiles.json";
    writeFile(target, "{\"old\":1}");
    // Read and execute only: the old file stays readable, but no new entry can be made in the
    // folder.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    const SaveResult result = saveDocument(target.string(), json::object());
    // Rights come back right after the call so that nothing after it runs against a read-only
    // folder.
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(readFile(target), "{\"old\":1}");
    EXPECT_EQ(names(), std::vector<std::string> {"JSONprofiles.json"});
}

// A write that fails half-way (here: the file-size limit) leaves the old file and no temporary file.
TEST_F(TempFolder, SaveThatFailsWhileWritingKeepsTheOldFile)
{
    const fs::path target = dir / "lastsetting.json";
    writeFile(target, "{\"old\":1}");
    // A 4096-byte member, far beyond the 100-byte limit set below.
    const json big = {{"FilenamePrefix", std::string(4096, 'x')}};

    struct rlimit saved
    {
    };
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes an over-limit write fail with an error instead of killing the
    // process, so saveDocument gets to report the failure.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised back to the saved value without
    // privilege.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const SaveResult result = saveDocument(target.string(), big);
    // Limit and handler are restored before the checks, so readFile and later tests write
    // normally.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("cannot write"), std::string::npos) << result.error;
    EXPECT_EQ(readFile(target), "{\"old\":1}");
    EXPECT_EQ(names(), std::vector<std::string> {"lastsetting.json"});
}

TEST_F(TempFolder, SaveKeepingExistingFilesNeverReplacesOne)
{
    const fs::path target = dir / "scannerlog.log";
    // The length 5 is given because the literal holds a NUL that would otherwise end it; true asks
    // to keep any existing file.
    const SaveResult made = saveBytes(target.string(), std::string("a\r\n\0b", 5), true);
    EXPECT_TRUE(made.ok) << made.error;
    EXPECT_EQ(readFile(target), std::string("a\r\n\0b", 5));

    const SaveResult again = saveBytes(target.string(), "other", true);
    EXPECT_FALSE(again.ok);
    // The exact error text is "cannot create <path>: File exists", and the first bytes stay as
    // they were.
    EXPECT_EQ(again.error, "cannot create " + target.string() + ": File exists");
    EXPECT_EQ(readFile(target), std::string("a\r\n\0b", 5));
    EXPECT_EQ(names(), std::vector<std::string> {"scannerlog.log"});

    // Without the flag, the same call replaces the file.
    EXPECT_TRUE(saveBytes(target.string(), "other").ok);
    EXPECT_EQ(readFile(target), "other");
}

TEST_F(TempFolder, UnparsableProfilesFileIsKeptAsBad)
{
    const fs::path target = dir / "JSONprofiles.json";
    const json defaults = json::parse(R"({"profiles":{"profile1":{"Color":3}}})");

    // With true, the cut-off old text is kept beside the target as JSONprofiles.json.bad and the
    // defaults are written as a compact dump.
    writeFile(target, "{\"profiles\":{\"profile1\":{\"Color\":2},");  // cut off
    ASSERT_TRUE(saveDefaultProfiles(target.string(), defaults, true).ok);
    EXPECT_EQ(readFile(dir / "JSONprofiles.json.bad"), "{\"profiles\":{\"profile1\":{\"Color\":2},");
    EXPECT_EQ(readFile(target), "{\"profiles\":{\"profile1\":{\"Color\":3}}}");

    // A missing file leaves no .bad behind (an earlier one stays as it was).
    fs::remove(target);
    ASSERT_TRUE(saveDefaultProfiles(target.string(), defaults, false).ok);
    EXPECT_EQ(readFile(target), "{\"profiles\":{\"profile1\":{\"Color\":3}}}");
    EXPECT_EQ(readFile(dir / "JSONprofiles.json.bad"), "{\"profiles\":{\"profile1\":{\"Color\":2},");
}

TEST_F(TempFolder, UnparsableFileIsNotReplacedWhenNoCopyCanBeKept)
{
    const fs::path target = dir / "JSONprofiles.json";
    writeFile(target, "not json");
    // A directory at the .bad path makes the copy fail; the target must then stay untouched and
    // the error must name the .bad path.
    fs::create_directory(dir / "JSONprofiles.json.bad");  // the copy cannot go there
    const SaveResult result = saveDefaultProfiles(target.string(), json::object(), true);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("JSONprofiles.json.bad"), std::string::npos) << result.error;
    EXPECT_EQ(readFile(target), "not json");
}

// ---- leftovers of cut-off saves ----

// A save killed half-way (here by the file-size signal) leaves its hidden file, noted in the record
// folder; the next start removes exactly that file, and no file of the operator's that has such a name.
TEST_F(TempFolder, TheHiddenFileOfASaveKilledHalfWayIsRemovedAsNotedAndNothingElse)
{
    const fs::path target = dir / "lastsetting.json";
    writeFile(target, "{\"old\":1}");
    // A second temporary folder for the record, outside dir so it never shows in names(); the
    // fixture does not remove it, so the test does at the end.
    char pattern[] = "/tmp/ostrel-record-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path record = pattern;
    // The save runs in a child process so that the default SIGXFSZ action can kill it mid-write
    // without taking the test process down.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No core file from the killed child.
        const struct rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // Both soft and hard limits are 100 bytes here, since the child never needs to raise them
        // again.
        const struct rlimit small = {100, 100};
        setrlimit(RLIMIT_FSIZE, &small);
        std::signal(SIGXFSZ, SIG_DFL);
        // The last argument is the record folder in which the save notes its hidden file.
        saveDocument(target.string(), json {{"FilenamePrefix", std::string(4096, 'x')}}, record.string());
        // Reached only if the save was not killed, which the next assertion then reports; _exit
        // skips gtest and atexit work in the child.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must have died from SIGXFSZ, which shows the save was cut off mid-write.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    std::vector<std::string> left = names();
    ASSERT_EQ(left.size(), 2u);
    // The leftover hidden name begins ".lastsetting.json.ostrelscan-" and sorts first because '.'
    // is below 'l'.
    EXPECT_EQ(left[0].rfind(".lastsetting.json.ostrelscan-", 0), 0u) << left[0];
    EXPECT_EQ(left[1], "lastsetting.json");

    // The operator's own files with names like a save's, old.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const char* name :
         {".lastsetting.json.aZ09xY", ".JSONprofiles.json.Q1w2E3", ".lastsetting.json.ostrelscan-Ab12Cd"}) {
        writeFile(dir / name, "x");
        fs::last_write_time(dir / name, old);
    }
    // Expected to return an empty result, and to leave the three decoys and the target in place.
    EXPECT_TRUE(whole_file::removeRecorded(record.string()).empty());
    EXPECT_EQ(names(),
              (std::vector<std::string> {".JSONprofiles.json.Q1w2E3", ".lastsetting.json.aZ09xY",
                                         ".lastsetting.json.ostrelscan-Ab12Cd", "lastsetting.json"}));
    EXPECT_EQ(readFile(target), "{\"old\":1}");
    std::error_code ec;
    // The record folder must be emptied too.
    EXPECT_TRUE(fs::is_empty(record, ec));
    fs::remove_all(record, ec);
}

}  // namespace
