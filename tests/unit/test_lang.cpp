// The compiled-in language sets, the slot filling and the configuration-word table.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/globals.h"
#include "lang/lang_tables.h"

namespace {

// Indexed by the language number passed to applyLanguage, in the same order as each row's text
// columns and the EN/TC/SC picture folders.
const char* const kLanguageNames[kLanguageCount] = {"English", "Traditional Chinese", "Simplified Chinese"};

// Texts that are the same in every language because they are not words.
const std::set<std::string> kSameInEveryLanguage = {"ss_dpi"};

// Row texts are UTF-8 byte strings. Converting them explicitly lets the Chinese texts compare
// equal with the wxString slots.
wxString utf8(const char* text) { return wxString::FromUTF8(text); }

// Looks up the row whose slot pointer is the given global. The tests use it to name the row in
// failure messages and to read its text column.
const LangTextRow& rowOf(const wxString* slot)
{
    for (const LangTextRow& row : languageTextRows())
        if (row.slot == slot)
            return row;
    // A slot with no row records a failure but lets the test go on. The static empty row returned
    // has a null slot and empty texts, so callers can still read name and text.
    ADD_FAILURE() << "slot has no row";
    static const LangTextRow none {nullptr, "", {"", "", ""}};
    return none;
}

std::map<const wxString*, wxString> snapshotSlots()
{
    std::map<const wxString*, wxString> values;
// The slot-list macros call the given macro once per slot variable. Here each call stores the
// slot's address with a copy of its current value.
#define OSTREL_SNAPSHOT(name) values[&name] = name;
    // Text and picture slots share one map keyed by address. Two snapshots compare equal only if
    // no slot's value changed.
    OSTREL_TEXT_SLOTS(OSTREL_SNAPSHOT)
    OSTREL_PICTURE_SLOTS(OSTREL_SNAPSHOT)
#undef OSTREL_SNAPSHOT
    return values;
}

TEST(LanguageTables, RowsCoverEverySlotOnce)
{
    std::set<const wxString*> textSlots, pictureSlots;
// Each slot list is gathered as addresses. The row tables are then checked against these sets
// rather than against each other.
#define OSTREL_COLLECT_TEXT(name) textSlots.insert(&name);
#define OSTREL_COLLECT_PICTURE(name) pictureSlots.insert(&name);
    OSTREL_TEXT_SLOTS(OSTREL_COLLECT_TEXT)
    OSTREL_PICTURE_SLOTS(OSTREL_COLLECT_PICTURE)
#undef OSTREL_COLLECT_TEXT
#undef OSTREL_COLLECT_PICTURE
    std::set<const wxString*> ownSlots;
#define OSTREL_COLLECT_OWN(name) ownSlots.insert(&name);
    // The own-text list names slots that must also be in the full text list. Subtracting its size
    // leaves the 108 given texts.
    OSTREL_OWN_TEXT_SLOTS(OSTREL_COLLECT_OWN)
#undef OSTREL_COLLECT_OWN
    // The given texts and ours beside them, every one of ours in the full list.
    ASSERT_EQ(textSlots.size() - ownSlots.size(), 108u);
    for (const wxString* own : ownSlots)
        EXPECT_EQ(textSlots.count(own), 1u);
    // Picture slots have no own list; the full count is fixed at 35.
    ASSERT_EQ(pictureSlots.size(), 35u);

    std::set<const wxString*> textRowSlots, pictureRowSlots;
    for (const LangTextRow& row : languageTextRows())
        textRowSlots.insert(row.slot);
    for (const LangPictureRow& row : languagePictureRows())
        pictureRowSlots.insert(row.slot);
    // The size check catches a slot listed in two rows, which comparing sets alone would hide.
    EXPECT_EQ(languageTextRows().size(), textSlots.size());
    EXPECT_EQ(textRowSlots, textSlots);
    EXPECT_EQ(languagePictureRows().size(), pictureSlots.size());
    EXPECT_EQ(pictureRowSlots, pictureSlots);
}

// For each language, applyLanguage must succeed and leave every text slot non-empty and equal to
// that row's column. Outside English, a text must also differ from its English column unless its
// name is in kSameInEveryLanguage.
TEST(LanguageTables, EverySlotFilledAndTranslatedInEveryLanguage)
{
    for (int language = 0; language < kLanguageCount; ++language) {
        SCOPED_TRACE(kLanguageNames[language]);
        ASSERT_TRUE(applyLanguage(language, "/pictures/"));
        for (const LangTextRow& row : languageTextRows()) {
            SCOPED_TRACE(row.name);
            EXPECT_FALSE(row.slot->empty());
            EXPECT_EQ(*row.slot, utf8(row.text[language]));
            if (language != kEnglish && !kSameInEveryLanguage.count(row.name)) {
                EXPECT_NE(*row.slot, utf8(row.text[kEnglish])) << "left in English";
            }
        }
        for (const LangPictureRow& row : languagePictureRows()) {
            SCOPED_TRACE(row.name);
            // Every picture path starts with the folder handed to applyLanguage and ends in .png.
            EXPECT_TRUE(row.slot->StartsWith("/pictures/")) << *row.slot;
            EXPECT_TRUE(row.slot->EndsWith(".png")) << *row.slot;
        }
    }
    // The two Chinese sets are not one set under two names.
    int different = 0;
    // Counts rows whose two Chinese columns differ. Requiring more than 60 catches one column
    // copied wholesale into the other.
    for (const LangTextRow& row : languageTextRows())
        different += std::string(row.text[kTraditionalChinese]) != row.text[kSimplifiedChinese];
    EXPECT_GT(different, 60);
}

// Fixed texts in both Chinese sets, compared literally. rowOf gives the row name for any mismatch.
TEST(LanguageTables, ChineseTextsOthersDependOn)
{
    struct Given
    {
        const wxString* slot;
        const char* tc;
        const char* sc;
    };
    const Given given[] = {
        {&st_profile, "預設", "配置文件"},
        {&st_scanner_setting, "掃描器配置", "扫描仪配置"},
        {&ss_error, "錯誤", "错误"},
        {&ss_session_create, "必須首先創建連線 (405)", "必首先创建连线 (405)"},
        {&ss_parameter_invalid, "參數無效 (406)", "参数无效 (406)"},
        {&ss_scanner_wakeup, "單擊一次喚醒掃描器/請求超時 (408)", "单击一次唤醒扫描仪/请求超时 (408)"},
        {&ss_unknown_error, "不知名的錯誤 (520)", "不知名的错误 (520)"},
        {&ss_file_exists, " 存在，是，覆蓋文件，否，重命名文件", " 存在，是，覆盖文件，否，重命名文件"},
        {&ss_minimum_3, "（最少 3 位數）", "（最少 3 位数）"},
        {&ss_ConfirmDisconnect, "當前連接將結束，繼續?", "当前连接将结束，继续?"},
        {&ss_ConfirmDeleteimg, "如果改變設定，之前掃描的所有影像將會被刪除，繼續？",
         "如果改变设定，之前扫描的所有影像将会被删除，继续？"},
        {&ss_auto_start, "自動䦕始", "自动开始"},
        {&ss_filename_prefix, "檔案自名", "文件名前綴"},
        {&sl_l_FP, "檔案自名", "档案前缀名"},
        {&ss_binarization_contrast, "深淺模式式對比", "二進化模式对比"},
        {&ss_max_doc_length, "紙張最長長度(mm)", "纸张最长长度(mm)"},
        {&sl_l_yes, "確定", "确定"},
        {&sl_l_no, "不", "不"},
        {&sl_l_singlepage_c_pdf, "彩色PDF加單頁Tiff", "彩色PDF加单页Tiff"},
        {&sl_l_auto_adv, "全自動(進階)", "全自动(高级)"},
        {&st_scan, "掃描", "扫描"},
        {&st_connection, "連接", "连接"},
        {&st_output_option, "輸出", "输出"},
        {&st_log, "日誌", "日志"},
        {&ss_information, "信息", "信息"},
        {&ss_info, "信息", "信息"},
        {&ss_exclamation, "注意", "注意"},
        {&ss_bad_request, "錯誤的請求 (400)", "错误的请求 (400)"},
        {&ss_forbidden, "禁止使用 (403)", "禁止使用 (403)"},
        {&ss_invalid_setting, "無效設置 (405)", "无效设置 (405)"},
        {&ss_Scanning_Active, "掃描已激活 (405)", "扫描已激活 (405)"},
        {&ss_fix_error, "在掃描開始之前修復錯誤 (405)", "在扫描开始之前修复错误 (405)"},
        {&ss_method_not_allow, "方法不允許 (405)", "方法不允许 (405)"},
        {&ss_locked, "鎖定 (423)", "锁定 (423)"},
        {&ss_directory, "目錄不存在！", "目录不存在！"},
        {&ss_mergepdf, "合併 PDF", "合并 PDF"},
        {&ss_pdf_file, "PDF 文件無法顯示", "PDF 文件无法显示"},
        {&ss_empty_IP, "沒有掃描器名稱或沒有 IP 地址", "没有扫描仪名称或没有 IP 地址"},
        {&ss_dpi, "DPI", "DPI"},
        {&ss_session_id, "本節ID", "本节ID"},
        {&ss_background_Smoothing, "背景悠順", "背景柔顺"},
        {&ss_Color_Drop_Out, "去掉顏色", "褪色"},
        {&ss_Color_CBR, "顏色平衡 紅色", "颜色平衡 红色"},
        {&ss_Color_CBB, "顏色平衡 藍色", "颜色平衡 蓝色"},
        {&ss_Color_CBG, "顏色平衡 綠色", "颜色平衡 绿色"},
        {&sl_l_color_BW, "彩色_黑白", "彩色_黑白"},
        {&sl_l_manual, "人手", "手动"},
        {&sl_l_i_none, "不加效果", "不加效果"},
    };
    // An empty picture folder is enough because only text slots are checked here.
    ASSERT_TRUE(applyLanguage(kTraditionalChinese, ""));
    for (const Given& g : given)
        EXPECT_EQ(*g.slot, utf8(g.tc)) << rowOf(g.slot).name;
    ASSERT_TRUE(applyLanguage(kSimplifiedChinese, ""));
    for (const Given& g : given)
        EXPECT_EQ(*g.slot, utf8(g.sc)) << rowOf(g.slot).name;
}

// Texts added beside the given ones, checked in every language. Where a message is followed by
// more text, its exact trailing space, colon or newline is part of the expected value.
TEST(LanguageTables, OwnTextsInEachLanguage)
{
    struct Own
    {
        const wxString* slot;
        const char* text[kLanguageCount];
    };
    const Own own[] = {
        {&ss_bad_reply,
         {"The scanner sent a reply that could not be read", "掃描器傳回的回覆無法讀取", "扫描仪传回的回复无法读取"}},
        {&ss_unreadable_config,
         {"The scanner sent a configuration that could not be read", "掃描器傳送的配置無法讀取",
          "扫描仪发送的配置无法读取"}},
        // Followed by the reason in the box.
        {&ss_save_failed, {"The settings could not be saved: ", "無法儲存設定：", "无法保存设置："}},
        // Followed by each folder tried and why.
        {&ss_log_save_failed,
         {"The scanner log could not be saved:\n", "無法儲存掃描器日誌：\n", "无法保存扫描仪日志：\n"}},
        // Followed by a path, then the reason on a line of its own.
        {&ss_download_failed, {"The page could not be downloaded into ", "無法將頁面下載到 ", "无法将页面下载到 "}},
        {&ss_page_save_failed, {"The page could not be saved as ", "無法將頁面儲存為 ", "无法将页面保存为 "}},
        {&ss_merge_failed, {"The PDF pages could not be merged: ", "無法合併 PDF 頁面：", "无法合并 PDF 页面："}},
        {&ss_merge_page,
         {"page %1 of the merge, to be saved as ", "合併的第 %1 頁，將儲存為 ", "合并的第 %1 页，将保存为 "}},
        {&ss_pages_saved_singly, {"The pages are saved one by one.", "頁面將逐一儲存。", "页面将逐一保存。"}},
        {&ss_pages_kept,
         {"The pages that could not be saved are kept in ", "未能儲存的頁面保留在 ", "未能保存的页面保留在 "}},
    };
    for (int language = 0; language < kLanguageCount; ++language) {
        SCOPED_TRACE(kLanguageNames[language]);
        // A picture folder is passed so that the call is the same as a real switch of language.
        ASSERT_TRUE(applyLanguage(language, "/pictures/"));
        for (const Own& o : own)
            EXPECT_EQ(*o.slot, utf8(o.text[language])) << rowOf(o.slot).name;
    }
}

// Relations inside one language set, applied after each switch: connection and profile captions
// match their message twins, and the file-exists text starts with a space.
TEST(LanguageTables, TextsThatMustAgreeWithinEachSet)
{
    for (int language = 0; language < kLanguageCount; ++language) {
        SCOPED_TRACE(kLanguageNames[language]);
        ASSERT_TRUE(applyLanguage(language, ""));
        EXPECT_EQ(st_connection, ss_connection);
        EXPECT_EQ(st_profile, ss_profile);
        EXPECT_TRUE(ss_file_exists.StartsWith(" ")) << ss_file_exists;
        // The English set is exempt from ss_information equalling ss_info, so only the Chinese
        // sets are held to it.
        if (language != kEnglish) {
            EXPECT_EQ(ss_information, ss_info);
        }
        // Status messages keep their numbers in brackets.
        const std::pair<const wxString*, const char*> codes[] = {
            {&ss_bad_request, "(400)"},      {&ss_forbidden, "(403)"},         {&ss_session_create, "(405)"},
            {&ss_invalid_setting, "(405)"},  {&ss_Scanning_Active, "(405)"},   {&ss_fix_error, "(405)"},
            {&ss_method_not_allow, "(405)"}, {&ss_parameter_invalid, "(406)"}, {&ss_scanner_wakeup, "(408)"},
            {&ss_locked, "(423)"},           {&ss_unknown_error, "(520)"},
        };
        // EndsWith places the bracketed status number last in every message, as in "(423)".
        for (const auto& [slot, code] : codes)
            EXPECT_TRUE(slot->EndsWith(code)) << *slot;
    }
}

// Each expected path is the folder, then the language folder, then the file name. Chinese files
// carry a _TC or _SC suffix before .png, while Common pictures are the same path in every
// language.
TEST(LanguageTables, PicturePathRule)
{
    struct Expected
    {
        const wxString* slot;
        const char* path[kLanguageCount];
    };
    const Expected expected[] = {
        {&si_scan, {"EN/menu_scan.png", "TC/menu_scan_TC.png", "SC/menu_scan_SC.png"}},
        {&si_scan_focus,
         {"EN/menu_scan_mouseOver.png", "TC/menu_scan_mouseOver_TC.png", "SC/menu_scan_mouseOver_SC.png"}},
        {&si_sprofile_press,
         {"EN/menu_profile_highlight.png", "TC/menu_profile_highlight_TC.png", "SC/menu_profile_highlight_SC.png"}},
        {&si_output_option, {"EN/menu_output.png", "TC/menu_output_TC.png", "SC/menu_output_SC.png"}},
        {&si_delete_one_image,
         {"EN/button_del_one_image.png", "TC/button_del_one_image_TC.png", "SC/button_del_one_image_SC.png"}},
        {&si_ok, {"EN/button_OK.png", "TC/button_OK_TC.png", "SC/button_OK_SC.png"}},
        {&si_scannerlog, {"EN/button_scanner_log.png", "TC/button_scanner_log_TC.png", "SC/button_scanner_log_SC.png"}},
        {&si_online, {"Common/status_online.png", "Common/status_online.png", "Common/status_online.png"}},
        {&si_offline, {"Common/status_offline.png", "Common/status_offline.png", "Common/status_offline.png"}},
    };
    // The folder ends in a slash, and the expected value is plain concatenation. So applyLanguage
    // must join folder and relative path with nothing between them.
    const std::string folder = "/opt/apps/x/files/images/";
    for (int language = 0; language < kLanguageCount; ++language) {
        SCOPED_TRACE(kLanguageNames[language]);
        ASSERT_TRUE(applyLanguage(language, folder));
        for (const Expected& e : expected)
            EXPECT_EQ(*e.slot, utf8((folder + e.path[language]).c_str()));
    }
}

TEST(LanguageTables, EveryPictureFileExists)
{
    // Uses the pictures in the source tree, so the check runs against the real data/images files.
    const std::string folder = OSTRELSCAN_SOURCE_DIR "/data/images/";
    for (int language = 0; language < kLanguageCount; ++language) {
        SCOPED_TRACE(kLanguageNames[language]);
        ASSERT_TRUE(applyLanguage(language, folder));
        for (const LangPictureRow& row : languagePictureRows()) {
            const std::string path = row.slot->ToStdString(wxConvUTF8);
            // A missing or short file leaves the stream failed, so `file` tests false. The failure
            // message then names the row and path.
            std::ifstream file(path, std::ios::binary);
            char signature[8] = {};
            file.read(signature, sizeof signature);
            // Each file must begin with the standard eight-byte PNG signature, not just exist.
            EXPECT_TRUE(file && std::string(signature, 8) == "\x89PNG\r\n\x1a\n") << row.name << ": " << path;
        }
    }
}

// Starts from a known Traditional Chinese state. Each out-of-range language number must return
// false and leave every text and picture slot untouched, even with a new folder.
TEST(LanguageTables, UnknownLanguageChangesNoSlot)
{
    ASSERT_TRUE(applyLanguage(kTraditionalChinese, "/pictures/"));
    const auto before = snapshotSlots();
    for (int language : {-1, 3, 4, 100}) {
        SCOPED_TRACE(language);
        EXPECT_FALSE(applyLanguage(language, "/elsewhere/"));
        EXPECT_EQ(snapshotSlots(), before);
    }
    // languagePicturePath gives an empty string for a language number out of range.
    EXPECT_EQ(languagePicturePath(3, languagePictureRows().front()), "");
}

// The order switches into each language from a different one. This shows no slot keeps a text or
// picture from an earlier language.
TEST(LanguageTables, SwitchingBackAndForthLeavesOnlyOneSet)
{
    const std::string folder = "/pictures/";
    for (int language : {kSimplifiedChinese, kEnglish, kSimplifiedChinese, kTraditionalChinese, kEnglish}) {
        SCOPED_TRACE(kLanguageNames[language]);
        ASSERT_TRUE(applyLanguage(language, folder));
        for (const LangTextRow& row : languageTextRows()) {
            EXPECT_EQ(*row.slot, utf8(row.text[language])) << row.name;
            for (int other = 0; other < kLanguageCount; ++other) {
                // Only columns whose text differs from the current one are checked. Shared texts
                // such as "DPI" would otherwise fail.
                if (std::string(row.text[other]) != row.text[language]) {
                    EXPECT_NE(*row.slot, utf8(row.text[other])) << row.name << " holds a text of " << other;
                }
            }
        }
        const char* const prefix[kLanguageCount] = {"EN/", "TC/", "SC/"};
        for (const LangPictureRow& row : languagePictureRows()) {
            // Rows marked sameInEveryLanguage resolve under Common/. All other rows resolve under
            // the current language's folder.
            const wxString expected = row.sameInEveryLanguage ? wxString("Common/") : wxString(prefix[language]);
            EXPECT_TRUE(row.slot->StartsWith(folder + expected)) << row.name << ": " << *row.slot;
        }
    }
}

// convertConfigWord turns a scanner word into the current language's slot text. For output-type
// words it also records a format in g_scanneroutputformat.
TEST(LanguageTables, ConfigWordsShowInTheCurrentLanguage)
{
    const std::string unchanged = "(unchanged)";
    struct Case
    {
        const char* word;
        const wxString* slot;
        const char* english;
        const char* outputFormat;  // nullptr: g_scanneroutputformat stays as it was
    };
    const Case cases[] = {
        {"Duplex", &sl_l_duplex, "Duplex", nullptr},
        {"Simplex", &sl_l_simplex, "Simplex", nullptr},
        {"Color", &sl_l_color, "Color", nullptr},
        {"Gray", &sl_l_Gray, "Gray", nullptr},
        {"BW", &sl_l_BW, "BW", nullptr},
        {"Color_BW", &sl_l_color_BW, "Color_BW", nullptr},
        {"No", &sl_l_no, "No", nullptr},
        {"Yes", &sl_l_yes, "Yes", nullptr},
        {"Images", &sl_l_images, "Images", "Images"},
        {"SinglePageColorPDFPlus2TIFs", &sl_l_singlepage_c_pdf, "ColorPDF/Tiff", "PDF"},
        {"Automatic", &sl_l_auto, "Automatic", nullptr},
        {"AutomaticAdvanced", &sl_l_auto_adv, "Automatic (Advanced)", nullptr},
        {"None", &sl_l_i_none, "None", nullptr},
        {"Manual", &sl_l_manual, "Manual", nullptr},
        {"iThresholding", &sl_l_ithersholding, "iThresholding", nullptr},
        {"Red", &sl_l_red, "Red", nullptr},
        {"Green", &sl_l_green, "Green", nullptr},
        {"Blue", &sl_l_blue, "Blue", nullptr},
        {"Orange", &sl_l_orange, "Orange", nullptr},
        {"OrangeAndRed", &sl_l_orange_red, "Orange And Red", nullptr},
        {"Predominant", &sl_l_predominant, "Predominant", nullptr},
        {"Multiple", &sl_l_multiple, "Multiple", nullptr},
        // Not in the table: whole-word and case-sensitive, so these all show as "Multiple".
        {"Colour", &sl_l_multiple, "Multiple", nullptr},
        {"duplex", &sl_l_multiple, "Multiple", nullptr},
        {"PDF", &sl_l_multiple, "Multiple", nullptr},
        {"Images ", &sl_l_multiple, "Multiple", nullptr},
        {"", &sl_l_multiple, "Multiple", nullptr},
    };
    for (int language = 0; language < kLanguageCount; ++language) {
        SCOPED_TRACE(kLanguageNames[language]);
        ASSERT_TRUE(applyLanguage(language, ""));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.word);
            // A sentinel is set before each call, so the check can tell whether this word wrote
            // the output format.
            g_scanneroutputformat = unchanged;
            const wxString shown = convertConfigWord(c.word);
            EXPECT_EQ(shown, *c.slot);
            // The shown text must equal the row's column for this language, not just the slot, so
            // the table and the slot agree.
            EXPECT_EQ(shown, utf8(rowOf(c.slot).text[language]));
            if (language == kEnglish) {
                EXPECT_EQ(shown, c.english);
            } else {
                // In the Chinese sets every shown word differs from the English display text. A
                // word left untranslated would fail here.
                EXPECT_NE(shown, c.english);
            }
            EXPECT_EQ(g_scanneroutputformat, c.outputFormat ? c.outputFormat : unchanged);
            // configWordDisplay must pick the same slot as the text conversion, unknown words
            // included.
            EXPECT_EQ(configWordDisplay(c.word).slot, c.slot);
        }
    }
    // The recorded output type follows the last reported one and survives other words.
    g_scanneroutputformat.clear();
    // "Multiple" is no output-type word, so it leaves the "PDF" recorded by the previous call.
    // "Images" then replaces it.
    convertConfigWord("SinglePageColorPDFPlus2TIFs");
    convertConfigWord("Multiple");
    EXPECT_EQ(g_scanneroutputformat, "PDF");
    convertConfigWord("Images");
    EXPECT_EQ(g_scanneroutputformat, "Images");
}

}  // namespace
