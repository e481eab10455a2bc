// The program's state: every file-level global, grouped by the room that owns it.
//
// The globals that change as the program runs stand in one list per room, each entry with its type, its
// start value (empty: the type's own) and what it holds; the lists give the declarations here, the
// definitions in globals.cpp and the tests' reset, as the slot lists below do.
#pragma once

#include <string>
#include <vector>

#include <wx/string.h>
#include <wx/weakref.h>

#include "output/page_store.h"

class ImgFrame;
class AboutFrame;

// clang-format off

// ---- app: fixed folders and paths (set by InitParameter) ----
#define OSTREL_APP_STATE(X)                                                                          \
  X(std::string, s_imagepath, )     /* data folder + "images/" */                                    \
  X(std::string, s_logpath, )       /* folder of saved scanner logs */                               \
  X(std::string, s_lastsetting, )   /* settings folder + "lastsetting.json" */                       \
  X(std::string, s_jsonprofiles, )  /* settings folder + "JSONprofiles.json" */                      \
  X(std::string, s_ownsettingsproblem, ) /* why the user's own settings folder is not used; empty: it is */

// ---- forms: the two modeless windows, found again by their kept ids (see forms/kept_window.h) ----
// The weak references become null when the operator closes the window, so a closed one is never used.
#define OSTREL_FORMS_STATE(X)                                                                        \
  X(wxWeakRef<ImgFrame>, frame, )     /* preview window last made by Getoneimageview */              \
  X(int, g_windowid, 0)               /* its window id (0: none made yet) */                         \
  X(wxWeakRef<AboutFrame>, aframe, )  /* about window last made by OnMyAboutClick */                 \
  X(int, g_aboutwinid, 0)             /* its window id (0: none made yet) */

// ---- lang: the current language and its text and picture slots ----
#define OSTREL_LANG_STATE(X)                                                                         \
  X(int, g_language, 0)  /* 0 English, 1 Traditional Chinese, 2 Simplified Chinese */

// Text slots: st_ page titles, ss_ labels/captions/messages/grid rows, sl_l_ list items and grid values.
// clang-format off
#define OSTREL_TEXT_SLOTS(X)                                                                         \
  X(st_scan) X(st_connection) X(st_profile) X(st_output_option) X(st_log) X(st_scanner_setting)      \
  X(ss_scanname_ip) X(ss_session_id) X(ss_scanner_status) X(ss_images_scanned) X(ss_auto_start)      \
  X(ss_language) X(ss_max_doc_length) X(ss_mergepdf) X(ss_connection) X(ss_scan_status) X(ss_status) \
  X(ss_scanner_name) X(ss_paper_detected) X(ss_images_stored_on_scanner) X(ss_last_error)            \
  X(ss_memory_available)                                                                             \
  X(ss_profile) X(ss_color_mode) X(ss_dpi) X(ss_scan_side) X(ss_skip_bp) X(ss_output_format)         \
  X(ss_color_auto_brightness) X(ss_binarization_mode) X(ss_contrast) X(ss_background_Smoothing)      \
  X(ss_background_Smoothing_Ag) X(ss_foreground_boldness) X(ss_FA) X(ss_Color_Drop_Out) X(ss_CDO_Ag) \
  X(ss_Color_BM) X(ss_Color_B_Ag) X(ss_Color_CBR) X(ss_Color_CBB) X(ss_Color_CBG)                    \
  X(ss_binarization_contrast)                                                                        \
  X(ss_filename_prefix) X(ss_sequence_number) X(ss_minimum_3) X(ss_filename_format) X(ss_output_dest) \
  X(ss_scanner_property) X(ss_scanner_value)                                                         \
  X(ss_information) X(ss_info) X(ss_exclamation) X(ss_error)                                         \
  X(ss_finished_getting_image) X(ss_no_image_scanned) X(ss_file_exists) X(ss_pdf_file)               \
  X(ss_failed_load_image) X(ss_unable_to_delete_image) X(ss_image_deleted) X(ss_pls_conn_scanner)    \
  X(ss_empty_IP) X(ss_configuration_data_send) X(ss_profile_saved) X(ss_empty_filename_format)       \
  X(ss_directory) X(ss_not_allow_setting) X(ss_cannot_select_item) X(ss_ConfirmDisconnect)           \
  X(ss_ConfirmDeleteimg)                                                                             \
  X(ss_bad_request) X(ss_forbidden) X(ss_session_create) X(ss_invalid_setting) X(ss_Scanning_Active) \
  X(ss_fix_error) X(ss_method_not_allow) X(ss_parameter_invalid) X(ss_scanner_wakeup) X(ss_locked)   \
  X(ss_unknown_error)                                                                                \
  X(sl_l_color) X(sl_l_Gray) X(sl_l_BW) X(sl_l_color_BW) X(sl_l_duplex) X(sl_l_simplex) X(sl_l_no)   \
  X(sl_l_yes) X(sl_l_images) X(sl_l_singlepage_c_pdf) X(sl_l_auto) X(sl_l_auto_adv) X(sl_l_i_none)   \
  X(sl_l_manual) X(sl_l_ithersholding) X(sl_l_red) X(sl_l_green) X(sl_l_blue) X(sl_l_orange)         \
  X(sl_l_orange_red) X(sl_l_predominant) X(sl_l_multiple)                                            \
  X(sl_l_FP) X(sl_l_HN) X(sl_l_UN) X(sl_l_SN)                                                       \
  OSTREL_OWN_TEXT_SLOTS(X)

