// The settings and profiles files on the real main frame: the start-up read, the saves at close and
// Apply, the profile switch, and the failures that must not lose the user's files.
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/msgdlg.h>

#include "tests/shared/default_profiles.h"
#include "tests/shared/file_io.h"
#include "tests/shared/other_user.h"
#include "app/globals.h"
#include "settings/settings_store.h"
#include "support/gui_fixture.h"

namespace fs = std::filesystem;

namespace {

// Arrays nested ten thousand deep: far beyond what the settings files may hold.
std::string deepArrays() { return std::string(10000, '[') + std::string(10000, ']'); }

// While alive, no file of the process may grow beyond a few bytes: every settings save fails half-way.
class FileSizeLimit
{
public:
    // Saves the limits in force, ignores SIGXFSZ so that writing past the limit makes the write
    // fail with EFBIG instead of ending the process, and then lowers only the soft limit. The hard
    // limit stays as found, so the destructor is allowed to raise the soft limit back.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved_;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    // Restores the size limit before the handler. Once the limit is back, no write between the two
    // steps can raise SIGXFSZ while its default action is in place.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    // Holds both the soft and the hard limit as found at construction; the destructor writes them
    // back unchanged.
    struct rlimit saved_
    {
    };
    // Whatever std::signal returned for SIGXFSZ, put back by the destructor.
    void (*oldHandler_)(int) = nullptr;
};

// Adds to the frame fixture the paths of the two settings files in jsonDir, plus helpers that list
// that folder, read the profile globals back in one vector, and rebuild the frame from what is on
// disk.
class SettingsFiles : public FrameTest
{
protected:
    fs::path lastFile() const { return jsonDir / "lastsetting.json"; }
    fs::path profilesFile() const { return jsonDir / "JSONprofiles.json"; }

    // Drops the frame without a close (nothing is saved) and starts again from the files.
    void restart()
    {
        // The frame is destroyed rather than closed, so the save that a close triggers never runs
        // and the files stay as the test wrote them. Clearing the pointer lets makeFrame build a
        // new frame.
        if (frame_) {
            frame_->Destroy();
            frame_ = nullptr;
            flush();
        }
        // Globals and recorded message boxes are reset, so the new frame's values and any box come
        // only from the files read at start-up.
        resetProgramGlobals();
        modal.clear();
        makeFrame();
    }

