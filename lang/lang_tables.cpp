/*
 * Holds, for each text slot, its text in English, Traditional Chinese and Simplified Chinese, and
 * for each picture slot a picture name or a fixed path, and fills the global slots from them when
 * a language is applied. The tables are function-local statics built on first use, and their rows
 * are made by macros that take a slot's address and turn the slot's identifier into its name.
 * applyLanguage writes every text slot and then every picture slot, joining the image folder to
 * the path from languagePicturePath. Scanner configuration words are looked up in a separate
 * table; it points at the same slots, so the text shown is that of the language last applied.
 */
#include "lang/lang_tables.h"

#include "app/globals.h"

namespace {

// clang-format off
#define ROW(slot, en, tc, sc) {&slot, #slot, {en, tc, sc}}
// clang-format on

// English, Traditional Chinese, Simplified Chinese. The page titles of Connection and Profile are the
// same texts as the Connection heading and the profile choice's label. Built on first use, so that a
// caller during static initialisation still finds them.
const std::vector<LangTextRow>& textRows()
{
    // A function-local static is built exactly once, on the first call, and C++ makes that first
    // call thread-safe. ROW stringizes its first argument, so ROW(st_scan, ...) gives a row named
    // "st_scan". The text array is indexed by LanguageId, so text[kTraditionalChinese] is the
    // second string of each row.
    static const std::vector<LangTextRow> rows = {
        // Page and panel titles.
        ROW(st_scan, "Scan", "掃描", "扫描"),
        ROW(st_connection, "Connection", "連接", "连接"),
        ROW(st_profile, "Profile", "預設", "配置文件"),
        ROW(st_output_option, "Output Option", "輸出", "输出"),
        ROW(st_log, "Log", "日誌", "日志"),
        ROW(st_scanner_setting, "Scanner Setting", "掃描器配置", "扫描仪配置"),

        // Scan and Connection pages.
        ROW(ss_scanname_ip, "Scanner Name or IP Address", "掃描器名稱或 IP 地址", "扫描仪名称或 IP 地址"),
        ROW(ss_session_id, "Session ID", "本節ID", "本节ID"),
        ROW(ss_scanner_status, "Scanner Status", "掃描器狀態", "扫描仪状态"),
        ROW(ss_images_scanned, "Images Scanned", "已掃描影像", "已扫描影像"),
        ROW(ss_auto_start, "Auto Start", "自動䦕始", "自动开始"),
        ROW(ss_language, "Language", "語言", "语言"),
        ROW(ss_max_doc_length, "Max Doc. Length", "紙張最長長度(mm)", "纸张最长长度(mm)"),
        ROW(ss_mergepdf, "Merge PDF", "合併 PDF", "合并 PDF"),
        ROW(ss_connection, "Connection", "連接", "连接"),
        ROW(ss_scan_status, "Scan Status", "掃描狀態", "扫描状态"),
        ROW(ss_status, "Status", "狀態", "状态"),
        ROW(ss_scanner_name, "Scanner Name", "掃描器名稱", "扫描仪名称"),
        ROW(ss_paper_detected, "Paper Detected", "偵測到紙張", "检测到纸张"),
        ROW(ss_images_stored_on_scanner, "Images Stored on Scanner", "掃描器內儲存的影像", "扫描仪内存储的影像"),
        ROW(ss_last_error, "Last Error", "最後錯誤", "最后错误"),
        ROW(ss_memory_available, "Memory Available", "可用記憶體", "可用内存"),

        // Profile page and grid rows.
        ROW(ss_profile, "Profile", "預設", "配置文件"),
        ROW(ss_color_mode, "Color Mode", "顏色模式", "颜色模式"),
        ROW(ss_dpi, "DPI", "DPI", "DPI"),
        ROW(ss_scan_side, "Scanning Side", "掃描面", "扫描面"),
        ROW(ss_skip_bp, "Skip Blank Page", "跳過空白頁", "跳过空白页"),
        ROW(ss_output_format, "Output Format", "輸出格式", "输出格式"),
        ROW(ss_color_auto_brightness, "Color Auto Brightness", "顏色自動亮度", "颜色自动亮度"),
        ROW(ss_binarization_mode, "Binarization Mode", "深淺模式", "二进化模式"),
        ROW(ss_contrast, "Contrast", "對比", "对比"),
        ROW(ss_background_Smoothing, "Background Smoothing", "背景悠順", "背景柔顺"),
        ROW(ss_background_Smoothing_Ag, "Background Smoothing Aggressiveness", "背景悠順強度", "背景柔顺强度"),
        ROW(ss_foreground_boldness, "Foreground Boldness", "前景加粗", "前景加粗"),
        ROW(ss_FA, "Foreground Aggressivenes", "前景加粗強度", "前景加粗强度"),
        ROW(ss_Color_Drop_Out, "Color Drop Out", "去掉顏色", "褪色"),
        ROW(ss_CDO_Ag, "Aggressiveness", "強度", "强度"),
        ROW(ss_Color_BM, "Color Balance Mode", "顏色平衡模式", "颜色平衡模式"),
        ROW(ss_Color_B_Ag, "Color Balance Aggressive", "顏色平衡強度", "颜色平衡强度"),
        ROW(ss_Color_CBR, "Color Balance Red", "顏色平衡 紅色", "颜色平衡 红色"),
        ROW(ss_Color_CBB, "Color Balance Blue", "顏色平衡 藍色", "颜色平衡 蓝色"),
        ROW(ss_Color_CBG, "Color Balance Green", "顏色平衡 綠色", "颜色平衡 绿色"),
        ROW(ss_binarization_contrast, "Binarization Contrast", "深淺模式式對比", "二進化模式对比"),

        // Output Option page.
        ROW(ss_filename_prefix, "Filename Prefix", "檔案自名", "文件名前綴"),
        ROW(ss_sequence_number, "Sequence Number", "序號", "序号"),
        ROW(ss_minimum_3, "(Minimum 3 digits)", "（最少 3 位數）", "（最少 3 位数）"),
        ROW(ss_filename_format, "Filename Format", "檔案名稱格式", "文件名格式"),
        ROW(ss_output_dest, "Output Destination", "輸出位置", "输出位置"),

        // Grid column labels.
        ROW(ss_scanner_property, "Property", "屬性", "属性"),
        ROW(ss_scanner_value, "Value", "數值", "数值"),

        // Message-box captions.
        ROW(ss_information, "Information", "信息", "信息"),
        ROW(ss_info, "info", "信息", "信息"),
        ROW(ss_exclamation, "Exclamation", "注意", "注意"),
        ROW(ss_error, "Error", "錯誤", "错误"),

        // Messages and questions. ss_file_exists follows a file name, hence its leading blank.
        ROW(ss_finished_getting_image, "Finished Getting Image", "已完成獲取影像", "已完成获取影像"),
        ROW(ss_no_image_scanned, "No image scanned", "沒有已掃描的影像", "没有已扫描的影像"),
        ROW(ss_file_exists, " Exists, Yes, Overwrite the file, No, Rename the file",
            " 存在，是，覆蓋文件，否，重命名文件", " 存在，是，覆盖文件，否，重命名文件"),
        ROW(ss_pdf_file, "PDF file cannot be display", "PDF 文件無法顯示", "PDF 文件无法显示"),
        ROW(ss_failed_load_image, "Failed to load the image", "無法載入影像", "无法加载影像"),
        ROW(ss_unable_to_delete_image, "Unable to Delete the image", "無法刪除影像", "无法删除影像"),
        ROW(ss_image_deleted, "Image(s) Deleted", "影像已刪除", "影像已删除"),
        ROW(ss_pls_conn_scanner, "Please connect to the scanner", "請連接掃描器", "请连接扫描仪"),
        ROW(ss_empty_IP, "Empty Scanner Name or IP Address", "沒有掃描器名稱或沒有 IP 地址",
            "没有扫描仪名称或没有 IP 地址"),
        ROW(ss_configuration_data_send, "Configuration Data Sent", "配置數據已發送", "配置数据已发送"),
        ROW(ss_profile_saved, "Profile Saved", "預設已儲存", "配置文件已保存"),
        ROW(ss_empty_filename_format, "Empty Filename Format", "沒有檔案名稱格式", "没有文件名格式"),
        ROW(ss_directory, "Directory doesn't exist!", "目錄不存在！", "目录不存在！"),
        ROW(ss_not_allow_setting, "Not Allowed to Select this settings!", "不允許選擇此設定！", "不允许选择此设定！"),
        ROW(ss_cannot_select_item, "Cannot Select the item that already selected", "不能選擇已選擇的項目",
            "不能选择已选择的项目"),
        ROW(ss_ConfirmDisconnect, "The current Session will End, Continue?", "當前連接將結束，繼續?",
            "当前连接将结束，继续?"),
        ROW(ss_ConfirmDeleteimg, "If this setting changed, all scanned images will delete, Continue",
            "如果改變設定，之前掃描的所有影像將會被刪除，繼續？", "如果改变设定，之前扫描的所有影像将会被删除，继续？"),

        // HTTP status messages.
        ROW(ss_bad_request, "Bad Request (400)", "錯誤的請求 (400)", "错误的请求 (400)"),
        ROW(ss_forbidden, "Forbidden (403)", "禁止使用 (403)", "禁止使用 (403)"),
        ROW(ss_session_create, "Session must first be created (405)", "必須首先創建連線 (405)", "必首先创建连线 (405)"),
        ROW(ss_invalid_setting, "Invalid Setting (405)", "無效設置 (405)", "无效设置 (405)"),
        ROW(ss_Scanning_Active, "Scanning Already Active (405)", "掃描已激活 (405)", "扫描已激活 (405)"),
        ROW(ss_fix_error, "Fix error before scan can start (405)", "在掃描開始之前修復錯誤 (405)",
            "在扫描开始之前修复错误 (405)"),
        ROW(ss_method_not_allow, "Method not allowed (405)", "方法不允許 (405)", "方法不允许 (405)"),
        ROW(ss_parameter_invalid, "Parameter invalid (406)", "參數無效 (406)", "参数无效 (406)"),
        ROW(ss_scanner_wakeup, "Scanner Waking Up Click One more time/Request Timeout (408)",
            "單擊一次喚醒掃描器/請求超時 (408)", "单击一次唤醒扫描仪/请求超时 (408)"),
        ROW(ss_locked, "Locked (423)", "鎖定 (423)", "锁定 (423)"),
        ROW(ss_unknown_error, "Unknown Error (520)", "不知名的錯誤 (520)", "不知名的错误 (520)"),

        // Choice items and grid values.
        ROW(sl_l_color, "Color", "彩色", "彩色"),
        ROW(sl_l_Gray, "Gray", "灰階", "灰度"),
        ROW(sl_l_BW, "BW", "黑白", "黑白"),
        ROW(sl_l_color_BW, "Color_BW", "彩色_黑白", "彩色_黑白"),
        ROW(sl_l_duplex, "Duplex", "雙面", "双面"),
        ROW(sl_l_simplex, "Simplex", "單面", "单面"),
        ROW(sl_l_no, "No", "不", "不"),
        ROW(sl_l_yes, "Yes", "確定", "确定"),
        ROW(sl_l_images, "Images", "影像", "影像"),
        ROW(sl_l_singlepage_c_pdf, "ColorPDF/Tiff", "彩色PDF加單頁Tiff", "彩色PDF加单页Tiff"),
        ROW(sl_l_auto, "Automatic", "全自動", "全自动"),
        ROW(sl_l_auto_adv, "Automatic (Advanced)", "全自動(進階)", "全自动(高级)"),
        ROW(sl_l_i_none, "None", "不加效果", "不加效果"),
        ROW(sl_l_manual, "Manual", "人手", "手动"),
        ROW(sl_l_ithersholding, "iThresholding", "智能閾值", "智能阈值"),
        ROW(sl_l_red, "Red", "紅色", "红色"),
        ROW(sl_l_green, "Green", "綠色", "绿色"),
        ROW(sl_l_blue, "Blue", "藍色", "蓝色"),
        ROW(sl_l_orange, "Orange", "橙色", "橙色"),
        ROW(sl_l_orange_red, "Orange And Red", "橙色和紅色", "橙色和红色"),
        ROW(sl_l_predominant, "Predominant", "主要顏色", "主要颜色"),
        ROW(sl_l_multiple, "Multiple", "多種", "多种"),

        // The first four items of the file-name token list.
        ROW(sl_l_FP, "Filename Prefix", "檔案自名", "档案前缀名"),
        ROW(sl_l_HN, "Host Name", "主機名稱", "主机名"),
        ROW(sl_l_UN, "User Name", "用戶名稱", "用户名"),
        ROW(sl_l_SN, "Sequence Number", "序號", "序号"),

        // Texts of our own.
        ROW(ss_bad_reply, "The scanner sent a reply that could not be read", "掃描器傳回的回覆無法讀取",
            "扫描仪传回的回复无法读取"),
        ROW(ss_unreadable_config, "The scanner sent a configuration that could not be read", "掃描器傳送的配置無法讀取",
            "扫描仪发送的配置无法读取"),
        ROW(ss_save_failed, "The settings could not be saved: ", "無法儲存設定：", "无法保存设置："),
        ROW(ss_log_save_failed, "The scanner log could not be saved:\n", "無法儲存掃描器日誌：\n",
            "无法保存扫描仪日志：\n"),
        ROW(ss_download_failed, "The page could not be downloaded into ", "無法將頁面下載到 ", "无法将页面下载到 "),
        ROW(ss_page_save_failed, "The page could not be saved as ", "無法將頁面儲存為 ", "无法将页面保存为 "),
        ROW(ss_merge_failed, "The PDF pages could not be merged: ", "無法合併 PDF 頁面：", "无法合并 PDF 页面："),
        ROW(ss_merge_page, "page %1 of the merge, to be saved as ", "合併的第 %1 頁，將儲存為 ",
            "合并的第 %1 页，将保存为 "),
        ROW(ss_pages_saved_singly, "The pages are saved one by one.", "頁面將逐一儲存。", "页面将逐一保存。"),
        ROW(ss_pages_kept, "The pages that could not be saved are kept in ", "未能儲存的頁面保留在 ",
            "未能保存的页面保留在 "),
        ROW(ss_page_kept, "The page is kept, to be saved at close, in ", "頁面已保留，將於關閉時儲存，位置：",
            "页面已保留，将于关闭时保存，位置："),
        ROW(ss_count_not_borne_out,
            "The scanner reports %1 pages scanned and %2 stored, but %3 were found up to page %4; the batch "
            "stops there.",
            "掃描器回報已掃描 %1 頁、儲存 %2 頁，但至第 %4 頁只找到 %3 頁；批次在此停止。",
            "扫描仪报告已扫描 %1 页、存储 %2 页，但至第 %4 页只找到 %3 页；批次在此停止。"),
        ROW(ss_pages_not_found, "%1 of the pages the scanner reports as stored were not found.",
            "掃描器回報儲存的頁面中有 %1 頁未找到。", "扫描仪报告存储的页面中有 %1 页未找到。"),
        ROW(ss_earlier_page, "A page from an earlier run is to be saved as ", "先前執行留下的頁面將儲存為 ",
            "先前运行留下的页面将保存为 "),
        ROW(ss_earlier_page_exists,
            "That file exists. Yes, Overwrite the file, No, Rename the file, Cancel, Keep the pages of earlier runs "
            "for later",
            "該檔案已存在。是：覆寫檔案；否：重新命名檔案；取消：保留先前執行的頁面以後再存",
            "该文件已存在。是：覆盖文件；否：重命名文件；取消：保留先前运行的页面以后再存"),
        ROW(ss_pages_not_saved, "Pages that could not be saved: ", "無法儲存的頁面：", "无法保存的页面："),
        ROW(ss_left_alone, "Left alone, since they are not regular files:", "因非一般檔案而未處理：",
            "因非普通文件而未处理："),
    };
    // The reference stays valid until the program ends, so callers may keep it instead of calling
    // again.
    return rows;
}

#undef ROW

// clang-format off
#define PIC(slot, picture) {&slot, #slot, picture, false}
// FIXED sets sameInEveryLanguage, so its path is used as written; PIC leaves it false, so
// languagePicturePath adds a language folder and suffix to the name.
#define FIXED(slot, path) {&slot, #slot, path, true}
// clang-format on

const std::vector<LangPictureRow>& pictureRows()
{
    // For example, PIC(si_ok, "button_OK") becomes "TC/button_OK_TC.png" under Traditional Chinese
    // and "EN/button_OK.png" under English, before applyLanguage puts the image folder in front.
    static const std::vector<LangPictureRow> rows = {
        PIC(si_scan, "menu_scan"),
        PIC(si_scan_focus, "menu_scan_mouseOver"),
        PIC(si_scan_press, "menu_scan_highlight"),
        PIC(si_connection, "menu_connection"),
        PIC(si_connection_focus, "menu_connection_mouseOver"),
        PIC(si_connection_press, "menu_connection_highlight"),
        PIC(si_sprofile, "menu_profile"),
        PIC(si_sprofile_focus, "menu_profile_mouseOver"),
        PIC(si_sprofile_press, "menu_profile_highlight"),
        PIC(si_output_option, "menu_output"),
        PIC(si_output_option_focus, "menu_output_mouseOver"),
        PIC(si_output_option_press, "menu_output_highlight"),
        PIC(si_log, "menu_log"),
        PIC(si_log_focus, "menu_log_mouseOver"),
        PIC(si_log_press, "menu_log_highlight"),
        PIC(si_about, "menu_about"),
        PIC(si_about_focus, "menu_about_mouseOver"),
        PIC(si_about_press, "menu_about_highlight"),
        PIC(si_start_session, "button_start_session"),
        PIC(si_end_session, "button_end_session"),
        PIC(si_start_scan, "button_start_scan"),
        PIC(si_stop_scan, "button_stop_scan"),
        PIC(si_get_one_image, "button_get_one_image"),
        PIC(si_get_all_image, "button_get_all_image"),
        PIC(si_delete_one_image, "button_del_one_image"),
        PIC(si_delete_all_image, "button_del_all_image"),
        PIC(si_ok, "button_OK"),
        PIC(si_scanner_status, "button_scanner_status"),
        PIC(si_scan_status, "button_scan_status"),
        PIC(si_apply, "button_apply"),
        PIC(si_save, "button_save"),
        PIC(si_cancel, "button_cancel"),
        PIC(si_scannerlog, "button_scanner_log"),
        FIXED(si_online, "Common/status_online.png"),
        FIXED(si_offline, "Common/status_offline.png"),
    };
    // Built and kept the same way as the text rows, on the first call from either pictureRows or
    // languagePictureRows.
    return rows;
}

#undef PIC
#undef FIXED

// The one range check behind both languagePicturePath and applyLanguage: negative numbers fail,
// and so does kLanguageCount itself. This keeps text[language] inside its three entries, e.g. 3
// gives false rather than reading past the array.
bool isLanguage(int language) { return language >= 0 && language < kLanguageCount; }

// Links a word as the scanner spells it to the slot that shows it in the current language, and to
// the output type the word stands for, if any.
struct ConfigWord
{
    // Compared whole and case-sensitively through std::string's operator==, so "duplex" or "Duplex
    // " finds no entry.
    const char* word;
    // The entry holds a pointer to the global slot rather than its text, so a lookup after
    // applyLanguage yields the newly applied language's word.
    const wxString* slot;
    // Set only for the two output-format words, and nullptr for every other entry; e.g.
    // "SinglePageColorPDFPlus2TIFs" records "PDF", while "Images" records "Images".
    const char* outputFormat;
};

// The words the scanner reports, which are also the words the configuration request sends.
const ConfigWord kConfigWords[] = {
    {"Duplex", &sl_l_duplex, nullptr},
    {"Simplex", &sl_l_simplex, nullptr},
    {"Color", &sl_l_color, nullptr},
    {"Gray", &sl_l_Gray, nullptr},
    {"BW", &sl_l_BW, nullptr},
    {"Color_BW", &sl_l_color_BW, nullptr},
    {"No", &sl_l_no, nullptr},
    {"Yes", &sl_l_yes, nullptr},
    {"Images", &sl_l_images, "Images"},
    {"SinglePageColorPDFPlus2TIFs", &sl_l_singlepage_c_pdf, "PDF"},
    {"Automatic", &sl_l_auto, nullptr},
    {"AutomaticAdvanced", &sl_l_auto_adv, nullptr},
    {"None", &sl_l_i_none, nullptr},
    {"Manual", &sl_l_manual, nullptr},
    {"iThresholding", &sl_l_ithersholding, nullptr},
    {"Red", &sl_l_red, nullptr},
    {"Green", &sl_l_green, nullptr},
    {"Blue", &sl_l_blue, nullptr},
    {"Orange", &sl_l_orange, nullptr},
    {"OrangeAndRed", &sl_l_orange_red, nullptr},
    {"Predominant", &sl_l_predominant, nullptr},
};

}  // namespace

