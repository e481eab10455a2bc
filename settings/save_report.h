// The result of a settings save, and the outcome of the last save of the last settings, for the windows
// that report it without handling the documents themselves.
#pragma once

#include <string>

struct SaveResult
{
    bool ok = true;
    std::string error;  // why nothing was written; empty when ok
};

// SaveLastSetting records its result here; Output OK and the close read it to report a failed save.
void recordLastSettingsSave(const SaveResult& result);
bool lastSaveSucceeded();
std::string lastSaveError();