    // Sorted because directory_iterator gives no order. In byte order a leading '.' sorts before
    // capital letters, which the expected lists rely on.
    std::vector<std::string> jsonFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(jsonDir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The nineteen integers a profile stores, in one fixed order, so a test can compare them all
    // at once, e.g. against nineteen zeros after an untouched start.
    std::vector<int> profileGlobals() const
    {
        return {g_color,
                g_dpi,
                g_scanning_side,
                g_skillblankpage,
                g_outputformat,
                g_colorautobrightness,
                g_binarizationmode,
                g_backgroundsmoothing,
                g_foregroundboldness,
                g_colordropout,
                g_colorbalancemode,
                g_slbackgroundsmoothing,
                g_slforegroundboldness,
                g_slcolordropout,
                g_slbalagress,
                g_slbalred,
                g_slbalblue,
                g_slbalgreen,
                g_slbinarizationcontrast};
    }
};

TEST_F(SettingsFiles, FirstStartWritesEightAlikeProfilesAndNoLastSettings)
{
    PlenorFrame* f = makeFrame();
    EXPECT_EQ(readFile(profilesFile()), defaultProfilesFile());
    EXPECT_EQ(jsonFiles(), std::vector<std::string> {"JSONprofiles.json"});  // no lastsetting.json, no .bad
    EXPECT_EQ(g_profile, "");
    EXPECT_EQ(profileGlobals(), std::vector<int>(19, 0));
    // The last-settings controls keep the form's values.
    EXPECT_EQ(f->m_txtPrefix->GetValue(), "Image");
    EXPECT_EQ(f->m_slMaxDocLength->GetValue(), 140);
    EXPECT_TRUE(v_fileformat.empty());
    EXPECT_TRUE(modal.seen.empty());
}

// Each parameter is a whole lastsetting.json that parses but holds none of the settings members:
// an empty object, an array, a string, a number or null.
class NotAnObjectLastSettings : public SettingsFiles, public ::testing::WithParamInterface<const char*>
{
};

// A file that parses still drives every control, even with no members. Each text control takes an
// empty string, each choice takes index 0, and the length slider gets 0, which it raises to its
// minimum of 25.
TEST_P(NotAnObjectLastSettings, SetsEveryControlFromTheStartValues)
{
    writeFile(lastFile(), GetParam());
    PlenorFrame* f = makeFrame();
    EXPECT_EQ(f->m_SIPAdd->GetValue(), "");
    EXPECT_EQ(f->m_CIpAdd->GetValue(), "");
    EXPECT_EQ(f->m_txtPrefix->GetValue(), "");  // was "Image"
    EXPECT_EQ(f->m_txtFormat->GetValue(), "");
    EXPECT_EQ(f->m_mtxtsqno->GetValue(), "");
    EXPECT_EQ(f->m_pdAutoStart->GetSelection(), 0);
    EXPECT_EQ(f->m_pdProfile->GetSelection(), 0);
    EXPECT_EQ(f->m_dpDestination->GetPath(), "");
    EXPECT_EQ(f->m_slMaxDocLength->GetValue(), 25);  // its minimum, from 0
    EXPECT_FALSE(f->m_chkMergePDF->GetValue());
    EXPECT_TRUE(v_fileformat.empty());
    EXPECT_TRUE(modal.seen.empty());
}

INSTANTIATE_TEST_SUITE_P(Documents, NotAnObjectLastSettings,
                         ::testing::Values("{}", " [1, 2] ", "\"text\"", "7", "null"));

// Unlike the documents that parse, a file that fails to parse leaves every control at the form's
// values, keeps j_lastsetting null and shows no box.
TEST_F(SettingsFiles, UnparsableLastSettingsTouchesNoControl)
{
    // Cut off, and good but for one member nested far deeper than any settings file needs.
    for (const std::string& text : {std::string("{\"FilenamePrefix\":\"Scan\","),
                                    "{\"FilenamePrefix\":\"Scan\",\"Deep\":" + deepArrays() + "}"}) {
        // Only the first 40 characters go into the trace, since the deep document is over twenty
        // thousand characters long.
        SCOPED_TRACE(text.substr(0, 40));
        writeFile(lastFile(), text);
        restart();
        EXPECT_EQ(frame_->m_txtPrefix->GetValue(), "Image");
        EXPECT_EQ(frame_->m_slMaxDocLength->GetValue(), 140);
        EXPECT_TRUE(j_lastsetting.is_null());
        EXPECT_TRUE(modal.seen.empty());
    }
}

// On close the file becomes a compact dump with keys in byte order. The unknown members Custom and
// ZZ are kept, with Custom's own keys reordered a before z. AutoStart keeps the file's 1, and each
// other known member comes from the controls' start values, e.g. MaxDocumentLength 25.
TEST_F(SettingsFiles, CloseKeepsUnknownMembersAndWritesTheCompactDump)
{
    writeFile(lastFile(), R"({"AutoStart":1,"Custom":{"z":[1,2],"a":null},"ZZ":"keep"})");
    makeFrame();
    closeFrame();
    EXPECT_EQ(readFile(lastFile()),
              "{\"AutoStart\":1,\"Custom\":{\"a\":null,\"z\":[1,2]},\"FileFormat\":\"\",\"FilenamePrefix\":\"\","
              "\"Language\":0,\"MaxDocumentLength\":25,\"MergeImage\":false,\"OutputLocation\":\"\",\"Profile\":0,"
              "\"ScannerIP\":\"\",\"SeqNumber\":\"\",\"ZZ\":\"keep\"}");
    EXPECT_TRUE(modal.seen.empty());
}

// Only the selected profile1 is rewritten from the controls. It gains the nineteen profile members
// beside its unknown Own, 20 members in all, while profile5 and the top-level mine pass through
// untouched.
TEST_F(SettingsFiles, ApplySaveKeepsUnknownMembersAndTheOtherProfiles)
{
    writeFile(profilesFile(), R"({"mine":true,"profiles":{"profile1":{"Color":2,"Own":"x"},"profile5":{"DPI":1}}})");
    PlenorFrame* f = makeFrame();
    f->m_slBalRed->SetValue(-20);
    f->SaveJSON();
    const nlohmann::json saved = nlohmann::json::parse(readFile(profilesFile()));
    EXPECT_EQ(saved["mine"], true);
    EXPECT_EQ(saved["profiles"]["profile5"], nlohmann::json({{"DPI", 1}}));
    EXPECT_EQ(saved["profiles"]["profile1"]["Own"], "x");
    EXPECT_EQ(saved["profiles"]["profile1"]["SLBalRed"], -20);
    EXPECT_EQ(saved["profiles"]["profile1"].size(), 20u);
    EXPECT_EQ(readFile(profilesFile()), compactDump(saved));  // compact, in byte order
    EXPECT_TRUE(modal.seen.empty());
}

// A profiles member that is an array holds no profile objects. Start-up still selects profile1
// with zero globals, and the Apply save replaces the array with an object holding only profile1.
TEST_F(SettingsFiles, ProfilesThatAreNotObjectsAreSkippedAndReplacedBySaving)
{
    writeFile(profilesFile(), R"({"profiles":[1,2]})");
    PlenorFrame* f = makeFrame();
    EXPECT_EQ(g_profile, "profile1");
    EXPECT_EQ(profileGlobals(), std::vector<int>(19, 0));
    f->m_pdDPI->SetSelection(1);
    f->SaveJSON();
    const nlohmann::json saved = nlohmann::json::parse(readFile(profilesFile()));
    EXPECT_EQ(saved["profiles"].size(), 1u);
    EXPECT_EQ(saved["profiles"]["profile1"]["DPI"], 1);
}

// One lastsetting.json text and what it must yield: the AutoStart and Language globals, which
// equal their choice selections, the MaxDocumentLength global, and the slider showing it.
struct Conversion
{
    const char* file;
    int autoStart, language, maxDocLength, slider;
};

// Numbers are truncated toward zero (1.9 gives 1, -5.5 gives -5) and booleans become 0 or 1.
// AutoStart and Language values outside their choices fall back to 0. The length global keeps the
// raw value while the slider clamps it into 25..400, so 1000 shows 400 and -5 shows 25.
TEST_F(SettingsFiles, LastSettingsConversions)
{
    const std::vector<Conversion> cases = {
        {R"({"AutoStart":-2})", 0, 0, 0, 25},
        {R"({"AutoStart":1.9})", 1, 0, 0, 25},
        {R"({"AutoStart":true})", 1, 0, 0, 25},
        {R"({"AutoStart":false,"Language":-1})", 0, 0, 0, 25},
        {R"({"Language":2,"MaxDocumentLength":1000})", 0, 2, 1000, 400},
        {R"({"MaxDocumentLength":-5.5})", 0, 0, -5, 25},
        {R"({"MaxDocumentLength":250})", 0, 0, 250, 250},
    };
    for (const Conversion& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(lastFile(), c.file);
        // The restart discards the previous frame without a save, which would otherwise overwrite
        // the file just written, and starts from reset globals.
        restart();
        EXPECT_EQ(g_autostart, c.autoStart);
        EXPECT_EQ(frame_->m_pdAutoStart->GetSelection(), c.autoStart);
        EXPECT_EQ(g_language, c.language);
        EXPECT_EQ(frame_->m_ChLang->GetSelection(), c.language);
        EXPECT_EQ(g_maxdoclength, c.maxDocLength);
        EXPECT_EQ(frame_->m_slMaxDocLength->GetValue(), c.slider);
    }
}

// The saved Profile index N selects the profile named profile(N+1), so 6 selects profile7, while 9
// falls back to index 0 and profile1.
TEST_F(SettingsFiles, SavedProfileIndexChoosesTheProfileRead)
{
    writeFile(profilesFile(), R"({"profiles":{"profile1":{"Color":2,"DPI":1},"profile7":{"Color":1,"SLBalRed":-20,
        "ColorDropOut":6,"SLColorDropOut":-3,"ScanningSide":-1}}})");

    writeFile(lastFile(), R"({"Profile":9})");
    restart();
    EXPECT_EQ(g_profile, "profile1");
    EXPECT_EQ(g_lastprofile, 0);
    EXPECT_EQ(frame_->m_pdProfile->GetSelection(), 0);
    EXPECT_EQ(g_color, 2);
    EXPECT_EQ(g_dpi, 1);

    // Since restart resets the globals, DPI reads 0 here rather than profile1's 1: a member absent
    // from the chosen profile keeps the reset value.
    writeFile(lastFile(), R"({"Profile":6})");
    restart();
    EXPECT_EQ(g_profile, "profile7");
    EXPECT_EQ(g_lastprofile, 6);
    EXPECT_EQ(frame_->m_pdProfile->GetSelection(), 6);
    EXPECT_EQ(g_color, 1);
    EXPECT_EQ(g_slbalred, -20);
    EXPECT_EQ(g_colordropout, 6);
    EXPECT_EQ(g_slcolordropout, -3);
    EXPECT_EQ(g_scanning_side, 0);  // a stored -1 reads as 0 at start-up
    EXPECT_EQ(g_dpi, 0);            // absent from profile7
}

