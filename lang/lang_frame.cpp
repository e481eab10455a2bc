// The language switch: puts the main window into the language of g_language.
#include <initializer_list>
#include <utility>
#include <vector>

#include "app/PlenorMain.h"
#include "forms/choice_select.h"
#include "app/globals.h"
#include "forms/layout.h"
#include "forms/pictures.h"
#include "lang/lang_tables.h"

namespace {

using LabelSlot = std::pair<wxStaticText*, const wxString*>;
using ButtonSlot = std::pair<wxBitmapButton*, const wxString*>;

// The form, or the language shown before, already shows much of what a language sets: a control is
// changed only where its text, items or picture differ, so that it keeps its measure and the layout
// afterwards does not ask it again.

void setLabels(std::initializer_list<LabelSlot> labels)
{
    for (const auto& [label, slot] : labels)
        if (label->GetLabel() != *slot)
            label->SetLabel(*slot);
}

void setPageText(wxNotebook* book, size_t page, const wxString& text)
{
    if (book->GetPageText(page) != text)
        book->SetPageText(page, text);
}

// A missing or unreadable picture leaves the button without one.
void setPictures(std::initializer_list<ButtonSlot> buttons)
{
    for (const auto& [button, slot] : buttons) {
        const wxBitmap picture = loadPicture(*slot);
        if (!button->GetBitmap().IsSameAs(picture))
            button->SetBitmap(picture, wxLEFT);
    }
}

void setMenuPictures(wxBitmapButton* button, const wxString& normal, const wxString& pressed, const wxString& focus,
                     const wxString& current)
{
    const wxBitmap normalPicture = loadPicture(normal);
    if (!button->GetBitmap().IsSameAs(normalPicture))
        button->SetBitmap(normalPicture, wxLEFT);
    const wxBitmap pressedPicture = loadPicture(pressed);
    if (!button->GetBitmapPressed().IsSameAs(pressedPicture))
        button->SetBitmapPressed(pressedPicture);
    const wxBitmap focusPicture = loadPicture(focus);
    if (!button->GetBitmapFocus().IsSameAs(focusPicture))
        button->SetBitmapFocus(focusPicture);
    const wxBitmap currentPicture = loadPicture(current);
    if (!button->GetBitmapCurrent().IsSameAs(currentPicture))
        button->SetBitmapCurrent(currentPicture);
}

void refill(wxItemContainer* list, const std::vector<wxString>& items)
{
    bool same = list->GetCount() == items.size();
    for (size_t i = 0; same && i < items.size(); ++i)
        same = list->GetString(i) == items[i];
    if (same)
        return;
    list->Clear();
    for (const wxString& item : items)
        list->Append(item);
}

// A language changes the items' texts only: the choice goes on showing the item it showed, whether the
// operator picked it or a profile put it there, applied or not.
void refill(wxChoice* choice, std::initializer_list<const wxString*> items)
{
    std::vector<wxString> texts;
    for (const wxString* item : items)
        texts.push_back(*item);
    const int shown = choice->GetSelection();
    refill(static_cast<wxItemContainer*>(choice), texts);
    selectOrNone(choice, shown);
}

}  // namespace

void PlenorFrame::On_ChLang_Change(wxCommandEvent&)
{
    const int selection = m_ChLang->GetSelection();
    if (selection >= 0 && selection < kLanguageCount)
        g_language = selection;
    InitLang();
}