// Exposes the same static vector as textRows, so the first call from here builds it too.
const std::vector<LangTextRow>& languageTextRows() { return textRows(); }

// Exposes the same static vector as pictureRows, with the same build-on-first-call rule.
const std::vector<LangPictureRow>& languagePictureRows() { return pictureRows(); }

// Builds the picture path relative to the image folder; the caller adds the folder itself.
std::string languagePicturePath(int language, const LangPictureRow& row)
{
    // The language is checked before the fixed-path case, so even a FIXED row gives an empty path
    // for an unknown language.
    if (!isLanguage(language))
        return std::string();
    // A fixed path comes back unchanged, with no language folder or suffix, e.g.
    // "Common/status_online.png" in all three languages.
    if (row.sameInEveryLanguage)
        return row.picture;
    // After the range check, language can only be 0, 1 or 2, so the default branch is reached only
    // for kEnglish.
    switch (language) {
    case kTraditionalChinese:
        // Traditional Chinese puts the picture in the TC folder and adds _TC before the extension,
        // e.g. "menu_scan" becomes "TC/menu_scan_TC.png".
        return std::string("TC/") + row.picture + "_TC.png";
    case kSimplifiedChinese:
        // Simplified Chinese follows the same pattern, with the SC folder and an _SC suffix.
        return std::string("SC/") + row.picture + "_SC.png";
    default:
        // English pictures have no suffix: "menu_log" becomes "EN/menu_log.png".
        return std::string("EN/") + row.picture + ".png";
    }
}