// Every member but one has the wrong JSON type, so each of those reads is skipped. The globals
// keep the values set before the frame is built, and the controls then show those kept values.
TEST_F(SettingsFiles, WrongTypedMembersLeaveTheirGlobals)
{
    writeFile(lastFile(), R"({"ScannerIP":5,"AutoStart":"0","MergeImage":0,"FileFormat":null,"Profile":[0],
        "SeqNumber":7,"FilenamePrefix":{"a":"b"},"OutputLocation":false,"Language":"1","MaxDocumentLength":null})");
    writeFile(profilesFile(), R"({"profiles":{"profile3":{"Color":"0","DPI":null,"SLBalRed":{"v":0},
        "ScanningSide":0,"BinarizationContrast":[1]}}})");
    // Values as if an earlier read had set them.
    g_scannerip = "kept.example";
    g_autostart = 1;
    g_mergeimage = true;
    g_filenameformat = "<SN>";
    g_lastprofile = 2;
    g_seqnumber = "005";
    g_filenameprefix = "Pre";
    g_filelocation = "/kept";
    g_language = 1;
    g_maxdoclength = 300;
    g_color = 2;
    g_dpi = 1;
    g_scanning_side = 1;
    g_slbalred = 7;
    g_slbinarizationcontrast = -4;
    // The globals above must be set before the frame exists, since it reads the files during
    // construction.
    PlenorFrame* f = makeFrame();

    EXPECT_EQ(g_scannerip, "kept.example");
    EXPECT_EQ(f->m_SIPAdd->GetValue(), "kept.example");
    EXPECT_EQ(g_autostart, 1);
    EXPECT_TRUE(g_mergeimage);
    EXPECT_TRUE(f->m_chkMergePDF->GetValue());
    EXPECT_EQ(g_filenameformat, "<SN>");
    EXPECT_EQ(v_fileformat, std::vector<std::string> {"<SN>"});
    EXPECT_EQ(g_seqnumber, "005");
    EXPECT_EQ(g_filenameprefix, "Pre");
    EXPECT_EQ(g_filelocation, "/kept");
    EXPECT_EQ(g_language, 1);
    EXPECT_EQ(g_maxdoclength, 300);
    // Profile is an array and is skipped, so the preset g_lastprofile 2 still chooses profile3.
    EXPECT_EQ(g_profile, "profile3");
    EXPECT_EQ(g_color, 2);
    EXPECT_EQ(g_dpi, 1);
    EXPECT_EQ(g_scanning_side, 0);  // the one well-typed member is read
    EXPECT_EQ(g_slbalred, 7);
    EXPECT_EQ(g_slbinarizationcontrast, -4);
    EXPECT_TRUE(modal.seen.empty());
}

