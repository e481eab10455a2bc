/*
 * Turns the controls' state into the JSON configuration sent to the scanner, and turns a
 * configuration reply into the setting grid's rows. fullConfiguration walks profileOptions() and
 * reads each option's value through its member pointer into the profile. A choice becomes a wire
 * word or its index. Other options are sent only when their sentWith control picks sentWithItem.
 * configurationBody dumps either document for the request. parseConfigurationReply accepts a reply
 * only when its nine label keys are strings, and configurationRows reads that object key by key in
 * the row table's order.
 */
#include "scanner/config_document.h"

#include "app/globals.h"
#include "app/json_reading.h"

namespace {

using nlohmann::json;

// The keys a reply must hold as strings: those the grid shows as a label.
const char* const kLabelKeys[] = {"ScanSide",
                                  "ColorMode",
                                  "ColorDropOut",
                                  "OutputType",
                                  "ColorAutoBrightnessMode",
                                  "ColorBalanceMode",
                                  "ForegroundBoldnessMode",
                                  "BackgroundSmoothingMode",
                                  "BinarizationMode"};

}  // namespace

json fullConfiguration(const ConfigControlState& s)
{
    json c = json::object();
    // -1, when no item is shown, leaves AutoStart out of the document.
    if (s.autoStart == 0 || s.autoStart == 1)
        c["AutoStart"] = s.autoStart;
    for (const ProfileOption& option : profileOptions()) {
        const int value = s.profile.*option.value;
        if (option.control == OptionControl::choice) {
            // Without wire words the index itself is sent. With them the index picks the word, so
            // value 2 sends wire[2]. An index outside the list, such as -1 for no selection,
            // leaves the key out.
            if (option.wire.empty())
                c[option.configKey] = value;
            else if (value >= 0 && value < static_cast<int>(option.wire.size()))
                c[option.configKey] = option.wire[static_cast<std::size_t>(value)];
        } else if (!option.sentWith || s.profile.*option.sentWith == option.sentWithItem) {
            // A slider's value is sent whether or not the rules have hidden it.
            c[option.configKey] = value;
        }
    }
    // Written last, but the dump orders keys by bytes anyway, because nlohmann::json objects are
    // sorted maps by default.
    c["MaxDocumentLength"] = s.maxDocLength;
    return json {{"Configuration", c}};
}

json shortConfiguration(int autoStartIndex, int maxDocLength)
{
    // Any index other than 1, including -1, sends 0.
    return json {{"Configuration", {{"AutoStart", autoStartIndex == 1 ? 1 : 0}, {"MaxDocumentLength", maxDocLength}}}};
}

std::string configurationBody(const json& document)
{
    // Indent -1 gives the compact form, and ensure_ascii false keeps non-ASCII text as UTF-8
    // bytes. The replace handler puts U+FFFD in place of invalid UTF-8 instead of throwing.
    return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<json> parseConfigurationReply(const std::string& body)
{
    std::optional<json> doc = parseOutsideJson(body);
    if (!doc)
        return std::nullopt;
    const json* configuration = findMember(*doc, "Configuration");
    if (!configuration || !configuration->is_object())
        return std::nullopt;
    // One missing or non-string label key rejects the whole reply, so the Label rows below never
    // meet an unchecked read.
    for (const char* key : kLabelKeys) {
        const json* value = findMember(*configuration, key);
        if (!value || !value->is_string())
            return std::nullopt;
    }
    // Taken out of the reply, not copied.
    return std::move((*doc)["Configuration"]);
}

const std::vector<ConfigRowDefinition>& configurationRowDefinitions()
{
    // Built once on the first call. The order is the grid's row order, and rows holds 21 entries.
    // Labels are kept as pointers to the slots, so the text a slot holds when the rows are made is
    // the text shown.
    static const std::vector<ConfigRowDefinition> rows = {
        {&ss_dpi, "DPI", ConfigRendering::JsonText},
        {&ss_scan_side, "ScanSide", ConfigRendering::Label},
        {&ss_color_mode, "ColorMode", ConfigRendering::Label},
        {&ss_skip_bp, "SkipBlankPages", ConfigRendering::YesNo},
        {&ss_auto_start, "AutoStart", ConfigRendering::YesNo},
        {&ss_Color_Drop_Out, "ColorDropOut", ConfigRendering::Label},
        {&ss_CDO_Ag, "ColorDropOutAggressiveness", ConfigRendering::JsonText},
        {&ss_output_format, "OutputType", ConfigRendering::Label},
        {&ss_color_auto_brightness, "ColorAutoBrightnessMode", ConfigRendering::Label},
        {&ss_Color_BM, "ColorBalanceMode", ConfigRendering::Label},
        {&ss_Color_B_Ag, "ColorBalanceAggressiveness", ConfigRendering::JsonText},
        {&ss_Color_CBR, "ColorBalanceRed", ConfigRendering::JsonText},
        {&ss_Color_CBG, "ColorBalanceGreen", ConfigRendering::JsonText},
        {&ss_Color_CBB, "ColorBalanceBlue", ConfigRendering::JsonText},
        {&ss_foreground_boldness, "ForegroundBoldnessMode", ConfigRendering::Label},
        {&ss_FA, "ForegroundBoldnessAggressiveness", ConfigRendering::JsonText},
        {&ss_background_Smoothing, "BackgroundSmoothingMode", ConfigRendering::Label},
        {&ss_background_Smoothing_Ag, "BackgroundSmoothingAggressiveness", ConfigRendering::JsonText},
        {&ss_binarization_mode, "BinarizationMode", ConfigRendering::Label},
        {&ss_binarization_contrast, "BinarizationContrast", ConfigRendering::JsonText},
        {&ss_max_doc_length, "MaxDocumentLength", ConfigRendering::JsonText},
    };
    return rows;
}

// A number shows as itself, e.g. 300 as 300. A string shows with its quotes, and a missing key
// shows as null.
wxString configJsonText(const json& value) { return wxString::FromUTF8(configurationBody(value)); }

wxString configYesNo(const json& value)
{
    // Only the number 0 is "No": a boolean, a string or a missing key (null) is "Yes".
    return value == 0 ? sl_l_no : sl_l_yes;
}

std::vector<ConfigGridRow> configurationRows(const json& configuration,
                                             const std::function<wxString(const std::string&)>& labelOf)
{
    std::vector<ConfigGridRow> rows;
    for (const ConfigRowDefinition& definition : configurationRowDefinitions()) {
        // A missing key and a found one take the same path, through a reference to this shared
        // null, with no copy.
        static const json missing;  // null, as a missing key shows
        const json* found = findMember(configuration, definition.key);
        const json& value = found ? *found : missing;
        ConfigGridRow row;
        row.label = *definition.labelSlot;
        // Each of the three renderings has a case, so every row gets a value.
        switch (definition.rendering) {
        case ConfigRendering::JsonText:
            row.value = configJsonText(value);
            break;
        case ConfigRendering::Label:
            // A read has been checked to hold these as strings; anything else shows as an empty word.
            row.value = labelOf(value.is_string() ? value.get<std::string>() : std::string());
            break;
        case ConfigRendering::YesNo:
            row.value = configYesNo(value);
            break;
        }
        rows.push_back(row);
    }
    return rows;
}
