// The language switch on the real main frame: every label, title, item and picture follows the language
// choice, and every choice and slider goes on showing what it showed.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>

#include "app/globals.h"
#include "lang/lang_tables.h"
#include "settings/profile_options_frame.h"
#include "scanner_sim/ScannerSim.h"
#include "support/gui_fixture.h"
#include "tests/shared/file_io.h"

namespace {

// Indexed by the language constants and used only in failure messages, so the order must follow
// those constants.
const char* const kLanguageNames[kLanguageCount] = {"English", "Traditional Chinese", "Simplified Chinese"};

// Finds a row by the address of its text slot, not by the text, so slots that happen to hold equal
// text stay apart; returns nullptr for a slot not in the table.
const LangTextRow* rowOf(const wxString* slot)
{
    for (const LangTextRow& row : languageTextRows())
        if (row.slot == slot)
            return &row;
    return nullptr;
}

// Looks up a picture row by the slot's address, as rowOf does for text.
const LangPictureRow& pictureRowOf(const wxString* slot)
{
    const auto& rows = languagePictureRows();
    return *std::find_if(rows.begin(), rows.end(), [slot](const LangPictureRow& row) { return row.slot == slot; });
}

// The text is the slot's text in this language, and no other language's text for it.
void expectText(const wxString& label, const wxString* slot, int language, const std::string& where)
{
    // Long labels are wrapped to their column: the line breaks are layout, not text.
    wxString shown = label;
    // For example, a label wrapped as "Max Doc\nLength" compares as "Max Doc Length".
    shown.Replace("\n", " ");
    const LangTextRow* row = rowOf(slot);
    // ASSERT returns only from this helper, so the caller's loop goes on with the next control.
    ASSERT_NE(row, nullptr) << where;
    EXPECT_EQ(shown, wxString::FromUTF8(row->text[language])) << where << " (" << row->name << ")";
    for (int other = 0; other < kLanguageCount; ++other) {
        // Another language is checked only where its text differs; a text shared by two languages
        // would otherwise always fail.
        if (std::string(row->text[other]) != row->text[language]) {
            EXPECT_NE(shown, wxString::FromUTF8(row->text[other])) << where << " shows " << kLanguageNames[other];
        }
    }
}

// The bitmap shows exactly the picture in the file.
bool showsFile(const wxBitmap& bitmap, const wxString& path)
{
    // A missing or unreadable file would otherwise raise a wx log box; here it just makes the
    // result false.
    wxLogNull quiet;
    wxImage file(path, wxBITMAP_TYPE_PNG);
    if (!bitmap.IsOk() || !file.IsOk() || bitmap.GetSize() != file.GetSize())
        return false;
    const wxImage shown = bitmap.ConvertToImage();
    // Compares RGB bytes only, three per pixel, after the sizes were found equal.
    const size_t n = static_cast<size_t>(file.GetWidth()) * file.GetHeight() * 3;
    return std::equal(file.GetData(), file.GetData() + n, shown.GetData());
}

// Tests on the real frame's language switch; the lists below pair controls with the language slots
// they should show.
class LanguageSwitch : public FrameTest
{
protected:
    struct Labelled
    {
        // Several controls can share one slot, such as both address labels and both session-id
        // labels.
        const char* name;
        wxControl* control;
        const wxString* slot;
    };
    struct Pictured
    {
        const char* name;
        wxBitmapButton* button;
        const wxString* slot;
    };
    struct Choice
    {
        const char* name;
        wxChoice* choice;
        // Slots in item order: entry i is the text expected at item index i.
        std::vector<const wxString*> items;
    };
    struct MenuButton
    {
        const char* name;
        wxBitmapButton* button;
        // The four slots are the bitmap files for the normal, pressed, focus and mouse-over
        // states.
        const wxString *normal, *pressed, *focus, *current;
    };
    struct Member
    {
        const char* name;
        const wxBitmap* bitmap;
        const wxString* slot;
    };