// A profiles file that does not parse is moved aside byte for byte as JSONprofiles.json.bad and a
// fresh default file is written. No profile is selected and no box is shown.
TEST_F(SettingsFiles, UnparsableProfilesFileIsKeptAsBad)
{
    const std::string cutOff = "{\"profiles\":{\"profile1\":{\"Color\":2},\"profile2\":";
    const std::string deep = "{\"profiles\":{\"profile1\":{\"Color\":2},\"profile2\":" + deepArrays() + "}}";
    for (const std::string& broken : {cutOff, deep}) {
        SCOPED_TRACE(broken.substr(0, 40));
        writeFile(profilesFile(), broken);
        restart();
        // On the second pass the .bad from the first pass already exists and must be replaced by
        // the new broken text.
        EXPECT_EQ(readFile(jsonDir / "JSONprofiles.json.bad"), broken);
        EXPECT_EQ(readFile(profilesFile()), defaultProfilesFile());
        EXPECT_EQ(g_profile, "");
        EXPECT_EQ(g_color, 0);
        EXPECT_TRUE(modal.seen.empty());
    }
}

TEST_F(SettingsFiles, ProfileSwitchLoadsStoredValuesIntoTheControls)
{
    // profile2 stores PDF output (OutputFormat 1), and profile3 stores image output with Color -1
    // and a DPI given as a string. The switch is therefore seen both disabling and enabling the
    // image controls again.
    writeFile(profilesFile(), R"({"profiles":{
        "profile1":{"Color":2,"DPI":1,"ScanningSide":0,"SkillBlankPage":1,"OutputFormat":0,"ColorAutoBrightness":1,
                    "BinarizationMode":1,"BackgroundSmoothing":1,"ForegroundBoldness":1,"ColorDropOut":6,
                    "ColorBalanceMode":3,"SLBackgroundSmoothing":4,"SLForegroundBoldness":-4,"SLColorDropOut":-3,
                    "SLBalAgress":2,"SLBalRed":-20,"SLBalBlue":50,"SLBalGreen":-50,"BinarizationContrast":9},
        "profile2":{"Color":1,"SkillBlankPage":1,"OutputFormat":1,"BackgroundSmoothing":2,"ForegroundBoldness":2,
                    "ColorBalanceMode":2,"SLBalRed":99},
        "profile3":{"Color":-1,"OutputFormat":0,"DPI":"1"}}})");
    PlenorFrame* f = makeFrame();
    ASSERT_EQ(g_profile, "profile1");

    // Profile 2: PDF output resets the image options on the page; the globals keep what is stored.
    f->m_pdDPI->SetSelection(0);  // unapplied change, dropped by the switch
    choose(f->m_pdProfile, 1);
    EXPECT_EQ(g_profile, "profile2");
    EXPECT_EQ(g_color, 1);
    EXPECT_EQ(g_skillblankpage, 1);
    EXPECT_EQ(g_backgroundsmoothing, 2);
    EXPECT_EQ(g_foregroundboldness, 2);
    EXPECT_EQ(g_colorbalancemode, 2);
    EXPECT_EQ(g_slbalred, 99);
    EXPECT_EQ(g_dpi, 1);  // absent from profile2: kept from profile1
    EXPECT_EQ(f->m_pdDPI->GetSelection(), 1);
    EXPECT_EQ(f->m_pdOutputFormat->GetSelection(), 1);
    // With PDF output the colour choice shows entry 3 and is disabled. The blank-page, BS, FB and
    // balance-mode choices show 0 whatever profile2 stored, and all their labels and sliders are
    // hidden.
    EXPECT_EQ(f->m_pdColor->GetSelection(), 3);
    EXPECT_FALSE(f->m_pdColor->IsEnabled());
    EXPECT_EQ(f->m_pdBlankPage->GetSelection(), 0);
    EXPECT_FALSE(f->m_pdBlankPage->IsEnabled());
    EXPECT_EQ(f->m_pdBS->GetSelection(), 0);
    EXPECT_EQ(f->m_pdFB->GetSelection(), 0);
    EXPECT_EQ(f->m_pdBalMode->GetSelection(), 0);
    for (wxWindow* w : {static_cast<wxWindow*>(f->m_stBSAgg), static_cast<wxWindow*>(f->m_slBSAgg),
                        static_cast<wxWindow*>(f->m_stFBAgg), static_cast<wxWindow*>(f->m_slFBAgg),
                        static_cast<wxWindow*>(f->m_stBalRed), static_cast<wxWindow*>(f->m_slBalRed),
                        static_cast<wxWindow*>(f->m_stBalBlue), static_cast<wxWindow*>(f->m_slBalBlue),
                        static_cast<wxWindow*>(f->m_stBalGreen), static_cast<wxWindow*>(f->m_slBalGreen),
                        static_cast<wxWindow*>(f->m_stBalAgg), static_cast<wxWindow*>(f->m_slBalAgg)})
        EXPECT_FALSE(w->IsShown()) << w->GetName();
    EXPECT_EQ(f->m_slBalRed->GetValue(), 50);  // the slider keeps within its range

    // Profile 3: image output enables colour and skip-blank again; a stored -1 shows no entry.
    choose(f->m_pdProfile, 2);
    EXPECT_EQ(g_color, -1);
    EXPECT_EQ(f->m_pdColor->GetSelection(), wxNOT_FOUND);
    EXPECT_TRUE(f->m_pdColor->IsEnabled());
    EXPECT_TRUE(f->m_pdBlankPage->IsEnabled());
    EXPECT_EQ(f->m_pdBlankPage->GetSelection(), 1);  // profile2's stored value, kept
    EXPECT_EQ(g_dpi, 1);                             // "1" is no integer

    // Back to profile 1: every stored value on its control.
    choose(f->m_pdProfile, 0);
    // profile1 stores every member, so after the switch back each control must show exactly its
    // stored value. A value left over from profile2 or profile3 would differ here.
    const std::vector<std::pair<wxChoice*, int>> choices = {
        {f->m_pdColor, 2},        {f->m_pdDPI, 1},        {f->m_pdSide, 0},    {f->m_pdBlankPage, 1},
        {f->m_pdOutputFormat, 0}, {f->m_pdAutoBright, 1}, {f->m_pdBinMode, 1}, {f->m_pdBS, 1},
        {f->m_pdFB, 1},           {f->m_pdCDO, 6},        {f->m_pdBalMode, 3}};
    for (const auto& [choice, index] : choices)
        EXPECT_EQ(choice->GetSelection(), index) << choice->GetName();
    const std::vector<std::pair<wxSlider*, int>> sliders = {
        {f->m_slBSAgg, 4},    {f->m_slFBAgg, -4},   {f->m_slCDOAgg, -3},    {f->m_slBalAgg, 2},
        {f->m_slBalRed, -20}, {f->m_slBalBlue, 50}, {f->m_slBalGreen, -50}, {f->m_slContrast, 9}};
    for (const auto& [slider, value] : sliders)
        EXPECT_EQ(slider->GetValue(), value) << slider->GetName();
    EXPECT_TRUE(modal.seen.empty());
    // The switch saves nothing.
    EXPECT_EQ(nlohmann::json::parse(readFile(profilesFile()))["profiles"]["profile2"]["SLBalRed"], 99);
}