// Text slots are filled first and picture slots second. Both come from the one language number, so
// one call can never leave the texts in one language and the pictures in another.
bool applyLanguage(int language, const std::string& imagepath)
{
    // The function returns before any slot is written, so an unknown number leaves every text and
    // picture of the earlier language in place.
    if (!isLanguage(language))
        return false;
    // Each row's UTF-8 bytes are decoded into a new wxString that replaces the slot's whole
    // content. Nothing from the earlier language remains, so calling it twice with the same
    // language gives the same result.
    for (const LangTextRow& row : textRows())
        *row.slot = wxString::FromUTF8(row.text[language]);
    // The folder and the relative path are joined by plain concatenation, with no separator added.
    // For example, "/opt/img/" + "EN/menu_scan.png" works, but a folder given without its trailing
    // slash would run into the picture's folder name.
    for (const LangPictureRow& row : pictureRows())
        *row.slot = wxString::FromUTF8(imagepath + languagePicturePath(language, row));
    // Only reached after every row of both tables has been written.
    return true;
}

// A linear scan of the 21 entries. The words are all distinct, so the first match is the only one.
// The result holds a pointer to a slot, not a copy of its text.
ConfigWordDisplay configWordDisplay(const std::string& word)
{
    // An exact comparison against each entry's word, in table order.
    for (const ConfigWord& entry : kConfigWords)
        if (word == entry.word)
            return {entry.slot, entry.outputFormat};
    // Any word not in the table, whether "Multiple" or something the scanner newly reports, shows
    // as the Multiple text and records no output type.
    return {&sl_l_multiple, nullptr};
}

// Turns a scanner word into display text and may also record the output type as a global side
// effect.
wxString convertConfigWord(const std::string& word)
{
    // Goes through the same lookup as configWordDisplay, so unknown words are handled the same way
    // here.
    const ConfigWordDisplay display = configWordDisplay(word);
    // g_scanneroutputformat is written only for the two output-format words. Any other word, such
    // as "Duplex", leaves the type recorded by an earlier call in place.
    if (display.outputFormat)
        g_scanneroutputformat = display.outputFormat;
    // Returns a copy of the slot's current text, so a later language change does not alter a value
    // already returned.
    return *display.slot;
}