    // Rebuilt from frame_ on each call, so it always refers to the frame under test.
    std::vector<Labelled> labels() const
    {
        PlenorFrame* f = frame_;
        return {
            {"m_stSIPAdd", f->m_stSIPAdd, &ss_scanname_ip},
            {"m_stSessionID", f->m_stSessionID, &ss_session_id},
            {"m_stScannerStatus", f->m_stScannerStatus, &ss_scanner_status},
            {"m_stImagesScanned", f->m_stImagesScanned, &ss_images_scanned},
            {"m_stAutoStart", f->m_stAutoStart, &ss_auto_start},
            {"m_stLanguage", f->m_stLanguage, &ss_language},
            {"m_stMaxDocLength", f->m_stMaxDocLength, &ss_max_doc_length},
            {"m_chkMergePDF", f->m_chkMergePDF, &ss_mergepdf},
            {"m_stConnectionTitle", f->m_stConnectionTitle, &ss_connection},
            {"m_stScanStatusTitle", f->m_stScanStatusTitle, &ss_scan_status},
            {"m_stCIpAdd", f->m_stCIpAdd, &ss_scanname_ip},
            {"m_stStatus", f->m_stStatus, &ss_status},
            {"m_stScannerName", f->m_stScannerName, &ss_scanner_name},
            {"m_stConnSessionID", f->m_stConnSessionID, &ss_session_id},
            {"m_stStatusImagesScanned", f->m_stStatusImagesScanned, &ss_images_scanned},
            {"m_stPaperDetected", f->m_stPaperDetected, &ss_paper_detected},
            {"m_stImagesStored", f->m_stImagesStored, &ss_images_stored_on_scanner},
            {"m_stLastError", f->m_stLastError, &ss_last_error},
            {"m_stMemory", f->m_stMemory, &ss_memory_available},
            {"m_stProfile", f->m_stProfile, &ss_profile},
            {"m_stColor", f->m_stColor, &ss_color_mode},
            {"m_stDPI", f->m_stDPI, &ss_dpi},
            {"m_stSide", f->m_stSide, &ss_scan_side},
            {"m_stBlankPage", f->m_stBlankPage, &ss_skip_bp},
            {"m_stOutputFormat", f->m_stOutputFormat, &ss_output_format},
            {"m_stAutoBright", f->m_stAutoBright, &ss_color_auto_brightness},
            {"m_stBinMode", f->m_stBinMode, &ss_binarization_mode},
            {"m_stContrast", f->m_stContrast, &ss_contrast},
            {"m_stBS", f->m_stBS, &ss_background_Smoothing},
            {"m_stBSAgg", f->m_stBSAgg, &ss_background_Smoothing_Ag},
            {"m_stFB", f->m_stFB, &ss_foreground_boldness},
            {"m_stFBAgg", f->m_stFBAgg, &ss_FA},
            {"m_stCDO", f->m_stCDO, &ss_Color_Drop_Out},
            {"m_stCDOAgg", f->m_stCDOAgg, &ss_CDO_Ag},
            {"m_stBalMode", f->m_stBalMode, &ss_Color_BM},
            {"m_stBalAgg", f->m_stBalAgg, &ss_Color_B_Ag},
            {"m_stBalRed", f->m_stBalRed, &ss_Color_CBR},
            {"m_stBalBlue", f->m_stBalBlue, &ss_Color_CBB},
            {"m_stBalGreen", f->m_stBalGreen, &ss_Color_CBG},
            {"m_stPrefix", f->m_stPrefix, &ss_filename_prefix},
            {"m_stSeqNo", f->m_stSeqNo, &ss_sequence_number},
            {"m_stSeqNoHint", f->m_stSeqNoHint, &ss_minimum_3},
            {"m_stFormat", f->m_stFormat, &ss_filename_format},
            {"m_stDestination", f->m_stDestination, &ss_output_dest},
            {"m_stCurrentSetting", f->m_stCurrentSetting, &st_scanner_setting},
        };
    }

    // Both OK buttons share si_ok, so they are expected to show the same file.
    std::vector<Pictured> pictured() const
    {
        PlenorFrame* f = frame_;
        return {
            {"m_bpStartSession", f->m_bpStartSession, &si_start_session},
            {"m_bpEndSession", f->m_bpEndSession, &si_end_session},
            {"m_bpStartScan", f->m_bpStartScan, &si_start_scan},
            {"m_bpGet1Image", f->m_bpGet1Image, &si_get_one_image},
            {"m_bpGetAllImage", f->m_bpGetAllImage, &si_get_all_image},
            {"m_bpDelete1Image", f->m_bpDelete1Image, &si_delete_one_image},
            {"m_bpDeleteallImage", f->m_bpDeleteallImage, &si_delete_all_image},
            {"m_bpStopScan", f->m_bpStopScan, &si_stop_scan},
            {"m_bpSettingOK", f->m_bpSettingOK, &si_ok},
            {"m_bpConnect", f->m_bpConnect, &si_scanner_status},
            {"m_bpGetStatus", f->m_bpGetStatus, &si_scan_status},
            {"m_bpApply", f->m_bpApply, &si_apply},
            {"m_bpProfileOK", f->m_bpProfileOK, &si_save},
            {"m_bpOutputOK", f->m_bpOutputOK, &si_ok},
            {"m_bpOutputCancel", f->m_bpOutputCancel, &si_cancel},
            {"m_bpGetLog", f->m_bpGetLog, &si_scannerlog},
        };
    }

    // The item order here is the order of the choice's indices: for m_pdColor, 1 is Gray and 2 is
    // black and white, as the scanner tests use them.
    std::vector<Choice> choices() const
    {
        PlenorFrame* f = frame_;
        return {
            {"m_pdAutoStart", f->m_pdAutoStart, {&sl_l_no, &sl_l_yes}},
            {"m_pdColor", f->m_pdColor, {&sl_l_color, &sl_l_Gray, &sl_l_BW, &sl_l_color_BW}},
            {"m_pdSide", f->m_pdSide, {&sl_l_duplex, &sl_l_simplex}},
            {"m_pdBlankPage", f->m_pdBlankPage, {&sl_l_no, &sl_l_yes}},
            {"m_pdOutputFormat", f->m_pdOutputFormat, {&sl_l_images, &sl_l_singlepage_c_pdf}},
            {"m_pdAutoBright", f->m_pdAutoBright, {&sl_l_i_none, &sl_l_auto}},
            {"m_pdBinMode", f->m_pdBinMode, {&sl_l_ithersholding, &sl_l_i_none}},
            {"m_pdBS", f->m_pdBS, {&sl_l_i_none, &sl_l_auto, &sl_l_auto_adv}},
            {"m_pdFB", f->m_pdFB, {&sl_l_i_none, &sl_l_auto, &sl_l_auto_adv}},
            {"m_pdCDO",
             f->m_pdCDO,
             {&sl_l_i_none, &sl_l_red, &sl_l_green, &sl_l_blue, &sl_l_orange, &sl_l_orange_red, &sl_l_predominant,
              &sl_l_multiple}},
            {"m_pdBalMode", f->m_pdBalMode, {&sl_l_i_none, &sl_l_auto, &sl_l_auto_adv, &sl_l_manual}},
        };
    }