TEST_F(SettingsFiles, ValuesSurviveACloseAndANewStart)
{
    PlenorFrame* f = makeFrame();
    f->m_SIPAdd->ChangeValue("192.0.2.10");
    f->m_pdAutoStart->SetSelection(1);
    f->m_slMaxDocLength->SetValue(300);
    f->m_txtPrefix->ChangeValue(wxString::FromUTF8("Bild\xC3\xA4"));
    g_filelocation = "/tmp/\xE6\x8E\x83\xE6\x8F\x8F";  // as the folder check accepts it, UTF-8
    f->m_txtFormat->ChangeValue("<FP>_<SN><YYYY>");
    f->m_ChLang->SetSelection(1);
    // The Profile written at close is this index, 3. In memory the selection becomes profile4 by
    // the time SaveJSON has run.
    f->m_pdProfile->SetSelection(3);
    f->m_mtxtsqno->ChangeValue("042");
    f->m_chkMergePDF->SetValue(true);
    f->m_slBalRed->SetValue(-20);
    // Writes the profile members, SLBalRed -20 among them, into profile4. The close below then
    // writes lastsetting.json.
    f->SaveJSON();
    EXPECT_EQ(g_profile, "profile4");
    closeFrame();
    // Each control's value sits under its key, keys in byte order, with non-ASCII text written as
    // raw UTF-8 bytes rather than escapes.
    EXPECT_EQ(readFile(lastFile()),
              "{\"AutoStart\":1,\"FileFormat\":\"<FP>_<SN><YYYY>\",\"FilenamePrefix\":\"Bild\xC3\xA4\","
              "\"Language\":1,\"MaxDocumentLength\":300,\"MergeImage\":true,"
              "\"OutputLocation\":\"/tmp/\xE6\x8E\x83\xE6\x8F\x8F\",\"Profile\":3,\"ScannerIP\":\"192.0.2.10\","
              "\"SeqNumber\":\"042\"}");

    // Only the globals are reset, not the files, so the next frame must rebuild everything from
    // the two files just written.
    resetProgramGlobals();
    f = makeFrame();
    EXPECT_EQ(f->m_SIPAdd->GetValue(), "192.0.2.10");
    // Both address fields show the one saved ScannerIP.
    EXPECT_EQ(f->m_CIpAdd->GetValue(), "192.0.2.10");
    EXPECT_EQ(f->m_pdAutoStart->GetSelection(), 1);
    EXPECT_EQ(f->m_slMaxDocLength->GetValue(), 300);
    EXPECT_EQ(f->m_txtPrefix->GetValue(), wxString::FromUTF8("Bild\xC3\xA4"));
    EXPECT_EQ(g_filenameprefix, "Bild\xC3\xA4");
    EXPECT_EQ(f->m_dpDestination->GetPath(), wxString::FromUTF8("/tmp/\xE6\x8E\x83\xE6\x8F\x8F"));
    EXPECT_EQ(f->m_txtFormat->GetValue(), "<FP>_<SN><YYYY>");
    // The format string is split into tokens: each <...> tag is one token and each underscore is
    // one.
    EXPECT_EQ(v_fileformat, (std::vector<std::string> {"<FP>", "_", "<SN>", "<YYYY>"}));
    EXPECT_EQ(g_language, 1);
    EXPECT_EQ(f->m_pdProfile->GetSelection(), 3);
    EXPECT_EQ(g_profile, "profile4");
    EXPECT_EQ(f->m_mtxtsqno->GetValue(), "042");
    EXPECT_TRUE(f->m_chkMergePDF->GetValue());
    EXPECT_EQ(g_slbalred, -20);
    EXPECT_EQ(f->m_slBalRed->GetValue(), -20);

    // And at a switch away and back.
    choose(f->m_pdProfile, 0);
    EXPECT_EQ(f->m_slBalRed->GetValue(), 0);
    choose(f->m_pdProfile, 3);
    EXPECT_EQ(f->m_slBalRed->GetValue(), -20);
}

