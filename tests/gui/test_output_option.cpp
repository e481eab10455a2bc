// The Output Option page through the real frame: adding and removing tokens, the key filter of the
// sequence-number field, the three checks of Output OK and the names the frame builds.
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include <wx/msgdlg.h>

#include "app/globals.h"
#include "output/sequence_run.h"
#include "support/gui_fixture.h"
#include "settings/settings_store.h"

namespace fs = std::filesystem;

namespace {

const long kErrorStyle = wxOK | wxICON_ERROR;

class OutputOption : public FrameTest
{
protected:
    PlenorFrame* f = nullptr;

    void SetUp() override
    {
        FrameTest::SetUp();
        f = makeFrame();
        // The boxes are compared against the slots; empty slots would make every comparison vacuous.
        for (const wxString* slot : {&ss_error, &ss_information, &ss_cannot_select_item, &ss_directory,
                                     &ss_empty_filename_format, &ss_sequence_number, &ss_profile_saved})
            ASSERT_FALSE(slot->empty());
        ASSERT_EQ(f->m_LB->GetCount(), 12u);
    }

    // Selects a list item and sends the selection event, as the toolkit does on a click.
    void selectItem(int item)
    {
        f->m_LB->SetSelection(item);
        wxCommandEvent ev(wxEVT_LISTBOX, f->m_LB->GetId());
        ev.SetEventObject(f->m_LB);
        ev.SetInt(item);
        ev.SetString(f->m_LB->GetString(item));
        f->m_LB->HandleWindowEvent(ev);
    }

    // Sends a character event to the sequence-number field; true when the field is let handle it.
    bool keyLetThrough(int keyCode)
    {
        wxKeyEvent ev(wxEVT_CHAR);
        ev.m_keyCode = keyCode;
        ev.SetId(f->m_mtxtsqno->GetId());
        ev.SetEventObject(f->m_mtxtsqno);
        f->m_mtxtsqno->HandleWindowEvent(ev);
        return ev.GetSkipped();
    }

    std::string format() const { return std::string(f->m_txtFormat->GetValue().utf8_str()); }

    // A folder that exists and a pattern and sequence number that pass, so one check can be broken.
    void fillValidPage()
    {
        f->m_dpDestination->SetPath(wxString::FromUTF8(dataDir.string()));
        click(f->m_bpDelAllFormat);
        selectItem(0);   // <FP>
        selectItem(11);  // _
        selectItem(3);   // <SN>
        f->m_mtxtsqno->ChangeValue("001");
        modal.clear();
    }

    fs::path lastSettingFile() const { return jsonDir / "lastsetting.json"; }

    void expectOneBox(const wxString& message, const wxString& caption, long style)
    {
        ASSERT_EQ(modal.seen.size(), 1u);
        EXPECT_EQ(modal.seen[0].dialogClass, "wxMessageDialog");
        EXPECT_EQ(modal.seen[0].message, message);
        EXPECT_EQ(modal.seen[0].caption, caption);
        EXPECT_EQ(modal.seen[0].style, style);
    }
};

}  // namespace

TEST_F(OutputOption, TokensAreAddedOnceExceptTheSeparator)
{
    ASSERT_TRUE(v_fileformat.empty());
    ASSERT_EQ(format(), "");

    selectItem(0);
    EXPECT_EQ(format(), "<FP>");
    EXPECT_TRUE(modal.seen.empty());

    // "<FP>" again: refused with the error box, the list as it was.
    selectItem(0);
    expectOneBox(ss_cannot_select_item, ss_error, kErrorStyle);
    EXPECT_EQ(v_fileformat, (std::vector<std::string> {"<FP>"}));
    EXPECT_EQ(format(), "<FP>");
    modal.clear();

    // "_" appends every time.
    for (int i = 0; i < 3; ++i)
        selectItem(11);
    EXPECT_EQ(format(), "<FP>___");
    EXPECT_TRUE(modal.seen.empty());

    // Every other item once, in list order after the prefix.
    for (int item = 1; item <= 10; ++item)
        selectItem(item);
    const std::string all = "<FP>___<HN><UN><SN><YYYY><MM><DD><hh><mm><ss><ms>";
    EXPECT_EQ(format(), all);
    EXPECT_TRUE(modal.seen.empty());

    // Now every item but "_" is refused, one box each, and the pattern stays.
    for (int item = 0; item <= 10; ++item)
        selectItem(item);
    EXPECT_EQ(modal.seen.size(), 11u);
    for (const auto& box : modal.seen)
        EXPECT_EQ(box.message, ss_cannot_select_item);
    EXPECT_EQ(format(), all);
    EXPECT_EQ(v_fileformat.size(), 14u);
}