// Texts of our own beside the given ones: a reply that cannot be read, a configuration reply that cannot
// be read, a settings save that wrote nothing (followed by the reason), a scanner log that could not be
// saved (followed by each path tried and why); a download file that cannot be made, a page that cannot be
// saved, a merge that failed (each followed by the path, and the reason on the next line), the pages then
// saved one by one, the folder that keeps pages that could not be saved, the folder that keeps one page
// until it is saved at close; a batch whose counts its pages did not bear out (%1 the scanned count, %2
// the stored one, as the scanner sent them, %3 the pages found, %4 the last page number asked for), and
// the stored pages a batch did not find (%1 their number); a page of an earlier run whose name is taken
// (before its path, and the question after it), the count of pages that could not be saved, what was left
// alone as no regular file.
#define OSTREL_OWN_TEXT_SLOTS(X)                                                                      \
  X(ss_bad_reply) X(ss_unreadable_config) X(ss_save_failed) X(ss_log_save_failed) X(ss_download_failed) \
  X(ss_page_save_failed) X(ss_merge_failed) X(ss_merge_page) X(ss_pages_saved_singly) X(ss_pages_kept) X(ss_page_kept)   \
  X(ss_count_not_borne_out) X(ss_pages_not_found)                                                     \
  X(ss_earlier_page) X(ss_earlier_page_exists) X(ss_pages_not_saved) X(ss_left_alone)

// Picture slots: full paths of the current language's pictures.
#define OSTREL_PICTURE_SLOTS(X)                                                                      \
  X(si_scan) X(si_scan_focus) X(si_scan_press)                                                       \
  X(si_connection) X(si_connection_focus) X(si_connection_press)                                     \
  X(si_sprofile) X(si_sprofile_focus) X(si_sprofile_press)                                           \
  X(si_output_option) X(si_output_option_focus) X(si_output_option_press)                            \
  X(si_log) X(si_log_focus) X(si_log_press)                                                          \
  X(si_about) X(si_about_focus) X(si_about_press)                                                    \
  X(si_start_session) X(si_end_session) X(si_start_scan) X(si_stop_scan) X(si_get_one_image)         \
  X(si_get_all_image) X(si_delete_one_image) X(si_delete_all_image) X(si_ok) X(si_scanner_status)    \
  X(si_scan_status) X(si_apply) X(si_save) X(si_cancel) X(si_scannerlog)                             \
  X(si_online) X(si_offline)

#define OSTREL_DECLARE_SLOT(name) extern wxString name;
OSTREL_TEXT_SLOTS(OSTREL_DECLARE_SLOT)
OSTREL_PICTURE_SLOTS(OSTREL_DECLARE_SLOT)
#undef OSTREL_DECLARE_SLOT

// ---- scanner: address, session, polling, configuration ----
#define OSTREL_SCANNER_STATE(X)                                                                      \
  X(bool, b_connected, false)                /* a scan session is open */                            \
  X(std::string, s_ipaddress, )              /* scanner address used in every URL */                 \
  X(int, g_imagescanned, 0)                  /* last "NumImagesScanned" of the session */            \
  X(int, g_imagesstored, 0)                  /* last "NumImagesStored", whole pages; -1: unknown */  \
  X(std::string, g_state, )                  /* last "State" of the session */                       \
  X(bool, b_scanned, false)                  /* last Start Scan accepted, not yet fetched */         \
  X(bool, b_allimagedelete, false)           /* Delete All ran since the last Start Scan click */    \
  X(std::string, g_scanneroutputformat, )    /* output type last reported: "Images" or "PDF" */      \
  X(std::string, g_http405response, )        /* body of the last refused configuration request */   \
  X(int, g_lastimagecount, 0)                /* page number of the running batch loop */             \
  X(int, i_pollboxesopen, 0)                 /* boxes the poll or the session refresh has open */

