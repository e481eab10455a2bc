// The scan configuration document: building the full and the short set from the controls' state, and
// reading a configuration reply into the 21 rows of the current-setting grid.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <wx/string.h>

// What the Profile page's choices and sliders and the Scan page's Auto Start and Max Doc Length show.
// Choices hold the selected item index, -1 when none is shown; sliders hold their value.
struct ConfigControlState
{
    int autoStart = -1;                  // m_pdAutoStart: 0 No, 1 Yes
    int dpi = -1;                        // m_pdDPI: 0 300, 1 200
    int side = -1;                       // m_pdSide: 0 Duplex, 1 Simplex
    int color = -1;                      // m_pdColor: Color, Gray, BW, Color_BW
    int colorDropOut = -1;               // m_pdCDO: None .. Multiple (8 items)
    int colorDropOutAggressiveness = 0;  // m_slCDOAgg
    int outputFormat = -1;               // m_pdOutputFormat: 0 Images, 1 PDF
    int autoBrightness = -1;             // m_pdAutoBright: 0 None, 1 Automatic
    int balanceMode = -1;                // m_pdBalMode: None, Automatic, AutomaticAdvanced, Manual
    int balanceAggressiveness = 0;       // m_slBalAgg
    int balanceRed = 0;                  // m_slBalRed
    int balanceGreen = 0;                // m_slBalGreen
    int balanceBlue = 0;                 // m_slBalBlue
    int foregroundBoldness = -1;         // m_pdFB: None, Automatic, AutomaticAdvanced
    int foregroundAggressiveness = 0;    // m_slFBAgg
    int backgroundSmoothing = -1;        // m_pdBS: None, Automatic, AutomaticAdvanced
    int backgroundAggressiveness = 0;    // m_slBSAgg
    int binarizationMode = -1;           // m_pdBinMode: 0 iThresholding, 1 None
    int binarizationContrast = 0;        // m_slContrast
    int maxDocLength = 0;                // m_slMaxDocLength, millimetres
    int skipBlankPage = -1;              // m_pdBlankPage, sent as the raw index
};

// {"Configuration":{...}} with every key the controls' state calls for.
nlohmann::json fullConfiguration(const ConfigControlState& state);
// {"Configuration":{"AutoStart":0|1,"MaxDocumentLength":n}}; AutoStart is 1 only for item 1.
nlohmann::json shortConfiguration(int autoStartIndex, int maxDocLength);
// The request body: the compact dump, keys in byte order, no line end.
std::string configurationBody(const nlohmann::json& document);

// The "Configuration" object of a reply body, or nothing when the body is not one JSON object whose
// "Configuration" member is an object holding the nine keys shown as labels as strings.
std::optional<nlohmann::json> parseConfigurationReply(const std::string& body);

// One row of the current-setting grid: column 0 and column 1.
struct ConfigGridRow
{
    wxString label;
    wxString value;
};

// How a row's value is shown.
enum class ConfigRendering
{
    JsonText,
    Label,
    YesNo
};

// The grid's row table: the label slot, the key read and its rendering, rows 0 to 20.
struct ConfigRowDefinition
{
    const wxString* labelSlot;
    const char* key;
    ConfigRendering rendering;
};
const std::vector<ConfigRowDefinition>& configurationRowDefinitions();

// The 21 rows for a "Configuration" object, labels from the slots as they are now. Words shown as a
// label go through labelOf, called in row order (row 7 is the output type).
std::vector<ConfigGridRow> configurationRows(const nlohmann::json& configuration,
                                             const std::function<wxString(const std::string&)>& labelOf);

// The rendering of one value (null for a missing key).
wxString configJsonText(const nlohmann::json& value);
wxString configYesNo(const nlohmann::json& value);