// Tags and underscores become tokens in order, and underscores between tags stay, even two in a
// row. A trailing underscore is dropped, though: "<FP>_<SN>_" yields three tokens, and a lone "_"
// yields none.
TEST_F(SettingsFiles, FileFormatRebuildsTheTokenList)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"<FP>_<SN>_", {"<FP>", "_", "<SN>"}},
        {"<FP><YYYY><MM>", {"<FP>", "<YYYY>", "<MM>"}},
        {"_<UN>__<ms>", {"_", "<UN>", "_", "_", "<ms>"}},
        {"_", {}},
    };
    for (const auto& [format, tokens] : cases) {
        SCOPED_TRACE(format);
        // The format is pasted into the JSON text as it is, so no case may hold a quote or a
        // backslash.
        writeFile(lastFile(), "{\"FileFormat\":\"" + format + "\"}");
        restart();
        EXPECT_EQ(v_fileformat, tokens);
        EXPECT_EQ(frame_->m_txtFormat->GetValue(), format);  // the text keeps a trailing "_"
    }
}

// With files held to 32 bytes the write at close fails part-way. Exactly one error box is shown,
// the old 15-byte file stays, and no half-written file is left beside the two settings files.
TEST_F(SettingsFiles, FailedSaveAtCloseIsReportedAndTheOldFileStays)
{
    writeFile(lastFile(), R"({"AutoStart":1})");
    makeFrame();
    {
        // The limit is scoped to the close alone, so nothing written later in the test is cut
        // short.
        FileSizeLimit limit(32);
        closeFrame();
    }
    ASSERT_EQ(modal.seen.size(), 1u);
    const ModalRecord& box = modal.seen[0];
    EXPECT_EQ(box.caption, ss_error);
    // Masking with wxYES_NO as well checks that the box offers no Yes/No choice, not only that OK
    // and the error icon are set.
    EXPECT_EQ(box.style & (wxOK | wxICON_ERROR | wxYES_NO), wxOK | wxICON_ERROR);
    EXPECT_TRUE(box.message.StartsWith("The settings could not be saved: cannot write ")) << box.message;
    // EFBIG is the error a write past the file-size limit fails with once SIGXFSZ is ignored.
    EXPECT_TRUE(box.message.Contains(strerror(EFBIG))) << box.message;
    EXPECT_EQ(readFile(lastFile()), R"({"AutoStart":1})");
    EXPECT_EQ(jsonFiles(), (std::vector<std::string> {"JSONprofiles.json", "lastsetting.json"}));
}

// A failed Apply save is worded in the chosen language and leaves the default file on disk. The
// new SLBalRed is kept in j_profiles, so the next successful save carries it.
TEST_F(SettingsFiles, FailedApplySaveIsReportedInTheLanguageAndKeptInMemory)
{
    PlenorFrame* f = makeFrame();
    choose(f->m_ChLang, 1);  // Traditional Chinese
    // Clearing here means the count below sees only boxes shown during the save.
    modal.clear();
    f->m_slBalRed->SetValue(-20);
    {
        FileSizeLimit limit(32);
        f->SaveJSON();
    }
    ASSERT_EQ(modal.seen.size(), 1u);
    EXPECT_EQ(modal.seen[0].caption, ss_error);
    EXPECT_EQ(modal.seen[0].style & (wxOK | wxICON_ERROR | wxYES_NO), wxOK | wxICON_ERROR);
    EXPECT_TRUE(modal.seen[0].message.StartsWith(wxString::FromUTF8("無法儲存設定："))) << modal.seen[0].message;
    EXPECT_EQ(readFile(profilesFile()), defaultProfilesFile());
    EXPECT_EQ(j_profiles["profiles"]["profile1"]["SLBalRed"], -20);

    // A later save writes what memory kept.
    modal.clear();
    f->m_slBalRed->SetValue(0);
    // Selecting profile2 makes this save write profile2's 0, while profile1's -20 still goes out
    // from memory.
    f->m_pdProfile->SetSelection(1);
    f->SaveJSON();
    EXPECT_TRUE(modal.seen.empty());
    const nlohmann::json saved = nlohmann::json::parse(readFile(profilesFile()));
    EXPECT_EQ(saved["profiles"]["profile1"]["SLBalRed"], -20);
    EXPECT_EQ(saved["profiles"]["profile2"]["SLBalRed"], 0);
}