TEST_F(OutputOption, RemovingTheLastTokenAndAllTokens)
{
    // Nothing to remove: nothing happens.
    click(f->m_bpDeleteFormat);
    EXPECT_EQ(format(), "");
    EXPECT_TRUE(v_fileformat.empty());

    selectItem(0);
    selectItem(11);
    selectItem(3);
    ASSERT_EQ(format(), "<FP>_<SN>");

    click(f->m_bpDeleteFormat);
    EXPECT_EQ(format(), "<FP>_");
    EXPECT_EQ(v_fileformat, (std::vector<std::string> {"<FP>", "_"}));
    // The removed token can be added again.
    selectItem(3);
    EXPECT_EQ(format(), "<FP>_<SN>");
    EXPECT_TRUE(modal.seen.empty());

    click(f->m_bpDelAllFormat);
    EXPECT_EQ(format(), "");
    EXPECT_TRUE(v_fileformat.empty());
    selectItem(0);
    EXPECT_EQ(format(), "<FP>");
    EXPECT_TRUE(modal.seen.empty());

    // After removing all, Output OK stops at the empty pattern.
    click(f->m_bpDelAllFormat);
    f->m_dpDestination->SetPath(wxString::FromUTF8(dataDir.string()));
    click(f->m_bpOutputOK);
    expectOneBox(ss_empty_filename_format, ss_error, kErrorStyle);
}

TEST_F(OutputOption, KeyFilterLetsThroughDigitsAndEditingKeysOnly)
{
    const struct
    {
        int code;
        const char* name;
        bool through;
    } keys[] = {
        {'0', "0", true},
        {'5', "5", true},
        {'9', "9", true},
        {WXK_NUMPAD0, "keypad 0", true},
        {WXK_NUMPAD9, "keypad 9", true},
        {WXK_BACK, "Backspace", true},
        {WXK_DELETE, "Delete", true},
        {WXK_TAB, "Tab", true},
        {WXK_RETURN, "Enter", true},
        {WXK_HOME, "Home", true},
        {WXK_END, "End", true},
        {WXK_LEFT, "Left", true},
        {WXK_RIGHT, "Right", true},
        {WXK_NUMPAD_END, "keypad End", true},
        {WXK_NUMPAD_BEGIN, "keypad Begin", true},
        {'a', "a", false},
        {'Z', "Z", false},
        {'-', "-", false},
        {' ', "blank", false},
        {'/', "/", false},
        {':', ":", false},
        {WXK_UP, "Up", false},
        {WXK_DOWN, "Down", false},
        {WXK_NUMPAD_ENTER, "keypad Enter", false},
        {WXK_NUMPAD_DELETE, "keypad Delete", false},
    };
    for (const auto& k : keys)
        EXPECT_EQ(keyLetThrough(k.code), k.through) << k.name;
}

