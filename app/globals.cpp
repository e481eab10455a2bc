#include "app/globals.h"

// app
std::string s_imagepath;
std::string s_logpath;
std::string s_lastsetting;
std::string s_jsonprofiles;
std::string s_ownsettingsproblem;

// forms
wxWeakRef<ImgFrame> frame;
int g_windowid = 0;
wxWeakRef<AboutFrame> aframe;
int g_aboutwinid = 0;

// lang
int g_language = 0;
#define OSTREL_DEFINE_SLOT(name) wxString name;
OSTREL_TEXT_SLOTS(OSTREL_DEFINE_SLOT)
OSTREL_PICTURE_SLOTS(OSTREL_DEFINE_SLOT)
#undef OSTREL_DEFINE_SLOT

// scanner
bool b_connected = false;
std::string s_ipaddress;
int g_imagescanned = 0;
int g_imagesstored = 0;
std::string g_state;
bool b_scanned = false;
bool b_allimagedelete = false;
std::string g_scanneroutputformat;
std::string g_http405response;
int g_lastimagecount = 0;
int i_pollboxesopen = 0;

const std::string s_httpprefix = "http://";
const std::string s_scannerstatus = "/api/scanner/status";
const std::string s_session = "/api/session";
const std::string s_sessionid = "/api/session?SessionId=";
const std::string s_startscan = "/api/session/StartScan?SessionId=";
const std::string s_stopscan = "/api/session/StopScan?SessionId=";
const std::string s_configuration = "/api/session/configuration?SessionId=";
const std::string s_image = "/api/session/image/##imagecount##?SessionId=";
const std::string s_scannerlog = "/api/scanner/log";
const std::string s_scannerimage = "/api/config/Image?Scanner";
const std::string s_donescanning = "Done Scanning";

// settings
std::string g_profile;
int g_lastprofile = 0;
int g_autostart = 0;
int g_maxdoclength = 0;
bool g_mergeimage = false;
std::string g_scannerip;
std::string g_seqnumber;
std::string g_filenameformat;
int g_color = 0, g_dpi = 0, g_scanning_side = 0, g_skillblankpage = 0, g_outputformat = 0, g_colorautobrightness = 0,
    g_binarizationmode = 0, g_backgroundsmoothing = 0, g_foregroundboldness = 0, g_colordropout = 0,
    g_colorbalancemode = 0;
int g_slbackgroundsmoothing = 0, g_slforegroundboldness = 0, g_slcolordropout = 0, g_slbalagress = 0, g_slbalred = 0,
    g_slbalblue = 0, g_slbalgreen = 0, g_slbinarizationcontrast = 0;

// output
std::vector<std::string> v_fileformat;
std::string g_filenameprefix;
std::string g_filelocation;
int g_sessimagecount = 0;
int i_seqlength = 6;
std::string s_gfilename;
char* c_hostname = nullptr;
char* c_logonname = nullptr;
bool b_mergefile = false;
PageStore g_pagestore;
const std::string& s_tmppath = g_pagestore.folder();
const std::vector<CollectedPage>& s_pdffile = g_pagestore.collected();
const int& i_pdfindex = g_pagestore.collectedCount();
const std::string& s_mergepdffilename = g_pagestore.mergedName();