    // Scan starts as the page shown, so its normal bitmap is its pressed picture and its
    // mouse-over bitmap is its focus picture; the other buttons use their own files for each
    // state.
    std::vector<MenuButton> menu() const
    {
        PlenorFrame* f = frame_;
        return {
            {"Scan", f->m_bpMenuScan, &si_scan_press, &si_scan_press, &si_scan_press, &si_scan_focus},
            {"Connection", f->m_bpMenuConnection, &si_connection, &si_connection_press, &si_connection_focus,
             &si_connection_focus},
            {"Profile", f->m_bpMenuProfile, &si_sprofile, &si_sprofile_press, &si_sprofile_focus, &si_sprofile_focus},
            {"Output", f->m_bpMenuOutput, &si_output_option, &si_output_option_press, &si_output_option_focus,
             &si_output_option_focus},
            {"Log", f->m_bpMenuLog, &si_log, &si_log_press, &si_log_focus, &si_log_focus},
            {"About", f->m_bpMenuAbout, &si_about, &si_about_press, &si_about_focus, &si_about_focus},
        };
    }

    // The frame's own copies of the menu pictures, which the highlight swaps onto the buttons.
    std::vector<Member> members() const
    {
        PlenorFrame* f = frame_;
        return {
            {"m_bmpScan", &f->m_bmpScan, &si_scan},
            {"m_bmpScanPress", &f->m_bmpScanPress, &si_scan_press},
            {"m_bmpConnection", &f->m_bmpConnection, &si_connection},
            {"m_bmpConnectionPress", &f->m_bmpConnectionPress, &si_connection_press},
            {"m_bmpProfile", &f->m_bmpProfile, &si_sprofile},
            {"m_bmpProfilePress", &f->m_bmpProfilePress, &si_sprofile_press},
            {"m_bmpOutput", &f->m_bmpOutput, &si_output_option},
            {"m_bmpOutputPress", &f->m_bmpOutputPress, &si_output_option_press},
            {"m_bmpLog", &f->m_bmpLog, &si_log},
            {"m_bmpLogPress", &f->m_bmpLogPress, &si_log_press},
            {"m_bmpAbout", &f->m_bmpAbout, &si_about},
            {"m_bmpAboutPress", &f->m_bmpAboutPress, &si_about_press},
        };
    }

