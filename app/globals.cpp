/*
 * Defines each global that globals.h declares by expanding the same lists, so every definition
 * shares its declaration's type and start value, beside the request paths and the page store's
 * views.
 */
#include "app/globals.h"

// An empty start expands to name {}, which value-initializes it to zero, false, nullptr or empty.
#define OSTREL_DEFINE_STATE(type, name, start) type name {start};
OSTREL_STATE(OSTREL_DEFINE_STATE)
#undef OSTREL_DEFINE_STATE

#define OSTREL_DEFINE_SLOT(name) wxString name;
OSTREL_TEXT_SLOTS(OSTREL_DEFINE_SLOT)
OSTREL_PICTURE_SLOTS(OSTREL_DEFINE_SLOT)
#undef OSTREL_DEFINE_SLOT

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

// Defined above the views, so it is constructed before they bind to it.
PageStore g_pagestore;
const std::string& s_tmppath = g_pagestore.folder();
const std::vector<CollectedPage>& s_pdffile = g_pagestore.collected();
const int& i_pdfindex = g_pagestore.collectedCount();
const std::string& s_mergepdffilename = g_pagestore.mergedName();