void PlenorFrame::InitLang()
{
    // 1. The language choice shows the language applied.
    selectOrNone(m_ChLang, g_language);

    // 2. The slots; an unknown language leaves them as they are.
    applyLanguage(g_language, s_imagepath);

    // 3. Menu buttons: normal, pressed, focus and mouse-over pictures. Scan starts highlighted.
    setMenuPictures(m_bpMenuScan, si_scan_press, si_scan_press, si_scan_press, si_scan_focus);
    setMenuPictures(m_bpMenuConnection, si_connection, si_connection_press, si_connection_focus, si_connection_focus);
    setMenuPictures(m_bpMenuProfile, si_sprofile, si_sprofile_press, si_sprofile_focus, si_sprofile_focus);
    setMenuPictures(m_bpMenuOutput, si_output_option, si_output_option_press, si_output_option_focus,
                    si_output_option_focus);
    setMenuPictures(m_bpMenuLog, si_log, si_log_press, si_log_focus, si_log_focus);
    setMenuPictures(m_bpMenuAbout, si_about, si_about_press, si_about_focus, si_about_focus);

    // 4. The pictures that page changes put on the menu buttons.
    m_bmpScan = loadPicture(si_scan);
    m_bmpScanPress = loadPicture(si_scan_press);
    m_bmpConnection = loadPicture(si_connection);
    m_bmpConnectionPress = loadPicture(si_connection_press);
    m_bmpProfile = loadPicture(si_sprofile);
    m_bmpProfilePress = loadPicture(si_sprofile_press);
    m_bmpOutput = loadPicture(si_output_option);
    m_bmpOutputPress = loadPicture(si_output_option_press);
    m_bmpLog = loadPicture(si_log);
    m_bmpLogPress = loadPicture(si_log_press);
    m_bmpAbout = loadPicture(si_about);
    m_bmpAboutPress = loadPicture(si_about_press);

    // 5. Scan page.
    setPageText(m_NB, 0, st_scan);
    setPictures({{m_bpStartSession, &si_start_session},
                 {m_bpEndSession, &si_end_session},
                 {m_bpStartScan, &si_start_scan},
                 {m_bpGet1Image, &si_get_one_image},
                 {m_bpGetAllImage, &si_get_all_image},
                 {m_bpDelete1Image, &si_delete_one_image},
                 {m_bpDeleteallImage, &si_delete_all_image},
                 {m_bpStopScan, &si_stop_scan},
                 {m_bpSettingOK, &si_ok}});
    setLabels({{m_stSIPAdd, &ss_scanname_ip},
               {m_stSessionID, &ss_session_id},
               {m_stScannerStatus, &ss_scanner_status},
               {m_stImagesScanned, &ss_images_scanned},
               {m_stAutoStart, &ss_auto_start},
               {m_stLanguage, &ss_language},
               {m_stMaxDocLength, &ss_max_doc_length}});
    if (m_chkMergePDF->GetLabel() != ss_mergepdf)
        m_chkMergePDF->SetLabel(ss_mergepdf);
    refill(m_pdAutoStart, {&sl_l_no, &sl_l_yes});

    // 6. The Scan page's status panel.
    setPictures({{m_bpGetStatus, &si_scan_status}});
    setLabels({{m_stScanStatusTitle, &ss_scan_status},
               {m_stStatus, &ss_status},
               {m_stStatusImagesScanned, &ss_images_scanned},
               {m_stPaperDetected, &ss_paper_detected},
               {m_stImagesStored, &ss_images_stored_on_scanner},
               {m_stMemory, &ss_memory_available}});

    // 7. The other pages' tabs, and the pages themselves once they are made.
    setPageText(m_NB, 1, st_connection);
    setPageText(m_NB, 2, st_profile);
    setPageText(m_NB, 3, st_output_option);
    setPageText(m_NB, 4, st_log);
    if (pagesBuilt())
        InitPageLang();

    // 8. Current-setting panel.
    m_stCurrentSetting->SetLabel(st_scanner_setting);
    m_gridSetting->SetColLabelValue(0, ss_scanner_property);
    m_gridSetting->SetColLabelValue(1, ss_scanner_value);

    // Labels, items and pictures change width with the language: let the sizers place them again. While
    // the window is built, its one measure comes after this.
    if (formMeasured())
        layOutTree(this, Measures::keep);

    // 9. With a session open the grid is read again in the new language.
    if (b_connected)
        GetConfig();
}

