// The result of a settings save, for the windows that report it without handling the documents
// themselves.
#pragma once

#include <string>

class PlenorFrame;

struct SaveResult
{
    bool ok = true;
    std::string error;  // why nothing was written; empty when ok
};

// Saves the last settings as SaveLastSetting does, and gives the save's result, which Output OK and the
// close report (settings/settings_frame.cpp).
SaveResult saveLastSettings(PlenorFrame& frame);