TEST_F(OutputOption, OutputOkStopsAtTheFirstFailingCheckAndSavesNothing)
{
    // A missing folder, an empty one, and the other two checks failing as well: only the folder box.
    for (const char* folder : {"/nonexistent/ostrel-output", ""}) {
        modal.clear();
        g_filelocation = "/kept";
        f->m_dpDestination->SetPath(folder);
        click(f->m_bpDelAllFormat);
        f->m_mtxtsqno->ChangeValue("12");
        click(f->m_bpOutputOK);
        expectOneBox(ss_directory, ss_error, kErrorStyle);
        EXPECT_EQ(g_filelocation, "/kept") << '"' << folder << '"';
    }

    // The folder passes and is taken; the pattern is empty.
    modal.clear();
    f->m_dpDestination->SetPath(wxString::FromUTF8(dataDir.string()));
    click(f->m_bpOutputOK);
    expectOneBox(ss_empty_filename_format, ss_error, kErrorStyle);
    EXPECT_EQ(g_filelocation, dataDir.string());

    // Sequence texts that are refused: too short, not a number (also digits of another script, which
    // the C locale cannot convert), beyond a 32-bit counter.
    for (const char* seq : {"12", "1", "abc", "   ", "\xd9\xa1\xd9\xa2\xd9\xa3", "2147483648", "99999999999999"}) {
        fillValidPage();
        f->m_mtxtsqno->ChangeValue(wxString::FromUTF8(seq));
        click(f->m_bpOutputOK);
        expectOneBox(ss_sequence_number, ss_error, kErrorStyle);
    }
    EXPECT_EQ(g_sessimagecount, INT_MAX);  // what was read stays, saturated
    EXPECT_EQ(i_seqlength, 14);

    EXPECT_FALSE(fs::exists(lastSettingFile()));
    EXPECT_TRUE(g_filenameprefix.empty());
}

TEST_F(OutputOption, AnExistingRegularFilePassesTheFolderCheck)
{
    const fs::path file = dataDir / "not-a-folder.txt";
    std::ofstream(file) << "x";
    f->m_dpDestination->SetPath(wxString::FromUTF8(file.string()));
    ASSERT_EQ(std::string(f->m_dpDestination->GetPath().utf8_str()), file.string());
    EXPECT_TRUE(f->checklocation());
    EXPECT_EQ(g_filelocation, file.string());
    EXPECT_TRUE(modal.seen.empty());
}

TEST_F(OutputOption, OutputOkSavesAndConfirmsThenNamesUseTheSavedPrefix)
{
    fillValidPage();
    f->m_txtPrefix->ChangeValue("Invoice$1");
    click(f->m_bpOutputOK);
    expectOneBox(ss_profile_saved, ss_information, wxOK);

    ASSERT_TRUE(fs::exists(lastSettingFile()));
    nlohmann::json saved;
    {
        std::ifstream in(lastSettingFile());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(parseSettingsText(text, saved));
    }
    EXPECT_EQ(saved.value("FileFormat", ""), "<FP>_<SN>");
    EXPECT_EQ(saved.value("FilenamePrefix", ""), "Invoice$1");
    EXPECT_EQ(saved.value("OutputLocation", ""), dataDir.string());
    EXPECT_EQ(saved.value("SeqNumber", ""), "001");

    // The checked counter names the page; the "$1" of the prefix stays as typed.
    EXPECT_EQ(g_sessimagecount, 1);
    EXPECT_EQ(i_seqlength, 3);
    f->buildfilename(g_sessimagecount);
    EXPECT_EQ(s_gfilename, "Invoice$1_001");

    // A prefix typed without Output OK does not reach the names.
    f->m_txtPrefix->ChangeValue("Other");
    int next = 2;
    f->buildfilename(next);
    EXPECT_EQ(s_gfilename, "Invoice$1_002");
}

TEST_F(OutputOption, AFailedSaveIsReportedInsteadOfTheConfirmation)
{
    fillValidPage();
    s_lastsetting = (dataDir / "no-such-folder" / "lastsetting.json").string();
    click(f->m_bpOutputOK);
    ASSERT_EQ(modal.seen.size(), 1u);
    EXPECT_EQ(modal.seen[0].caption, ss_error);
    EXPECT_EQ(modal.seen[0].style, kErrorStyle);
    EXPECT_NE(modal.seen[0].message, ss_profile_saved);
    const SaveResult saved = saveLastSettings(*f);
    EXPECT_FALSE(saved.ok);
    EXPECT_FALSE(saved.error.empty());
    EXPECT_EQ(modal.seen[0].message, ss_save_failed + wxString::FromUTF8(saved.error));
}