    // Every text and picture of the window is in this language.
    void expectWholeWindowIn(int language)
    {
        // Adds the language name to every failure raised below, including those in expectText.
        SCOPED_TRACE(kLanguageNames[language]);
        PlenorFrame* f = frame_;
        // The global language, the language choice and every text checked below must agree.
        EXPECT_EQ(g_language, language);
        EXPECT_EQ(f->m_ChLang->GetSelection(), language);
        // The title stays the same in every language.
        EXPECT_EQ(f->GetTitle(), "DO Driverless Scanner");

        const wxString* pageTitles[] = {&st_scan, &st_connection, &st_profile, &st_output_option, &st_log};
        ASSERT_EQ(f->m_NB->GetPageCount(), 5u);
        for (size_t page = 0; page < 5; ++page)
            expectText(f->m_NB->GetPageText(page), pageTitles[page], language, "page " + std::to_string(page));

        for (const Labelled& l : labels())
            expectText(l.control->GetLabel(), l.slot, language, l.name);
        // The grid's column headers follow the language even without a session.
        expectText(f->m_gridSetting->GetColLabelValue(0), &ss_scanner_property, language, "grid column 0");
        expectText(f->m_gridSetting->GetColLabelValue(1), &ss_scanner_value, language, "grid column 1");

        for (const Choice& c : choices()) {
            // The count is checked first so that GetString is never asked for an index past the
            // end.
            ASSERT_EQ(c.choice->GetCount(), c.items.size()) << c.name;
            for (size_t i = 0; i < c.items.size(); ++i)
                expectText(c.choice->GetString(i), c.items[i], language,
                           std::string(c.name) + " item " + std::to_string(i));
        }

        // The token list: four words in this language, then the fixed tokens, "_" selected.
        ASSERT_EQ(f->m_LB->GetCount(), 12u);
        // The first four entries of the list box change with the language; the other eight are
        // format tokens that never do.
        const wxString* tokenWords[] = {&sl_l_FP, &sl_l_HN, &sl_l_UN, &sl_l_SN};
        for (size_t i = 0; i < 4; ++i)
            expectText(f->m_LB->GetString(i), tokenWords[i], language, "m_LB item " + std::to_string(i));
        const char* fixed[] = {"YYYY", "MM", "DD", "hh", "mm", "ss", "ms", "_"};
        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ(f->m_LB->GetString(4 + i), fixed[i]);
        // Index 11 is the last fixed token, "_", that is 4 + 7.
        EXPECT_EQ(f->m_LB->GetSelection(), 11);

        // Choices whose items are the same in every language keep them.
        const wxString languages[] = {"English", wxString::FromUTF8("繁體中文"), wxString::FromUTF8("简体中文")};
        ASSERT_EQ(f->m_ChLang->GetCount(), 3u);
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(f->m_ChLang->GetString(i), languages[i]);
        // The profile choice lists 1 to 8 in every language.
        ASSERT_EQ(f->m_pdProfile->GetCount(), 8u);
        for (unsigned i = 0; i < 8; ++i)
            EXPECT_EQ(f->m_pdProfile->GetString(i), std::to_string(i + 1));
        ASSERT_EQ(f->m_pdDPI->GetCount(), 2u);
        EXPECT_EQ(f->m_pdDPI->GetString(0), "300");
        EXPECT_EQ(f->m_pdDPI->GetString(1), "200");

        // Pictures: the slots hold this language's files, and the buttons show them.
        const wxString folder = wxString::FromUTF8(dataDir.string() + "/images/");
        // Each slot must hold exactly this language's path, not just point to a file that exists.
        for (const LangPictureRow& row : languagePictureRows())
            EXPECT_EQ(*row.slot, folder + wxString::FromUTF8(languagePicturePath(language, row))) << row.name;
        for (const Pictured& p : pictured()) {
            EXPECT_TRUE(showsFile(p.button->GetBitmap(), *p.slot)) << p.name << " does not show " << *p.slot;
            // And not another language's picture, where the two differ ("取消" is the same in both Chinese).
            for (int other = 0; other < kLanguageCount; ++other) {
                // Builds the same picture's path for the other language.
                const wxString otherFile =
                    folder + wxString::FromUTF8(languagePicturePath(other, pictureRowOf(p.slot)));
                // Skipped where the other file shows the same pixels, since the button could not
                // be told apart from it.
                if (other != language && !showsFile(wxBitmap(wxImage(otherFile)), *p.slot)) {
                    EXPECT_FALSE(showsFile(p.button->GetBitmap(), otherFile)) << p.name << " shows " << otherFile;
                }
            }
        }
        // All four states are checked, because the highlight and the language switch each set
        // different ones.
        for (const MenuButton& m : menu()) {
            EXPECT_TRUE(showsFile(m.button->GetBitmap(), *m.normal)) << m.name << " normal";
            EXPECT_TRUE(showsFile(m.button->GetBitmapPressed(), *m.pressed)) << m.name << " pressed";
            EXPECT_TRUE(showsFile(m.button->GetBitmapFocus(), *m.focus)) << m.name << " focus";
            EXPECT_TRUE(showsFile(m.button->GetBitmapCurrent(), *m.current)) << m.name << " mouse-over";
        }
        // The frame's own copies must be reloaded too, or the highlight would put the old
        // language's picture back.
        for (const Member& m : members())
            EXPECT_TRUE(showsFile(*m.bitmap, *m.slot)) << m.name;
    }
};

TEST_F(LanguageSwitch, EveryTextAndPictureFollowsTheChoice)
{
    PlenorFrame* f = makeFrame();
    expectWholeWindowIn(kEnglish);
    // This order makes each of the six possible changes between two languages happen once: English
    // to Traditional, Traditional to Simplified, Simplified to English, English to Simplified,
    // Simplified to Traditional, and Traditional to English.
    for (int language :
         {kTraditionalChinese, kSimplifiedChinese, kEnglish, kSimplifiedChinese, kTraditionalChinese, kEnglish}) {
        choose(f->m_ChLang, language);
        expectWholeWindowIn(language);
    }
    // No switch showed a message box.
    EXPECT_TRUE(modal.seen.empty());
}

// What the Profile page and the Scan page's Auto Start and Max Doc Length show, with the option rules'
// part in it: which dependent sliders are shown and which choices are enabled.
struct PageState
{
    std::vector<int> selections;  // every choice of the profile options, then Auto Start and the profile choice
    std::vector<int> sliders;     // every slider of the profile options, then Max Doc Length
    std::vector<bool> shown;      // the dependent sliders
    bool colorEnabled = false, blankPageEnabled = false;

