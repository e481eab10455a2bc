/*
 * Checks a client's PUT of scan settings against a fixed table of 21 keys and supplies the
 * defaults. rules() maps each key to a KeyRule made by words(), range() or oneOf().
 * checkConfigurationDocument() parses the body and tests each member of "Configuration" with
 * valueFits(), stopping at the first member that fails. defaultConfiguration() lists the same 21
 * keys, each with a value its rule accepts.
 */
#include "ScanConfiguration.h"

#include <map>
#include <vector>

namespace scanner_sim {

namespace {

// A rule has one of three shapes: a text key (isText, accepted values in words); an integer key
// with a fixed set (allowed is non-empty, and low/high are ignored); or an integer key with an
// inclusive range [low, high].
struct KeyRule
{
    bool isText;                     // string value from `words`, otherwise an integer in [low, high]
    std::vector<std::string> words;  // for text keys
    std::vector<int> allowed;        // for integer keys with a fixed set of values
    int low = 0;
    int high = 0;
};

KeyRule words(std::vector<std::string> w) { return KeyRule {true, std::move(w), {}, 0, 0}; }
KeyRule range(int low, int high) { return KeyRule {false, {}, {}, low, high}; }
KeyRule oneOf(std::vector<int> values) { return KeyRule {false, {}, std::move(values), 0, 0}; }

// The table is built once, on the first call, as a function-local static. Keys are matched
// case-sensitively, so "dpi" is an unknown key.
const std::map<std::string, KeyRule>& rules()
{
    static const std::map<std::string, KeyRule> table = {
        {"AutoStart", range(0, 1)},
        {"DPI", oneOf({200, 300})},
        {"ScanSide", words({"Duplex", "Simplex"})},
        {"ColorMode", words({"Color", "Gray", "BW", "Color_BW"})},
        {"ColorDropOut", words({"None", "Red", "Green", "Blue", "Orange", "OrangeAndRed", "Predominant", "Multiple"})},
        {"ColorDropOutAggressiveness", range(-10, 10)},
        {"OutputType", words({"Images", "SinglePageColorPDFPlus2TIFs"})},
        {"ColorAutoBrightnessMode", words({"None", "Automatic"})},
        {"ColorBalanceMode", words({"None", "Automatic", "AutomaticAdvanced", "Manual"})},
        {"ColorBalanceAggressiveness", range(-2, 2)},
        {"ColorBalanceRed", range(-50, 50)},
        {"ColorBalanceGreen", range(-50, 50)},
        {"ColorBalanceBlue", range(-50, 50)},
        {"ForegroundBoldnessMode", words({"None", "Automatic", "AutomaticAdvanced"})},
        {"ForegroundBoldnessAggressiveness", range(-10, 10)},
        {"BackgroundSmoothingMode", words({"None", "Automatic", "AutomaticAdvanced"})},
        {"BackgroundSmoothingAggressiveness", range(-10, 10)},
        {"BinarizationMode", words({"iThresholding", "None"})},
        {"BinarizationContrast", range(-50, 50)},
        {"MaxDocumentLength", range(25, 400)},
        {"SkipBlankPages", range(0, 1)},
    };
    return table;
}

bool valueFits(const KeyRule& rule, const nlohmann::json& value)
{
    if (rule.isText) {
        if (!value.is_string())
            return false;
        const auto& text = value.get_ref<const std::string&>();
        // The match is exact and case-sensitive, so "color" fails for ColorMode while "Color"
        // passes.
        for (const auto& w : rule.words)
            if (w == text)
                return true;
        return false;
    }
    // Booleans and floating-point numbers are not integers on the wire.
    if (!value.is_number_integer())
        return false;
    // Huge unsigned values would wrap into range when read as signed.
    if (value.is_number_unsigned() && value.get<unsigned long long>() > 100000)
        return false;
    const long long n = value.get<long long>();
    // When a fixed set is given, it alone decides: DPI 250 fails even though it lies between 200
    // and 300.
    if (!rule.allowed.empty()) {
        for (int a : rule.allowed)
            if (n == a)
                return true;
        return false;
    }
    // Both ends are inclusive: MaxDocumentLength accepts 25 and 400 and refuses 401.
    return n >= rule.low && n <= rule.high;
}

}  // namespace

nlohmann::json defaultConfiguration()
{
    return nlohmann::json {
        {"AutoStart", 0},
        {"DPI", 300},
        {"ScanSide", "Duplex"},
        {"ColorMode", "Color"},
        {"ColorDropOut", "None"},
        {"ColorDropOutAggressiveness", 0},
        {"OutputType", "Images"},
        {"ColorAutoBrightnessMode", "None"},
        {"ColorBalanceMode", "None"},
        {"ColorBalanceAggressiveness", 0},
        {"ColorBalanceRed", 0},
        {"ColorBalanceGreen", 0},
        {"ColorBalanceBlue", 0},
        {"ForegroundBoldnessMode", "None"},
        {"ForegroundBoldnessAggressiveness", 0},
        {"BackgroundSmoothingMode", "None"},
        {"BackgroundSmoothingAggressiveness", 0},
        {"BinarizationMode", "None"},
        {"BinarizationContrast", 0},
        {"MaxDocumentLength", 300},
        {"SkipBlankPages", 0},
    };
}

ConfigurationCheck checkConfigurationDocument(const std::string& body)
{
    ConfigurationCheck check;
    // The body is parsed without exceptions, so bad JSON yields a discarded value instead of
    // throwing.
    const auto doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return check;
    const auto it = doc.find("Configuration");
    if (it == doc.end() || !it->is_object())
        return check;
    // wellFormed is set before the keys are checked, so an empty "Configuration": {} counts as
    // well formed with no invalid key, and is therefore accepted.
    check.wellFormed = true;
    // nlohmann::json objects iterate in sorted key order. For {"DPI":250,"AutoStart":5}, AutoStart
    // is the key reported.
    for (const auto& [key, value] : it->items()) {
        const auto rule = rules().find(key);
        if (rule == rules().end() || !valueFits(rule->second, value)) {
            check.invalidKey = key;
            break;
        }
    }
    return check;
}

}  // namespace scanner_sim