TEST_F(OutputOption, SequenceFieldIsReadAsCounterAndDigitCount)
{
    const struct
    {
        const char* text;
        int counter;
        int digits;
    } cases[] = {{"", 1, 6}, {"007", 7, 3}, {"0000", 0, 4}, {"12abc", 12, 5}, {"0000000000001", 1, 13}};
    for (const auto& c : cases) {
        f->m_mtxtsqno->ChangeValue(c.text);
        EXPECT_TRUE(f->checkseqno()) << '"' << c.text << '"';
        EXPECT_EQ(g_sessimagecount, c.counter) << '"' << c.text << '"';
        EXPECT_EQ(i_seqlength, c.digits) << '"' << c.text << '"';
    }
    EXPECT_TRUE(modal.seen.empty());
    EXPECT_EQ(f->Powerof(10, i_seqlength), INT_MAX);
    EXPECT_EQ(f->Powerof(10, 3), 1000);
}

TEST_F(OutputOption, AGetAllRunNumbersItsPagesThroughTheSequenceField)
{
    struct Case
    {
        const char* field;
        int pages;
        std::vector<std::string> names;
        const char* fieldAfter;
    } cases[] = {
        {"998", 3, {"998", "999", "001"}, "002"},
        {"", 2, {"000001", "000002"}, "000003"},
        {"0000", 1, {"0001"}, "0002"},
    };
    f->m_txtFormat->ChangeValue("<SN>");
    for (const Case& c : cases) {
        f->m_mtxtsqno->ChangeValue(c.field);
        std::vector<std::string> names;
        {
            SequenceRun run(*f);
            for (int page = 0; page < c.pages; ++page) {
                ASSERT_TRUE(run.check()) << c.field;
                run.start();
                f->buildfilename(g_sessimagecount);
                names.push_back(s_gfilename);
                run.next();
            }
        }
        EXPECT_EQ(names, c.names) << '"' << c.field << '"';
        // The field shows the next number once the run is over.
        EXPECT_EQ(f->m_mtxtsqno->GetValue(), c.fieldAfter) << '"' << c.field << '"';
    }
}

TEST_F(OutputOption, NamesTakeTheMachinesNamesAndOneReadingOfTheClock)
{
    // The names the frame read at start-up.
    ASSERT_NE(c_hostname, nullptr);
    ASSERT_NE(c_logonname, nullptr);
    char host[256] = {};
    ASSERT_EQ(gethostname(host, 255), 0);
    EXPECT_STREQ(c_hostname, host);
    char login[256] = {};
    if (getlogin_r(login, 255) != 0) {
        const passwd* pw = getpwuid(geteuid());
        ASSERT_NE(pw, nullptr);
        std::snprintf(login, sizeof login, "%s", pw->pw_name);
    }
    EXPECT_STREQ(c_logonname, login);
    EXPECT_GT(std::strlen(c_logonname), 0u);

    f->m_txtFormat->ChangeValue("<HN>_<UN>");
    int counter = 1;
    f->buildfilename(counter);
    EXPECT_EQ(s_gfilename, std::string(c_hostname) + "_" + c_logonname);

    // Every time part comes from one instant between the two readings around the call.
    f->m_txtFormat->ChangeValue("<YYYY>-<MM>-<DD> <hh>:<mm>:<ss>.<ms>");
    const auto before = std::chrono::system_clock::now();
    f->buildfilename(counter);
    const auto after = std::chrono::system_clock::now();
    std::tm parts {};
    int ms = -1;
    ASSERT_EQ(std::sscanf(s_gfilename.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d", &parts.tm_year, &parts.tm_mon,
                          &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &ms),
              7)
        << s_gfilename;
    EXPECT_EQ(s_gfilename.size(), 23u);
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    parts.tm_isdst = -1;
    const auto named = std::chrono::system_clock::from_time_t(std::mktime(&parts)) + std::chrono::milliseconds(ms);
    EXPECT_GE(named, std::chrono::time_point_cast<std::chrono::milliseconds>(before));
    EXPECT_LE(named, after);
}

TEST_F(OutputOption, APatternTheLocaleCannotConvertIsNotTakenForEmpty)
{
    g_filenameprefix = "Image";
    f->m_txtFormat->ChangeValue(wxString::FromUTF8("<FP>_\xc3\xbc"));
    EXPECT_TRUE(f->CheckFilenameFormat());
    EXPECT_TRUE(modal.seen.empty());
    int counter = 1;
    f->buildfilename(counter);
    EXPECT_EQ(s_gfilename, "Image_\xc3\xbc");
}