// lastsetting.json is read before the default profiles file is written, since the failure box
// already uses the saved language.
TEST_F(SettingsFiles, FailedFirstStartProfilesWriteIsReportedInTheLanguage)
{
    writeFile(lastFile(), R"({"Language":1})");
    {
        FileSizeLimit limit(32);
        makeFrame();
    }
    ASSERT_EQ(modal.seen.size(), 1u);
    EXPECT_EQ(modal.seen[0].caption, ss_error);
    // Checking that the caption is non-empty keeps the equality above from passing on two empty
    // strings.
    EXPECT_FALSE(modal.seen[0].caption.empty());
    EXPECT_EQ(modal.seen[0].style & (wxOK | wxICON_ERROR | wxYES_NO), wxOK | wxICON_ERROR);
    EXPECT_TRUE(modal.seen[0].message.StartsWith(wxString::FromUTF8("無法儲存設定：cannot write ")))
        << modal.seen[0].message;
    // The failed write leaves no partial profiles file behind.
    EXPECT_FALSE(fs::exists(profilesFile()));
    // Memory keeps the defaults for the next Apply.
    EXPECT_EQ(j_profiles.dump(), defaultProfilesFile());
}

// Each file has a name like a hidden save file and is half an hour old, but none was made by this
// process, so start-up must leave all three beside the real files and still read lastsetting.json.
TEST_F(SettingsFiles, StartLeavesFilesThatOnlyLookLikeCutOffSaves)
{
    // Files of the operator's with names like those saves give their hidden files, old: a start removes
    // only the hidden files it noted itself.
    writeFile(lastFile(), R"({"ScannerIP":"10.0.0.9"})");
    const auto now = fs::file_time_type::clock::now();
    for (const char* name :
         {".lastsetting.json.k3Jd9a", ".JSONprofiles.json.Zq81Lm", ".lastsetting.json.ostrelscan-Ab12Cd"}) {
        writeFile(jsonDir / name, std::string(400, 'x'));
        // Back-dated, so that a cleanup going by age alone would also match them.
        fs::last_write_time(jsonDir / name, now - std::chrono::minutes(30));
    }
    PlenorFrame* f = makeFrame();
    EXPECT_EQ(
        jsonFiles(),
        (std::vector<std::string> {".JSONprofiles.json.Zq81Lm", ".lastsetting.json.k3Jd9a",
                                   ".lastsetting.json.ostrelscan-Ab12Cd", "JSONprofiles.json", "lastsetting.json"}));
    EXPECT_EQ(f->m_SIPAdd->GetValue(), "10.0.0.9");
    EXPECT_TRUE(modal.seen.empty());
}