// Request paths and the finished-batch state word.
extern const std::string s_scannerstatus;  // "/api/scanner/status"
extern const std::string s_session;        // "/api/session"
extern const std::string s_sessionid;      // "/api/session?SessionId="
extern const std::string s_startscan;      // "/api/session/StartScan?SessionId="
extern const std::string s_stopscan;       // "/api/session/StopScan?SessionId="
extern const std::string s_configuration;  // "/api/session/configuration?SessionId="
extern const std::string s_image;          // "/api/session/image/##imagecount##?SessionId="
extern const std::string s_scannerlog;     // "/api/scanner/log"
extern const std::string s_scannerimage;   // "/api/config/Image?Scanner"
extern const std::string s_donescanning;   // "Done Scanning"

// ---- settings: the last settings and the selected profile's values ----
// (The two documents j_lastsetting and j_profiles are JSON values: settings/settings_store.h.)
#define OSTREL_SETTINGS_STATE(X)                                                                     \
  X(std::string, g_profile, )        /* key of the current profile, "profile1".."profile8" */        \
  X(int, g_lastprofile, 0)           /* saved profile index 0..7 */                                  \
  X(int, g_autostart, 0)             /* Auto Start index, 0 No, 1 Yes */                             \
  X(int, g_maxdoclength, 0)          /* Max Doc Length in mm */                                      \
  X(bool, g_mergeimage, false)       /* Merge PDF ticked */                                          \
  X(std::string, g_scannerip, )      /* saved scanner address */                                     \
  X(std::string, g_seqnumber, )      /* saved sequence number text */                                \
  X(std::string, g_filenameformat, ) /* saved file-name pattern text */                              \
  /* Profile values: choice indexes, then slider values. */                                          \
  X(int, g_color, 0) X(int, g_dpi, 0) X(int, g_scanning_side, 0) X(int, g_skillblankpage, 0)         \
  X(int, g_outputformat, 0) X(int, g_colorautobrightness, 0) X(int, g_binarizationmode, 0)           \
  X(int, g_backgroundsmoothing, 0) X(int, g_foregroundboldness, 0) X(int, g_colordropout, 0)         \
  X(int, g_colorbalancemode, 0)                                                                      \
  X(int, g_slbackgroundsmoothing, 0) X(int, g_slforegroundboldness, 0) X(int, g_slcolordropout, 0)   \
  X(int, g_slbalagress, 0) X(int, g_slbalred, 0) X(int, g_slbalblue, 0) X(int, g_slbalgreen, 0)      \
  X(int, g_slbinarizationcontrast, 0)

// ---- output: file-name pattern, sequence numbers, saving and merging ----
#define OSTREL_OUTPUT_STATE(X)                                                                       \
  X(std::vector<std::string>, v_fileformat, ) /* the file-name tokens in order */                    \
  X(std::string, g_filenameprefix, )          /* value of "<FP>" (UTF-8) */                          \
  X(std::string, g_filelocation, )            /* output folder last accepted (UTF-8) */              \
  X(int, g_sessimagecount, 0)                 /* sequence counter, value of "<SN>" */                \
  X(int, i_seqlength, 6)                      /* digit count of the sequence number */               \
  X(std::string, s_gfilename, )               /* last built file name, no folder or extension */     \
  X(char*, c_hostname, nullptr)               /* host name, value of "<HN>" (new[]) */               \
  X(char*, c_logonname, nullptr)              /* login name, "<UN>" and the session owner (new[]) */ \
  X(bool, b_mergefile, false)                 /* the page being saved is collected for the merge */

#define OSTREL_STATE(X)                                                                              \
  OSTREL_APP_STATE(X) OSTREL_FORMS_STATE(X) OSTREL_LANG_STATE(X) OSTREL_SCANNER_STATE(X)             \
  OSTREL_SETTINGS_STATE(X) OSTREL_OUTPUT_STATE(X)
// clang-format on

#define OSTREL_DECLARE_STATE(type, name, start) extern type name;
OSTREL_STATE(OSTREL_DECLARE_STATE)
#undef OSTREL_DECLARE_STATE

// The pages on their way to the output folder and the private folder they wait in, and views of it.
extern PageStore g_pagestore;
extern const std::string& s_tmppath;                 // the private folder, ends in "/"; empty while none
extern const std::vector<CollectedPage>& s_pdffile;  // pages collected for the merge, in download order
extern const int& i_pdfindex;                        // number of collected pages
extern const std::string& s_mergepdffilename;        // full path of the merged PDF