    // Compares every field, so a change in any selection, slider value, visibility or enabled
    // state counts as a difference.
    bool operator==(const PageState& o) const
    {
        return selections == o.selections && sliders == o.sliders && shown == o.shown &&
            colorEnabled == o.colorEnabled && blankPageEnabled == o.blankPageEnabled;
    }
};

// Reads the page through the same bindings the program uses, so the selections and sliders come in
// binding order with the extra controls appended after them.
PageState pageStateOf(PlenorFrame* f)
{
    PageState state;
    for (const ProfileOptionBinding& b : profileOptionBindings()) {
        // Each binding holds either a choice member pointer or a slider member pointer, which ->*
        // applies to this frame.
        if (b.choice)
            state.selections.push_back((f->*b.choice)->GetSelection());
        else
            state.sliders.push_back((f->*b.slider)->GetValue());
    }
    state.selections.push_back(f->m_pdAutoStart->GetSelection());
    state.selections.push_back(f->m_pdProfile->GetSelection());
    state.sliders.push_back(f->m_slMaxDocLength->GetValue());
    // These seven sliders are the ones the option rules show or hide; the fixed order keeps two
    // states comparable element by element.
    for (wxWindow* w : std::initializer_list<wxWindow*> {f->m_slBSAgg, f->m_slFBAgg, f->m_slCDOAgg, f->m_slBalAgg,
                                                         f->m_slBalRed, f->m_slBalBlue, f->m_slBalGreen})
        state.shown.push_back(w->IsShown());
    state.colorEnabled = f->m_pdColor->IsEnabled();
    state.blankPageEnabled = f->m_pdBlankPage->IsEnabled();
    return state;
}

// Gives a readable form of a state for failure messages, such as "choices 2 1 ..., sliders -4 3
// ..., shown 0 1 ...".
std::string describe(const PageState& s)
{
    std::string out = "choices";
    for (int v : s.selections)
        out += " " + std::to_string(v);
    out += ", sliders";
    for (int v : s.sliders)
        out += " " + std::to_string(v);
    out += ", shown";
    for (bool v : s.shown)
        out += v ? " 1" : " 0";
    return out + (s.colorEnabled ? ", colour enabled" : ", colour disabled") +
        (s.blankPageEnabled ? ", blank page enabled" : ", blank page disabled");
}

// Each row starts with the start language of the case that uses it, re-choosing it once, and then
// goes through the other two: row 0 ends in English and row 1 in Traditional Chinese.
const int kOtherLanguages[][kLanguageCount] = {
    {kTraditionalChinese, kSimplifiedChinese, kEnglish},
    {kEnglish, kSimplifiedChinese, kTraditionalChinese},
};

class LanguageSwitchWithScanner : public ScannerFrameTest
{
protected:
    // Collects the bodies of the configuration PUTs in the order the simulator got them.
    std::vector<std::string> configurationBodies() const
    {
        std::vector<std::string> bodies;
        for (const auto& request : sim.requests())
            if (request.method == "PUT" && request.path == "/api/session/configuration")
                bodies.push_back(request.body);
        return bodies;
    }
};

// Applied values stay on the page through every language, and the next Apply sends and stores them again.
TEST_F(LanguageSwitchWithScanner, AppliedValuesStayAndTheNextApplySendsThemAgain)
{
    struct Case
    {
        const char* name;
        int startLanguage;
        int color;  // the Color Mode applied
    };
    const Case cases[] = {
        {"BW applied, then English", kTraditionalChinese, 2},
        {"Gray applied, then Traditional Chinese", kEnglish, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new frame, so the previous case's frame is closed first.
        if (frame_)
            closeFrame();
        resetProgramGlobals();
        // With the profile store removed, its content after Apply comes only from this case.
        std::filesystem::remove(jsonDir / "JSONprofiles.json");
        // The last settings hold only the language, so the frame starts in the case's start
        // language.
        writeFile(jsonDir / "lastsetting.json", R"({"Language":)" + std::to_string(c.startLanguage) + "}");
        PlenorFrame* f = makeFrame();
        typeScannerAddress();
        click(f->m_bpStartSession);
        ASSERT_TRUE(b_connected);

        choose(f->m_pdColor, c.color);
        // Item 3 of the balance mode is manual, which the red balance value belongs with.
        choose(f->m_pdBalMode, 3);
        f->m_slBalRed->SetValue(-20);
        f->m_slContrast->SetValue(17);
        // Clearing the boxes and requests here counts only what Apply does.
        modal.clear();
        sim.clearRequests();
        click(f->m_bpApply);
        ASSERT_EQ(modal.messages(), std::vector<wxString> {ss_configuration_data_send});
        const std::vector<std::string> applied = configurationBodies();
        ASSERT_EQ(applied.size(), 1u);
        // Snapshot of the profile file and page after the first Apply, to compare with after the
        // switches.
        const std::string storedProfiles = readFile(jsonDir / "JSONprofiles.json");
        const PageState before = pageStateOf(f);

        // A case starting in English takes row 1; any other takes row 0.
        for (int language : kOtherLanguages[c.startLanguage == kEnglish ? 1 : 0]) {
            choose(f->m_ChLang, language);
            EXPECT_TRUE(pageStateOf(f) == before)
                << kLanguageNames[language] << ": " << describe(pageStateOf(f)) << "\nwas " << describe(before);
        }
        // The slot now holds the last language's word, so this checks that the same item is shown
        // in that language.
        EXPECT_EQ(f->m_pdColor->GetStringSelection(), c.color == 2 ? sl_l_BW : sl_l_Gray);

        modal.clear();
        sim.clearRequests();
        click(f->m_bpApply);
        EXPECT_EQ(modal.messages(), std::vector<wxString> {ss_configuration_data_send});
        // The second Apply must send byte for byte the same body and leave the stored profiles
        // unchanged.
        EXPECT_EQ(configurationBodies(), applied);
        EXPECT_EQ(readFile(jsonDir / "JSONprofiles.json"), storedProfiles);
    }
}

// Edits not applied survive a switch: the page keeps what it showed, not the profile last loaded, and the
// option rules run on it (a refused advanced mode goes back to the loaded profile's item, without a box).
TEST_F(LanguageSwitch, AnEditNotAppliedSurvivesASwitch)
{
    struct Case
    {
        const char* name;
        void (*edit)(PlenorFrame*);
        // When set, the case checks its own expected result instead of comparing with the state
        // before the switches.
        void (*expectAfter)(PlenorFrame*);  // nullptr: the page is as it was
    };
    const Case cases[] = {
        {"every option changed, image output",
         [](PlenorFrame* f) {
             f->m_pdProfile->SetSelection(5);
             f->m_pdAutoStart->SetSelection(1);
             f->m_slMaxDocLength->SetValue(250);
             // Eleven items for the choices and eight values for the sliders, taken in binding
             // order; the counts must follow profileOptionBindings.
             const int items[] = {2, 1, 0, 1, 0, 1, 1, 2, 1, 6, 3};
             const int values[] = {-4, 3, 7, -1, 21, -33, 45, -12};
             size_t choice = 0, slider = 0;
             for (const ProfileOptionBinding& b : profileOptionBindings()) {
                 if (b.choice)
                     (f->*b.choice)->SetSelection(items[choice++]);
                 else
                     (f->*b.slider)->SetValue(values[slider++]);
             }
             // SetSelection and SetValue send no events, so the option rules are run by calling
             // HideShowControl directly.
             f->HideShowControl();
         },
         nullptr},
        {"PDF output",
         [](PlenorFrame* f) {
             f->m_pdOutputFormat->SetSelection(1);
             f->HideShowControl();
         },
         nullptr},
        {"no item shown", [](PlenorFrame* f) { f->m_pdCDO->SetSelection(wxNOT_FOUND); }, nullptr},
        {"advanced smoothing with PDF output is refused",
         [](PlenorFrame* f) {
             // The loaded profile's smoothing item is 1, which the refusal is expected to go back
             // to.
             g_backgroundsmoothing = 1;
             f->m_pdOutputFormat->SetSelection(1);
             f->HideShowControl();
             // Chosen after the rules ran, so the advanced item with PDF output is refused only by
             // the rules the switch runs.
             f->m_pdBS->SetSelection(2);
         },
         [](PlenorFrame* f) {
             EXPECT_EQ(f->m_pdBS->GetSelection(), 1);
             EXPECT_FALSE(f->m_slBSAgg->IsShown());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (frame_)
            closeFrame();
        resetProgramGlobals();
        PlenorFrame* f = makeFrame();
        // The profile last loaded differs from every edit.
        g_color = 1;
        g_colordropout = 4;
        g_slbalred = 9;
        g_autostart = 0;
        g_lastprofile = 2;
        c.edit(f);
        const PageState before = pageStateOf(f);
        for (int language : kOtherLanguages[0]) {
            choose(f->m_ChLang, language);
            if (c.expectAfter) {
                c.expectAfter(f);
            } else {
                EXPECT_TRUE(pageStateOf(f) == before)
                    << kLanguageNames[language] << ": " << describe(pageStateOf(f)) << "\nwas " << describe(before);
            }
        }
        // The refusal, like every other case, happens without a message box.
        EXPECT_TRUE(modal.seen.empty());
    }
}

// Every profile option is bound to one global and one control of its own kind.
TEST(ProfileOptions, EveryOptionHasOneBinding)
{
    const auto& bindings = profileOptionBindings();
    for (const ProfileOption& option : profileOptions()) {
        // Matches on the value pointer, so two bindings for one option would count 2 and fail.
        const auto bound = std::count_if(bindings.begin(), bindings.end(),
                                         [&](const ProfileOptionBinding& b) { return b.value == option.value; });
        EXPECT_EQ(bound, 1) << option.jsonKey;
    }
    // The bindings are expected in the same order as the options, so they are compared index by
    // index.
    for (size_t i = 0; i < bindings.size(); ++i) {
        const bool isChoice = profileOptions()[i].control == OptionControl::choice;
        EXPECT_EQ(bindings[i].value, profileOptions()[i].value) << profileOptions()[i].jsonKey;
        EXPECT_EQ(bindings[i].choice != nullptr, isChoice) << profileOptions()[i].jsonKey;
        EXPECT_EQ(bindings[i].slider != nullptr, !isChoice) << profileOptions()[i].jsonKey;
        // Each binding's global is compared with every earlier one, so no two options write the
        // same global.
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(bindings[i].global, bindings[j].global) << profileOptions()[i].jsonKey;
    }
}

TEST_F(LanguageSwitch, NoSelectionKeepsTheLanguage)
{
    PlenorFrame* f = makeFrame();
    choose(f->m_ChLang, kTraditionalChinese);
    // A choice with no item selected must leave Traditional Chinese as the language.
    choose(f->m_ChLang, wxNOT_FOUND);
    expectWholeWindowIn(kTraditionalChinese);
}

TEST_F(LanguageSwitch, WithoutSessionTheGridKeepsItsRows)
{
    PlenorFrame* f = makeFrame();
    ASSERT_GE(f->m_gridSetting->GetNumberRows(), 1);
    // Fills the first row by hand; without a session, the switch is expected to leave row contents
    // alone.
    f->m_gridSetting->SetRowLabelValue(0, "Color Mode");
    f->m_gridSetting->SetCellValue(0, 0, "Gray");
    choose(f->m_ChLang, kTraditionalChinese);
    EXPECT_EQ(f->m_gridSetting->GetRowLabelValue(0), "Color Mode");
    EXPECT_EQ(f->m_gridSetting->GetCellValue(0, 0), "Gray");
    // Only the column header changes to the new language.
    EXPECT_EQ(f->m_gridSetting->GetColLabelValue(0), wxString::FromUTF8("屬性"));
}

TEST_F(LanguageSwitch, LangConfigConvertUsesTheCurrentLanguage)
{
    PlenorFrame* f = makeFrame();
    choose(f->m_ChLang, kTraditionalChinese);
    // The conversion also sets the global output format; it is "PDF" after this value and is
    // checked to stay so after a value that is not a format.
    EXPECT_EQ(f->LangConfigConvert("SinglePageColorPDFPlus2TIFs"), wxString::FromUTF8("彩色PDF加單頁Tiff"));
    EXPECT_EQ(g_scanneroutputformat, "PDF");
    EXPECT_EQ(f->LangConfigConvert("Dither"), wxString::FromUTF8("多種"));
    EXPECT_EQ(g_scanneroutputformat, "PDF");
    choose(f->m_ChLang, kEnglish);
    EXPECT_EQ(f->LangConfigConvert("AutomaticAdvanced"), "Automatic (Advanced)");
}

TEST_F(LanguageSwitch, WithASessionOpenTheGridIsReadAgainInTheNewLanguage)
{
    scanner_sim::ScannerSim sim;
    // start returns a positive number when the simulator is running.
    ASSERT_GT(sim.start(), 0);
    PlenorFrame* f = makeFrame();
    f->m_SIPAdd->SetValue(sim.address());
    click(f->m_bpStartSession);
    ASSERT_TRUE(b_connected);
    modal.clear();
    // Only the requests made by the switch are counted from here on.
    sim.clearRequests();

    choose(f->m_ChLang, kTraditionalChinese);

    int configurationReads = 0;
    for (const auto& request : sim.requests())
        configurationReads += request.method == "GET" && request.path == "/api/session/configuration";
    // The switch reads the configuration once and does so without a message box.
    EXPECT_EQ(configurationReads, 1);
    EXPECT_TRUE(modal.seen.empty());

    // Every row name and word value now reads in Traditional Chinese; none is left in English.
    wxGrid* grid = f->m_gridSetting;
    ASSERT_EQ(grid->GetNumberRows(), 21);
    int chinese = 0;
    for (int r = 0; r < grid->GetNumberRows(); ++r) {
        for (int c = 0; c < 2; ++c) {
            const wxString cell = grid->GetCellValue(r, c);
            for (const LangTextRow& row : languageTextRows()) {
                const wxString english = wxString::FromUTF8(row.text[kEnglish]);
                const wxString tc = wxString::FromUTF8(row.text[kTraditionalChinese]);
                // Only rows whose English and Traditional Chinese texts differ are checked and
                // counted.
                if (english != tc) {
                    EXPECT_NE(cell, english) << "row " << r << " column " << c << " (" << row.name << ")";
                }
                chinese += cell == tc && english != tc;
            }
        }
    }
    // 21 row names plus 9 word values, less one, is at least 29 Chinese cells.
    EXPECT_GE(chinese, 21 + 9 - 1) << "every row name and the word values, ss_dpi aside";
    sim.stop();
}

// Counts what would reach the operator as a log box.
class CountingLog : public wxLog
{
public:
    int records = 0;

protected:
    // Every record counts, whatever its level, so any log output makes the test fail.
    void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override { ++records; }
};

TEST_F(LanguageSwitch, MissingPicturesLeaveButtonsEmptyAndTheSwitchGoesOn)
{
    PlenorFrame* f = makeFrame();
    // A folder that does not exist; the trailing slash matters because picture paths are appended
    // to it directly.
    s_imagepath = (dataDir / "nowhere").string() + "/";
    auto* log = new CountingLog;
    // SetActiveTarget returns the target it replaces, which is put back before the counting log is
    // deleted.
    wxLog* previous = wxLog::SetActiveTarget(log);
    choose(f->m_ChLang, kSimplifiedChinese);
    // Flushing delivers any buffered record before the count is read.
    wxLog::FlushActive();
    wxLog::SetActiveTarget(previous);
    EXPECT_EQ(log->records, 0);
    delete log;

    // The slots still get their new paths, under the Simplified Chinese subfolder.
    EXPECT_TRUE(si_start_session.StartsWith(wxString::FromUTF8(s_imagepath + "SC/")));
    EXPECT_FALSE(f->m_bpStartSession->GetBitmap().IsOk());
    EXPECT_FALSE(f->m_bmpScan.IsOk());
    EXPECT_FALSE(f->m_bpMenuAbout->GetBitmapCurrent().IsOk());
    // The steps after the pictures still ran.
    EXPECT_EQ(f->m_NB->GetPageText(4), wxString::FromUTF8("日志"));
    EXPECT_EQ(f->m_stMemory->GetLabel(), wxString::FromUTF8("可用内存"));
    EXPECT_EQ(f->m_LB->GetSelection(), 11);
    EXPECT_EQ(f->m_gridSetting->GetColLabelValue(1), wxString::FromUTF8("数值"));
    EXPECT_TRUE(modal.seen.empty());
}

// Where each window of the tree sits, one line per window.
std::string placesOf(wxWindow* window)
{
    // One line per window, with its class name, label and rectangle, e.g. wxStaticText "Profile"
    // 10,40 60x17.
    const wxRect r = window->GetRect();
    std::string out = wxString(window->GetClassInfo()->GetClassName()).utf8_string() + " \"" +
        window->GetLabel().utf8_string() + "\" " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
        std::to_string(r.width) + "x" + std::to_string(r.height) + "\n";
    // Children follow their parent depth first, so equal strings mean the same tree with the same
    // places.
    for (wxWindow* child : window->GetChildren())
        out += placesOf(child);
    return out;
}

// A window started in a language is measured once with that language's texts in place: it is laid out as
// the window started in English and then switched to that language, and no label is cut.
TEST_F(LanguageSwitch, AWindowStartedInALanguageIsLaidOutForItsTexts)
{
    // Layouts of a frame started in English and then switched to each language, with the switch to
    // English first re-choosing the language already shown.
    std::string switched[kLanguageCount];
    {
        writeFile(jsonDir / "lastsetting.json", R"({"Language":0})");
        PlenorFrame* f = makeFrame();
        for (int language = 0; language < kLanguageCount; ++language) {
            choose(f->m_ChLang, language);
            // flush lets the layout after each switch finish before the windows are measured.
            flush();
            switched[language] = placesOf(f);
        }
        closeFrame();
    }
    // Then a new frame is started directly in each language, to compare with the switched layout.
    for (int language = 0; language < kLanguageCount; ++language) {
        writeFile(jsonDir / "lastsetting.json", R"({"Language":)" + std::to_string(language) + "}");
        PlenorFrame* f = makeFrame();
        flush();
        EXPECT_EQ(f->m_ChLang->GetSelection(), language);
        EXPECT_EQ(placesOf(f), switched[language]) << kLanguageNames[language];
        std::vector<wxStaticText*> labels;
        collectLabels(f, labels);
        ASSERT_FALSE(labels.empty());
        for (wxStaticText* label : labels) {
            const int shown = label->GetSize().x;
            // The cached best size is dropped so that it is measured again from the label's
            // current text.
            label->InvalidateBestSize();
            // A shown width smaller than the best width means the text does not fit.
            EXPECT_GE(shown, label->GetBestSize().x)
                << kLanguageNames[language] << ": \"" << label->GetLabel() << "\" is cut";
        }
        closeFrame();
    }
}

// Development aid: with OSTRELSCAN_SCREENSHOTS set to a folder, saves every page in every language there.
TEST_F(LanguageSwitch, Screenshots)
{
    const char* folder = std::getenv("OSTRELSCAN_SCREENSHOTS");
    // Without the variable, the test is skipped rather than failed.
    if (!folder)
        GTEST_SKIP() << "set OSTRELSCAN_SCREENSHOTS to a folder to take screenshots";
    PlenorFrame* f = makeFrame();
    // The window is moved to the screen corner because the capture takes the whole screen.
    f->Move(0, 0);
    // Indexed by the language constants, for the file names.
    const char* code[] = {"en", "tc", "sc"};
    // The window as constructed, each Chinese set, then English again after a switch back.
    const int sequence[] = {kEnglish, kTraditionalChinese, kSimplifiedChinese, kEnglish};
    for (size_t step = 0; step < std::size(sequence); ++step) {
        const int language = sequence[step];
        // Step 0 keeps the window as it was built; every later step switches language first.
        if (step > 0)
            choose(f->m_ChLang, language);
        for (size_t page = 0; page < f->m_NB->GetPageCount(); ++page) {
            // SetSelection sends the page-change events, so the highlight and the late page setup
            // run as for a tab click.
            f->m_NB->SetSelection(page);
            // Twenty rounds of event handling, a 20 ms pause and a yield, about 400 ms in all,
            // give the page time to paint before the capture.
            for (int i = 0; i < 20; ++i) {
                flush();
                wxMilliSleep(20);
                wxTheApp->Yield(true);
            }
            // For example, step 1 in Traditional Chinese on page 2 gives "1_tc_page2.png".
            const std::string file = std::string(folder) + "/" + std::to_string(step) + "_" + code[language] + "_page" +
                std::to_string(page) + ".png";
            // Runs ImageMagick's import on the whole screen; a non-zero exit fails the test and
            // names the file.
            EXPECT_EQ(std::system(("import -window root '" + file + "'").c_str()), 0) << file;
        }
    }
}

}  // namespace