// The data folder as an installation leaves it: its JSON/ folder may be written by root only, and the
// program runs as another user whose own configuration folder is XDG_CONFIG_HOME.
class InstalledSettings : public SettingsFiles
{
protected:
    // Opens the data folder to group and others so the other user can reach JSON/, and hands home
    // to that user so it can create its config folder. XDG_CONFIG_HOME then points there, with its
    // old value saved for TearDown.
    void SetUp() override
    {
        SettingsFiles::SetUp();
        // The other user reaches the data folder as it reaches an installed one.
        fs::permissions(dataDir,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
        const fs::path home = dataDir / "home";
        fs::create_directory(home);
        const UserIds ids = otherUserIds();
        ASSERT_EQ(chown(home.c_str(), ids.uid, ids.gid), 0);
        configHome = home / "config";
        userDir = configHome / "com.dovrin.ostrelscan";
        // An unset variable is remembered as empty, and TearDown then unsets it again.
        if (const char* old = getenv("XDG_CONFIG_HOME"))
            oldConfigHome = old;
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    }
    // Restores XDG_CONFIG_HOME and gives the owner back the rights on JSON/ that lockInstalled
    // took away. The error_code form keeps a failure here from throwing during teardown.
    void TearDown() override
    {
        if (oldConfigHome.empty())
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", oldConfigHome.c_str(), 1);
        std::error_code ec;
        fs::permissions(jsonDir, fs::perms::owner_all, fs::perm_options::add, ec);
        SettingsFiles::TearDown();
    }
    // Read and search only, for everyone including the owner, so JSON/ behaves as an installed
    // folder the test's users cannot write into.
    void lockInstalled()
    {
        fs::permissions(jsonDir,
                        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
    }
    // Maps each file name to its contents, so a whole folder can be compared before and after a
    // run.
    std::map<std::string, std::string> filesIn(const fs::path& folder) const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files[entry.path().filename().string()] = readFile(entry.path());
        return files;
    }

    fs::path configHome, userDir;
    std::string oldConfigHome;
};

// The other user starts with readable installed files in a locked JSON/. Its own files go into its
// config folder with mode 0700, seeded from the installed ones, and later saves land there while
// JSON/ stays byte for byte as it was.
TEST_F(InstalledSettings, SettingsPersistInTheUserFolderSeededFromTheInstalledFiles)
{
    const std::string installedLast = R"({"FilenamePrefix":"Seeded","ScannerIP":"10.0.0.7"})";
    std::string installedProfiles = defaultProfilesFile();
    // Replaces the 9 characters of the first "Color":3 with "Color":2, so g_color 2 shows that the
    // installed file, not the built-in default, seeded the profiles.
    installedProfiles.replace(installedProfiles.find("\"Color\":3"), 9, "\"Color\":2");
    writeFile(lastFile(), installedLast);
    writeFile(profilesFile(), installedProfiles);
    lockInstalled();
    const auto installedBefore = filesIn(jsonDir);

    ActAsOtherUser other;
    ASSERT_TRUE(other.ok());
    PlenorFrame* f = makeFrame();
    EXPECT_EQ(s_lastsetting, (userDir / "lastsetting.json").string());
    EXPECT_EQ(s_jsonprofiles, (userDir / "JSONprofiles.json").string());
    struct stat folder
    {
    };
    ASSERT_EQ(stat(userDir.c_str(), &folder), 0);
    // Masking with 07777 keeps the setuid, setgid and sticky bits along with the permissions, so
    // the folder must be exactly owner-only.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(f->m_SIPAdd->GetValue(), "10.0.0.7");
    EXPECT_EQ(f->m_txtPrefix->GetValue(), "Seeded");
    EXPECT_EQ(g_color, 2);

    f->m_SIPAdd->ChangeValue("192.0.2.44");
    f->m_slBalRed->SetValue(-20);
    f->SaveJSON();
    closeFrame();
    // gtest builds the streamed message only when the check fails, which happens only when seen is
    // non-empty, so the [0] is never read from an empty vector.
    EXPECT_TRUE(modal.seen.empty()) << modal.seen[0].message;
    EXPECT_EQ(filesIn(jsonDir), installedBefore);

    // A new start reads the user's files, not the installed ones again.
    restart();
    EXPECT_EQ(frame_->m_SIPAdd->GetValue(), "192.0.2.44");
    EXPECT_EQ(frame_->m_txtPrefix->GetValue(), "Seeded");
    EXPECT_EQ(frame_->m_slBalRed->GetValue(), -20);
    EXPECT_TRUE(modal.seen.empty());
}

// With nothing installed, the first start writes the default profiles only into the user folder,
// and JSON/ stays empty. lastsetting.json appears there at close.
TEST_F(InstalledSettings, FirstStartWithoutInstalledFilesWritesTheUsersDefaults)
{
    lockInstalled();
    ActAsOtherUser other;
    ASSERT_TRUE(other.ok());
    makeFrame();
    EXPECT_TRUE(modal.seen.empty()) << modal.seen[0].message;
    EXPECT_EQ(filesIn(userDir), (std::map<std::string, std::string> {{"JSONprofiles.json", defaultProfilesFile()}}));
    EXPECT_TRUE(filesIn(jsonDir).empty());
    closeFrame();
    EXPECT_TRUE(modal.seen.empty());
    EXPECT_TRUE(fs::exists(userDir / "lastsetting.json"));
}

// HOME points to a folder the other user cannot create, so no user folder can be made and each
// save falls back to the locked installed folder. The start-up save and the close save each show
// one box, naming the installed file's failure, then a newline, then why the user folder could not
// be used.
TEST_F(InstalledSettings, AMissingHomeFolderIsNamedWithTheInstalledFolder)
{
    // HOME names a folder that is not there and cannot be made; the installed folder is root's.
    unsetenv("XDG_CONFIG_HOME");
    const fs::path missingHome = dataDir / "nonexistent";
    // An unset HOME is saved as empty and later set back to an empty string, not unset.
    const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", missingHome.c_str(), 1);
    lockInstalled();
    {
        ActAsOtherUser other;
        ASSERT_TRUE(other.ok());
        makeFrame();
        closeFrame();
    }
    setenv("HOME", oldHome.c_str(), 1);
    // The reason names the wanted user folder with a trailing slash, and the missing home as the
    // folder that could not be made.
    const std::string why = (missingHome / ".config" / "com.dovrin.ostrelscan").string() +
        "/: cannot make the folder " + missingHome.string() + ": Permission denied";
    ASSERT_EQ(modal.seen.size(), 2u);
    EXPECT_EQ(modal.seen[0].message,
              ss_save_failed +
                  wxString::FromUTF8("cannot write " + (jsonDir / "JSONprofiles.json").string() +
                                     ": Permission denied\n" + why));
    EXPECT_EQ(modal.seen[1].message,
              ss_save_failed +
                  wxString::FromUTF8("cannot write " + (jsonDir / "lastsetting.json").string() +
                                     ": Permission denied\n" + why));
    // No part of the missing home was created by either save.
    EXPECT_FALSE(fs::exists(missingHome));
}

}  // namespace
