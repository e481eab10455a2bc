/*
 * Checks the configuration document in both directions: fullConfiguration and shortConfiguration
 * build the JSON sent to the scanner from a ConfigControlState, configurationBody turns it into
 * text, and parseConfigurationReply followed by configurationRows turns a scanner's reply into 21
 * labelled grid rows. Every sending case starts from one baseline state and changes a few fields,
 * so each expected body isolates the keys that one choice adds or drops. The reading tests share a
 * fixture that applies English and clears g_scanneroutputformat before and after each test,
 * because reading a reply leaves the output type in that global.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/globals.h"
#include "lang/lang_tables.h"
#include "scanner/config_document.h"

using nlohmann::json;

namespace {

// Every choice on an item and every slider at a distinct value, so a key taken from the wrong control
// shows in the body.
ConfigControlState everyChoiceOnFirstItem()
{
    // Each choice index is 0 except binarizationMode, which is 1 because index 1 of its list is
    // "None"; the baseline so yields the fourteen-key body of the first case.
    ConfigControlState s;
    s.autoStart = 0;
    s.profile.dpi = 0;
    s.profile.scanningSide = 0;
    s.profile.color = 0;
    s.profile.colorDropOut = 0;
    // ColorDropOutAggressiveness is sent whatever the drop-out choice, so this 3 shows in every
    // full body built from the baseline, "None" included.
    s.profile.slColorDropOut = 3;
    s.profile.outputFormat = 0;
    s.profile.colorAutoBrightness = 0;
    s.profile.colorBalanceMode = 0;
    // Sent as ColorBalanceAggressiveness only when colorBalanceMode is 2 (AutomaticAdvanced).
    s.profile.slBalAgress = 1;
    // These three go out as ColorBalanceRed, Green and Blue only when colorBalanceMode is 3
    // (Manual), which sends no aggressiveness.
    s.profile.slBalRed = 11;
    s.profile.slBalGreen = 12;
    s.profile.slBalBlue = 13;
    s.profile.foregroundBoldness = 0;
    // Sent as ForegroundBoldnessAggressiveness only when foregroundBoldness is 2
    // (AutomaticAdvanced); the 5 below follows backgroundSmoothing the same way.
    s.profile.slForegroundBoldness = 4;
    s.profile.backgroundSmoothing = 0;
    s.profile.slBackgroundSmoothing = 5;
    s.profile.binarizationMode = 1;
    // Sent as BinarizationContrast only when binarizationMode is 0 (iThresholding).
    s.profile.binarizationContrast = 6;
    // MaxDocumentLength travels in every full body, whatever the choices.
    s.maxDocLength = 250;
    // Sent as SkipBlankPages, the raw index as a number rather than a word.
    s.profile.skipBlankPage = 0;
    return s;
}

// One row of the byte-exact table: a label printed on failure, a change applied to a fresh
// baseline, and the exact text configurationBody must return. The expected keys are in
// alphabetical order, the order nlohmann::json keeps object keys in by default.
struct BodyCase
{
    const char* name;
    // A plain function pointer, so each change must be a lambda that captures nothing.
    void (*change)(ConfigControlState&);
    const char* body;
};

const BodyCase kBodyCases[] = {
    {"fewest keys: no aggressiveness, no colours, no contrast", [](ConfigControlState&) {},
     R"({"Configuration":{"AutoStart":0,"BackgroundSmoothingMode":"None","BinarizationMode":"None",)"
     R"("ColorAutoBrightnessMode":"None","ColorBalanceMode":"None","ColorDropOut":"None",)"
     R"("ColorDropOutAggressiveness":3,"ColorMode":"Color","DPI":300,"ForegroundBoldnessMode":"None",)"
     R"("MaxDocumentLength":250,"OutputType":"Images","ScanSide":"Duplex","SkipBlankPages":0}})"},
    {"balance advanced alone carries its aggressiveness", [](ConfigControlState& s) { s.profile.colorBalanceMode = 2; },
     R"({"Configuration":{"AutoStart":0,"BackgroundSmoothingMode":"None","BinarizationMode":"None",)"
     R"("ColorAutoBrightnessMode":"None","ColorBalanceAggressiveness":1,"ColorBalanceMode":"AutomaticAdvanced",)"
     R"("ColorDropOut":"None","ColorDropOutAggressiveness":3,"ColorMode":"Color","DPI":300,)"
     R"("ForegroundBoldnessMode":"None","MaxDocumentLength":250,"OutputType":"Images","ScanSide":"Duplex",)"
     R"("SkipBlankPages":0}})"},
    {"manual sends the three colours and no aggressiveness",
     [](ConfigControlState& s) { s.profile.colorBalanceMode = 3; },
     R"({"Configuration":{"AutoStart":0,"BackgroundSmoothingMode":"None","BinarizationMode":"None",)"
     R"("ColorAutoBrightnessMode":"None","ColorBalanceBlue":13,"ColorBalanceGreen":12,"ColorBalanceMode":"Manual",)"
     R"("ColorBalanceRed":11,"ColorDropOut":"None","ColorDropOutAggressiveness":3,"ColorMode":"Color",)"
     R"("DPI":300,"ForegroundBoldnessMode":"None","MaxDocumentLength":250,"OutputType":"Images",)"
     R"("ScanSide":"Duplex","SkipBlankPages":0}})"},
    {"most keys: every dependent value, second items elsewhere",
     [](ConfigControlState& s) {
         // Most choices move to their second item; colour 3 is Color_BW, drop-out 7 is Multiple
         // and balance 3 is Manual, the last item of each. binarizationMode moves to 0,
         // iThresholding. The body has 20 keys: the 14 of the baseline plus three colours, two
         // aggressiveness values and the contrast.
         s.autoStart = 1;
         s.profile.dpi = 1;
         s.profile.scanningSide = 1;
         s.profile.color = 3;
         s.profile.colorDropOut = 7;
         s.profile.outputFormat = 1;
         s.profile.colorAutoBrightness = 1;
         s.profile.colorBalanceMode = 3;
         s.profile.foregroundBoldness = 2;
         s.profile.backgroundSmoothing = 2;
         s.profile.binarizationMode = 0;
         s.profile.skipBlankPage = 1;
     },
     R"({"Configuration":{"AutoStart":1,"BackgroundSmoothingAggressiveness":5,)"
     R"("BackgroundSmoothingMode":"AutomaticAdvanced","BinarizationContrast":6,"BinarizationMode":"iThresholding",)"
     R"("ColorAutoBrightnessMode":"Automatic","ColorBalanceBlue":13,"ColorBalanceGreen":12,)"
     R"("ColorBalanceMode":"Manual","ColorBalanceRed":11,"ColorDropOut":"Multiple","ColorDropOutAggressiveness":3,)"
     R"("ColorMode":"Color_BW","DPI":200,"ForegroundBoldnessAggressiveness":4,)"
     R"("ForegroundBoldnessMode":"AutomaticAdvanced","MaxDocumentLength":250,)"
     R"("OutputType":"SinglePageColorPDFPlus2TIFs","ScanSide":"Simplex","SkipBlankPages":1}})"},
    {"negative slider values in plain decimal",
     [](ConfigControlState& s) {
         // Drop-out 5 is OrangeAndRed; its slider of -10 travels with it, so
         // ColorDropOutAggressiveness must print a negative value as a plain decimal integer.
         s.profile.colorDropOut = 5;
         s.profile.slColorDropOut = -10;
         s.profile.foregroundBoldness = 2;
         s.profile.slForegroundBoldness = -10;
         // backgroundSmoothing 1 is Automatic, which sends no aggressiveness, so the -7 set on the
         // next line must not appear in the body.
         s.profile.backgroundSmoothing = 1;
         s.profile.slBackgroundSmoothing = -7;
         s.profile.binarizationMode = 0;
         s.profile.binarizationContrast = -50;
         s.profile.color = 2;
     },
     R"({"Configuration":{"AutoStart":0,"BackgroundSmoothingMode":"Automatic","BinarizationContrast":-50,)"
     R"("BinarizationMode":"iThresholding","ColorAutoBrightnessMode":"None","ColorBalanceMode":"None",)"
     R"("ColorDropOut":"OrangeAndRed","ColorDropOutAggressiveness":-10,"ColorMode":"BW","DPI":300,)"
     R"("ForegroundBoldnessAggressiveness":-10,"ForegroundBoldnessMode":"AutomaticAdvanced",)"
     R"("MaxDocumentLength":250,"OutputType":"Images","ScanSide":"Duplex","SkipBlankPages":0}})"},
    {"choices showing nothing contribute none of their keys",
     [](ConfigControlState& s) {
         // Starts over from a value-initialised state rather than the baseline, so the result
         // depends only on the defaults and the values set here; the expected body has no
         // AutoStart key.
         s = ConfigControlState {};
         // Walks every profile option whose control is a choice and sets the member it names
         // through a pointer-to-member, so a choice added to profileOptions() is covered here
         // without editing this case.
         for (const ProfileOption& option : profileOptions())
             if (option.control == OptionControl::choice)
                 s.profile.*option.value = -1;
         // Nonzero sliders: if a choice at -1 still let a dependent key through, its value would
         // show in the body.
         s.profile.slColorDropOut = -2;
         s.profile.slBalAgress = 2;
         s.profile.slBalRed = 1;
         s.profile.slForegroundBoldness = 1;
         s.profile.slBackgroundSmoothing = 1;
         s.profile.binarizationContrast = 1;
         s.maxDocLength = 25;
     },
     // The three keys that travel always; the blank-page choice sends its raw index even when it is -1.
     R"({"Configuration":{"ColorDropOutAggressiveness":-2,"MaxDocumentLength":25,"SkipBlankPages":-1}})"},
    {"indexes beyond a list count as no selection",
     [](ConfigControlState& s) {
         // Each index equals the length of its list (two DPI items, four colour modes, eight
         // drop-out choices, three boldness modes), the first index past the end; skipBlankPage
         // keeps the baseline 0, so SkipBlankPages still travels with 0.
         s.autoStart = 2;
         s.profile.dpi = 2;
         s.profile.scanningSide = 2;
         s.profile.color = 4;
         s.profile.colorDropOut = 8;
         s.profile.outputFormat = 2;
         s.profile.colorAutoBrightness = 2;
         s.profile.colorBalanceMode = 4;
         s.profile.foregroundBoldness = 3;
         s.profile.backgroundSmoothing = 3;
         s.profile.binarizationMode = 2;
     },
     R"({"Configuration":{"ColorDropOutAggressiveness":3,"MaxDocumentLength":250,"SkipBlankPages":0}})"},
};

}  // namespace

TEST(ConfigDocument, FullBodyIsByteExactForEachControlState)
{
    // Each case gets a fresh baseline so no change carries into the next, and the comparison is on
    // text, so key order, spacing and number formatting all count.
    for (const BodyCase& c : kBodyCases) {
        ConfigControlState s = everyChoiceOnFirstItem();
        c.change(s);
        EXPECT_EQ(configurationBody(fullConfiguration(s)), c.body) << c.name;
    }
}

TEST(ConfigDocument, WordsFollowEveryItemOfEachList)
{
    // One choice list: the member it sets, the key it fills and the value expected at each index;
    // DPI and SkipBlankPages expect JSON numbers, the others strings.
    struct Item
    {
        int ProfileValues::*choice;
        const char* key;
        std::vector<json> values;
    };
    const std::vector<Item> items = {
        {&ProfileValues::dpi, "DPI", {300, 200}},
        {&ProfileValues::scanningSide, "ScanSide", {"Duplex", "Simplex"}},
        {&ProfileValues::color, "ColorMode", {"Color", "Gray", "BW", "Color_BW"}},
        {&ProfileValues::colorDropOut,
         "ColorDropOut",
         {"None", "Red", "Green", "Blue", "Orange", "OrangeAndRed", "Predominant", "Multiple"}},
        {&ProfileValues::outputFormat, "OutputType", {"Images", "SinglePageColorPDFPlus2TIFs"}},
        {&ProfileValues::colorAutoBrightness, "ColorAutoBrightnessMode", {"None", "Automatic"}},
        {&ProfileValues::colorBalanceMode, "ColorBalanceMode", {"None", "Automatic", "AutomaticAdvanced", "Manual"}},
        {&ProfileValues::foregroundBoldness, "ForegroundBoldnessMode", {"None", "Automatic", "AutomaticAdvanced"}},
        {&ProfileValues::backgroundSmoothing, "BackgroundSmoothingMode", {"None", "Automatic", "AutomaticAdvanced"}},
        {&ProfileValues::binarizationMode, "BinarizationMode", {"iThresholding", "None"}},
        {&ProfileValues::skipBlankPage, "SkipBlankPages", {0, 1}},
    };
    for (const Item& item : items)
        for (size_t i = 0; i < item.values.size(); ++i) {
            ConfigControlState s = everyChoiceOnFirstItem();
            // Only this choice leaves the baseline, so a list read from the wrong member shows as
            // a wrong value.
            s.profile.*item.choice = static_cast<int>(i);
            // json equality tells a number from a string, so 300 and "300" differ here.
            EXPECT_EQ(fullConfiguration(s)["Configuration"][item.key], item.values[i]) << item.key << " item " << i;
        }
    // autoStart lives on ConfigControlState rather than ProfileValues, so the member-pointer table
    // above cannot reach it.
    for (int autoStart : {0, 1}) {
        ConfigControlState s = everyChoiceOnFirstItem();
        s.autoStart = autoStart;
        EXPECT_EQ(fullConfiguration(s)["Configuration"]["AutoStart"], autoStart);
    }
}

TEST(ConfigDocument, EachAggressivenessFollowsOnlyItsOwnChoice)
{
    // The seven keys that appear only under particular choices; each case lists those that must be
    // present, and all the others must be absent.
    const char* const dependent[] = {"ColorBalanceAggressiveness",
                                     "ColorBalanceRed",
                                     "ColorBalanceGreen",
                                     "ColorBalanceBlue",
                                     "ForegroundBoldnessAggressiveness",
                                     "BackgroundSmoothingAggressiveness",
                                     "BinarizationContrast"};
    struct Case
    {
        int balance, boldness, smoothing, binarization;
        std::vector<std::string> present;
    };
    // Each row turns on one group; binarization 1 is None, so BinarizationContrast appears only in
    // the fourth row. The fifth row sets boldness and smoothing to 1, Automatic, to show that
    // plain Automatic sends no aggressiveness, and the last row shows the same for balance.
    const Case cases[] = {
        {2, 0, 0, 1, {"ColorBalanceAggressiveness"}},
        {0, 2, 0, 1, {"ForegroundBoldnessAggressiveness"}},
        {0, 0, 2, 1, {"BackgroundSmoothingAggressiveness"}},
        {1, 1, 1, 0, {"BinarizationContrast"}},
        {3, 1, 1, 1, {"ColorBalanceRed", "ColorBalanceGreen", "ColorBalanceBlue"}},
        {1, 0, 0, 1, {}},
    };
    for (const Case& c : cases) {
        ConfigControlState s = everyChoiceOnFirstItem();
        s.profile.colorBalanceMode = c.balance;
        s.profile.foregroundBoldness = c.boldness;
        s.profile.backgroundSmoothing = c.smoothing;
        s.profile.binarizationMode = c.binarization;
        const json conf = fullConfiguration(s)["Configuration"];
        for (const char* key : dependent) {
            // std::find compares each std::string in present with the C string key; a key not
            // listed must be missing from the document.
            const bool expected = std::find(c.present.begin(), c.present.end(), key) != c.present.end();
            EXPECT_EQ(conf.contains(key), expected)
                << key << " with balance " << c.balance << ", boldness " << c.boldness << ", smoothing " << c.smoothing
                << ", binarization " << c.binarization;
        }
    }
}

TEST(ConfigDocument, KeyCountRunsFromFourteenToTwenty)
{
    ConfigControlState fewest = everyChoiceOnFirstItem();
    // 14 = the eleven choice keys plus AutoStart, MaxDocumentLength and
    // ColorDropOutAggressiveness.
    EXPECT_EQ(fullConfiguration(fewest)["Configuration"].size(), 14u);

    ConfigControlState most = everyChoiceOnFirstItem();
    most.profile.colorBalanceMode = 3;
    most.profile.foregroundBoldness = 2;
    most.profile.backgroundSmoothing = 2;
    most.profile.binarizationMode = 0;
    const json conf = fullConfiguration(most)["Configuration"];
    // 20 = 14 plus the three colours, two aggressiveness values and BinarizationContrast;
    // ColorBalanceAggressiveness cannot join them because it needs balance 2 while the colours
    // need 3.
    EXPECT_EQ(conf.size(), 20u);
    EXPECT_FALSE(conf.contains("ColorBalanceAggressiveness"));

    // The drop-out strength travels with "None" too.
    EXPECT_EQ(fullConfiguration(fewest)["Configuration"]["ColorDropOutAggressiveness"], 3);
}

TEST(ConfigDocument, ShortBodyHoldsTwoKeys)
{
    // The short document holds only AutoStart and MaxDocumentLength. Out-of-range autoStart values
    // such as -1 and 2 are written as 0 here, unlike the full document, which leaves AutoStart
    // out; the length, even -3, passes through unchanged.
    EXPECT_EQ(configurationBody(shortConfiguration(1, 25)),
              R"({"Configuration":{"AutoStart":1,"MaxDocumentLength":25}})");
    EXPECT_EQ(configurationBody(shortConfiguration(0, 400)),
              R"({"Configuration":{"AutoStart":0,"MaxDocumentLength":400}})");
    EXPECT_EQ(configurationBody(shortConfiguration(-1, 100)),
              R"({"Configuration":{"AutoStart":0,"MaxDocumentLength":100}})");
    EXPECT_EQ(configurationBody(shortConfiguration(2, -3)),
              R"({"Configuration":{"AutoStart":0,"MaxDocumentLength":-3}})");
}

// ---- reading a reply ----

class ConfigReply : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Row labels and yes/no words are compared with the language globals, so a language must
        // be applied; the second argument is a path with nothing in it, and the load must still
        // succeed.
        ASSERT_TRUE(applyLanguage(kEnglish, "/nowhere/"));
        // Cleared so that an output type left by an earlier test cannot satisfy this one's check.
        g_scanneroutputformat.clear();
    }
    void TearDown() override { g_scanneroutputformat.clear(); }

    static std::string fullReply()
    {
        // Holds every key the reader shows except ColorBalanceRed, so one row reads "null", and
        // carries ColorBalanceAggressiveness beside Manual balance, which the reader shows anyway:
        // the sender's rules do not limit the reader.
        return R"({"Configuration":{"AutoStart":1,"BackgroundSmoothingAggressiveness":-4,)"
               R"("BackgroundSmoothingMode":"AutomaticAdvanced","BinarizationContrast":17,)"
               R"("BinarizationMode":"iThresholding","ColorAutoBrightnessMode":"Automatic",)"
               R"("ColorBalanceAggressiveness":-2,"ColorBalanceBlue":-50,"ColorBalanceGreen":0,)"
               R"("ColorBalanceMode":"Manual","ColorDropOut":"Orange","ColorDropOutAggressiveness":9,)"
               R"("ColorMode":"Gray","DPI":200,"ForegroundBoldnessAggressiveness":8,)"
               R"("ForegroundBoldnessMode":"Automatic","MaxDocumentLength":400,)"
               R"("OutputType":"SinglePageColorPDFPlus2TIFs","ScanSide":"Simplex","SkipBlankPages":0}})";
    }

    // Parses and builds rows, recording each word the converter receives when words is given. A
    // failed parse is reported with EXPECT, since ASSERT cannot be used in a function returning a
    // value, and yields no rows so the caller's size check fails.
    static std::vector<ConfigGridRow> rowsOf(const std::string& body, std::vector<std::string>* words = nullptr)
    {
        auto conf = parseConfigurationReply(body);
        EXPECT_TRUE(conf.has_value()) << body;
        if (!conf)
            return {};
        // The lambda captures the words pointer by value; each word is then converted by
        // convertConfigWord as in the application.
        return configurationRows(*conf, [words](const std::string& w) {
            if (words)
                words->push_back(w);
            return convertConfigWord(w);
        });
    }
};

TEST_F(ConfigReply, TwentyOneRowsInTableOrder)
{
    std::vector<std::string> words;
    const auto rows = rowsOf(fullReply(), &words);
    // 21 rows: the 14 keys of the fewest-key document and all seven dependent keys, shown whether
    // or not the choices would send them.
    ASSERT_EQ(rows.size(), 21u);

    // Numbers are shown as their JSON text and the missing ColorBalanceRed as "null"; word values
    // are compared with the English globals set in SetUp.
    const std::vector<std::pair<wxString, wxString>> expected = {
        {ss_dpi, "200"},
        {ss_scan_side, sl_l_simplex},
        {ss_color_mode, sl_l_Gray},
        {ss_skip_bp, sl_l_no},
        {ss_auto_start, sl_l_yes},
        {ss_Color_Drop_Out, sl_l_orange},
        {ss_CDO_Ag, "9"},
        {ss_output_format, sl_l_singlepage_c_pdf},
        {ss_color_auto_brightness, sl_l_auto},
        {ss_Color_BM, sl_l_manual},
        {ss_Color_B_Ag, "-2"},
        {ss_Color_CBR, "null"},
        {ss_Color_CBG, "0"},
        {ss_Color_CBB, "-50"},
        {ss_foreground_boldness, sl_l_auto},
        {ss_FA, "8"},
        {ss_background_Smoothing, sl_l_auto_adv},
        {ss_background_Smoothing_Ag, "-4"},
        {ss_binarization_mode, sl_l_ithersholding},
        {ss_binarization_contrast, "17"},
        {ss_max_doc_length, "400"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        // Catches a label global that the applied language never filled, which would otherwise
        // compare equal to an empty row label.
        EXPECT_FALSE(expected[i].first.empty()) << "row " << i << " label slot empty";
        EXPECT_EQ(rows[i].label, expected[i].first) << "row " << i;
        EXPECT_EQ(rows[i].value, expected[i].second) << "row " << i;
    }
    // The nine label words, in row order: the output type is the fourth.
    EXPECT_EQ(words,
              (std::vector<std::string> {"Simplex", "Gray", "Orange", "SinglePageColorPDFPlus2TIFs", "Automatic",
                                         "Manual", "Automatic", "AutomaticAdvanced", "iThresholding"}));
    // The reply's OutputType, SinglePageColorPDFPlus2TIFs, leaves "PDF" in the global; an "Images"
    // reply leaves "Images", as the last test shows.
    EXPECT_EQ(g_scanneroutputformat, "PDF");
    EXPECT_EQ(rows[11].value, "null");  // the reply has no ColorBalanceRed
}

TEST_F(ConfigReply, LabelsFollowTheLanguageAtTheTimeOfTheRead)
{
    ASSERT_TRUE(applyLanguage(kSimplifiedChinese, "/nowhere/"));
    const auto rows = rowsOf(fullReply());
    ASSERT_EQ(rows.size(), 21u);
    // ss_dpi is read after the switch, so the rows must match the label globals as they stand when
    // the reply is read.
    EXPECT_EQ(rows[0].label, ss_dpi);
    EXPECT_EQ(rows[1].value, sl_l_simplex);
    EXPECT_NE(rows[20].label, wxString("Max Doc. Length"));
}

TEST_F(ConfigReply, YesNoIsNoOnlyForTheNumberZero)
{
    struct Case
    {
        const char* value;  // JSON text of SkipBlankPages, nullptr: key missing
        bool no;
    };
    // The number 0, as integer or as 0.0, shows "no"; every other value shows "yes", including the
    // string "0", false, -1 and a missing key.
    const Case cases[] = {{"0", true},      {"1", false},     {"true", false}, {"false", false},
                          {nullptr, false}, {"\"0\"", false}, {"0.0", true},   {"-1", false}};
    for (const Case& c : cases) {
        // Parsed afresh each time so one case's change does not carry into the next.
        json conf = json::parse(fullReply())["Configuration"];
        conf.erase("SkipBlankPages");
        if (c.value)
            conf["SkipBlankPages"] = json::parse(c.value);
        // A converter that returns empty text, since only the yes/no row is checked; row 3 is the
        // skip-blank-pages row.
        const auto rows = configurationRows(conf, [](const std::string&) { return wxString(); });
        ASSERT_EQ(rows.size(), 21u);
        EXPECT_EQ(rows[3].value, c.no ? sl_l_no : sl_l_yes) << (c.value ? c.value : "missing");
    }
}

TEST_F(ConfigReply, JsonTextShowsAnyValueCompactly)
{
    // configJsonText gives compact JSON text: a null value reads "null", a string keeps its
    // quotes, and object keys come out sorted with no spaces.
    EXPECT_EQ(configJsonText(json()), "null");
    EXPECT_EQ(configJsonText(json(-7)), "-7");
    EXPECT_EQ(configJsonText(json("300")), "\"300\"");
    EXPECT_EQ(configJsonText(json::parse(R"({"b":1,"a":[1, 2]})")), R"({"a":[1,2],"b":1})");
}

TEST_F(ConfigReply, BadShapesAreRejected)
{
    // Rejected: text that is not one whole JSON value, a top level that is not an object, a
    // Configuration key in another case, a Configuration that is not an object, and one without
    // the label keys.
    const char* const bodies[] = {
        "",
        "not json",
        R"({"Configuration":{"ScanSide":"Duplex")",  // cut off
        R"([{"Configuration":{}}])",
        R"("Configuration")",
        "null",
        R"({"configuration":{}})",
        R"({"Configuration":[]})",
        R"({"Configuration":"Duplex"})",
        R"({"Configuration":{}})",
        R"({"Configuration":{"DPI":300}} trailing)",
    };
    for (const char* body : bodies)
        EXPECT_FALSE(parseConfigurationReply(body).has_value()) << body;

    // Each of the nine label keys missing, or present with another type.
    const char* const labelKeys[] = {"ScanSide",
                                     "ColorMode",
                                     "ColorDropOut",
                                     "OutputType",
                                     "ColorAutoBrightnessMode",
                                     "ColorBalanceMode",
                                     "ForegroundBoldnessMode",
                                     "BackgroundSmoothingMode",
                                     "BinarizationMode"};
    // Each label key in turn, on a fresh copy of the good reply so only that one key is wrong:
    // removed, then a number, then null.
    for (const char* key : labelKeys) {
        json doc = json::parse(fullReply());
        doc["Configuration"].erase(key);
        EXPECT_FALSE(parseConfigurationReply(doc.dump()).has_value()) << key << " missing";
        doc["Configuration"][key] = 1;
        EXPECT_FALSE(parseConfigurationReply(doc.dump()).has_value()) << key << " as a number";
        doc["Configuration"][key] = nullptr;
        EXPECT_FALSE(parseConfigurationReply(doc.dump()).has_value()) << key << " as null";
    }
}

TEST_F(ConfigReply, GoodShapesAreAccepted)
{
    // Only the nine label keys; others missing or of any type, and members beside Configuration.
    const std::string minimal =
        R"({"Other":[1],"Configuration":{"ScanSide":"x","ColorMode":"","ColorDropOut":"Red","OutputType":"Images",)"
        R"("ColorAutoBrightnessMode":"None","ColorBalanceMode":"None","ForegroundBoldnessMode":"None",)"
        R"("BackgroundSmoothingMode":"None","BinarizationMode":"None","DPI":"high","AutoStart":true}})";
    // A label key passes with any string value, "x" and "" included.
    auto conf = parseConfigurationReply(minimal);
    ASSERT_TRUE(conf.has_value());
    const auto rows = configurationRows(*conf, convertConfigWord);
    ASSERT_EQ(rows.size(), 21u);
    // A DPI sent as a string is shown as its JSON text, quotes and all.
    EXPECT_EQ(rows[0].value, "\"high\"");
    // AutoStart true is not the number 0, so it reads "yes"; the missing SkipBlankPages reads
    // "yes" too.
    EXPECT_EQ(rows[4].value, sl_l_yes);  // true
    EXPECT_EQ(rows[3].value, sl_l_yes);  // missing
    // Rows 6 and 20, ColorDropOutAggressiveness and MaxDocumentLength, are missing from this reply
    // and read "null".
    EXPECT_EQ(rows[6].value, "null");
    EXPECT_EQ(rows[20].value, "null");
    // An OutputType of "Images" leaves the same word in the global.
    EXPECT_EQ(g_scanneroutputformat, "Images");
}