// The language on the Connection, Profile, Output Option and Log pages.
void PlenorFrame::InitPageLang()
{
    // 1. Connection page.
    setPictures({{m_bpConnect, &si_scanner_status}});
    setLabels({{m_stConnectionTitle, &ss_connection},
               {m_stCIpAdd, &ss_scanname_ip},
               {m_stScannerName, &ss_scanner_name},
               {m_stConnSessionID, &ss_session_id},
               {m_stLastError, &ss_last_error}});

    // 2. Profile page: labels and items, then the option rules on what the page shows.
    setPictures({{m_bpApply, &si_apply}, {m_bpProfileOK, &si_save}});
    setLabels({{m_stProfile, &ss_profile},
               {m_stColor, &ss_color_mode},
               {m_stDPI, &ss_dpi},
               {m_stSide, &ss_scan_side},
               {m_stBlankPage, &ss_skip_bp},
               {m_stOutputFormat, &ss_output_format},
               {m_stAutoBright, &ss_color_auto_brightness},
               {m_stBinMode, &ss_binarization_mode},
               {m_stContrast, &ss_contrast},
               {m_stBS, &ss_background_Smoothing},
               {m_stBSAgg, &ss_background_Smoothing_Ag},
               {m_stFB, &ss_foreground_boldness},
               {m_stFBAgg, &ss_FA},
               {m_stCDO, &ss_Color_Drop_Out},
               {m_stCDOAgg, &ss_CDO_Ag},
               {m_stBalMode, &ss_Color_BM},
               {m_stBalAgg, &ss_Color_B_Ag},
               {m_stBalRed, &ss_Color_CBR},
               {m_stBalBlue, &ss_Color_CBB},
               {m_stBalGreen, &ss_Color_CBG}});
    // The long English names of the right-hand column would push the sliders past the page's edge:
    // they wrap at the column's width, which the Contrast label sets.
    for (wxStaticText* right : {m_stBSAgg, m_stFBAgg, m_stCDOAgg, m_stBalRed, m_stBalBlue, m_stBalGreen})
        right->Wrap(200);
    // Item positions are the values stored in the profiles.
    refill(m_pdColor, {&sl_l_color, &sl_l_Gray, &sl_l_BW, &sl_l_color_BW});
    refill(m_pdSide, {&sl_l_duplex, &sl_l_simplex});
    refill(m_pdBlankPage, {&sl_l_no, &sl_l_yes});
    refill(m_pdOutputFormat, {&sl_l_images, &sl_l_singlepage_c_pdf});
    refill(m_pdAutoBright, {&sl_l_i_none, &sl_l_auto});
    refill(m_pdBinMode, {&sl_l_ithersholding, &sl_l_i_none});
    refill(m_pdBS, {&sl_l_i_none, &sl_l_auto, &sl_l_auto_adv});
    refill(m_pdFB, {&sl_l_i_none, &sl_l_auto, &sl_l_auto_adv});
    refill(m_pdCDO,
           {&sl_l_i_none, &sl_l_red, &sl_l_green, &sl_l_blue, &sl_l_orange, &sl_l_orange_red, &sl_l_predominant,
            &sl_l_multiple});
    refill(m_pdBalMode, {&sl_l_i_none, &sl_l_auto, &sl_l_auto_adv, &sl_l_manual});
    HideShowControl();

    // 3. Output Option page; the token list's positions are what the token handler relies on.
    setPictures({{m_bpOutputOK, &si_ok}, {m_bpOutputCancel, &si_cancel}});
    setLabels({{m_stPrefix, &ss_filename_prefix},
               {m_stSeqNo, &ss_sequence_number},
               {m_stSeqNoHint, &ss_minimum_3},
               {m_stFormat, &ss_filename_format},
               {m_stDestination, &ss_output_dest}});
    refill(m_LB, {sl_l_FP, sl_l_HN, sl_l_UN, sl_l_SN, "YYYY", "MM", "DD", "hh", "mm", "ss", "ms", "_"});
    m_LB->SetSelection(11);

    // 4. Log page.
    setPictures({{m_bpGetLog, &si_scannerlog}});
}

wxString PlenorFrame::LangConfigConvert(std::string value) { return convertConfigWord(value); }
