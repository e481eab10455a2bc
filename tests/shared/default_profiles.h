// The profiles file a first start writes, byte for byte: eight profiles with the form's initial values.
#pragma once

#include <string>

inline const char* const kDefaultProfile =
    "{\"BackgroundSmoothing\":0,\"BinarizationContrast\":0,\"BinarizationMode\":0,\"Color\":3,"
    "\"ColorAutoBrightness\":0,\"ColorBalanceMode\":0,\"ColorDropOut\":0,\"DPI\":0,\"ForegroundBoldness\":0,"
    "\"OutputFormat\":0,\"SLBackgroundSmoothing\":0,\"SLBalAgress\":0,\"SLBalBlue\":0,\"SLBalGreen\":0,"
    "\"SLBalRed\":0,\"SLColorDropOut\":0,\"SLForegroundBoldness\":0,\"ScanningSide\":1,\"SkillBlankPage\":0}";

inline std::string defaultProfilesFile()
{
    std::string text = "{\"profiles\":{";
    for (int n = 1; n <= 8; ++n)
        text += (n > 1 ? ",\"profile" : "\"profile") + std::to_string(n) + "\":" + kDefaultProfile;
    return text + "}}";
}
