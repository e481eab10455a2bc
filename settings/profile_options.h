// The options of a scan profile: one table that the profiles file, the Profile page, the configuration
// document and the tests all walk. This half holds the plain columns (the profile's JSON key, the value
// field, the kind of control, the configuration key and the values sent on the wire); the window side
// binds each row to its global and its control by the value field (settings/profile_options_frame.h).
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include <nlohmann/json.hpp>

// The 19 values of a profile: eleven choice indexes, then eight slider values.
struct ProfileValues
{
    int color = 0;
    int dpi = 0;
    int scanningSide = 0;
    int skipBlankPage = 0;
    int outputFormat = 0;
    int colorAutoBrightness = 0;
    int binarizationMode = 0;
    int backgroundSmoothing = 0;
    int foregroundBoldness = 0;
    int colorDropOut = 0;
    int colorBalanceMode = 0;
    int slBackgroundSmoothing = 0;
    int slForegroundBoldness = 0;
    int slColorDropOut = 0;
    int slBalAgress = 0;
    int slBalRed = 0;
    int slBalBlue = 0;
    int slBalGreen = 0;
    int binarizationContrast = 0;
};

enum class OptionControl
{
    choice,  // the value is the item index the choice shows, -1 for none
    slider   // the value is the slider's position
};

struct ProfileOption
{
    const char* jsonKey;        // member of a profile in JSONprofiles.json
    int ProfileValues::*value;  // where a profile keeps it
    OptionControl control;      // choice indexes pass through NoZero at start-up
    const char* configKey;      // key of the "Configuration" object sent to the scanner
    // Choices: the value sent for each item, in item order; an index outside the list sends no key. Empty:
    // the raw index is sent, whatever it is.
    std::vector<nlohmann::json> wire;
    // Sliders: sent only while this choice shows sentWithItem; nullptr: always sent.
    int ProfileValues::*sentWith = nullptr;
    int sentWithItem = 0;
};

constexpr std::size_t kProfileOptionCount = 19;

// The 19 options, choices first, in the order of the profile's table.
const std::array<ProfileOption, kProfileOptionCount>& profileOptions();
