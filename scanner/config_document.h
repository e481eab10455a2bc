// The scan configuration document: building the full and the short set from the controls' state, and
// reading a configuration reply into the 21 rows of the current-setting grid.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <wx/string.h>

#include "settings/profile_options.h"

// What the Profile page's choices and sliders and the Scan page's Auto Start and Max Doc Length show.
// Choices hold the selected item index, -1 when none is shown; sliders hold their value.
struct ConfigControlState
{
    ProfileValues profile;  // the Profile page
    int autoStart = -1;     // m_pdAutoStart: 0 No, 1 Yes
    int maxDocLength = 0;   // m_slMaxDocLength, millimetres
};

// {"Configuration":{...}} with every key the controls' state calls for, as the options table says.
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
