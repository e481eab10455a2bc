#include "app/PlenorMain.h"

// Placeholder bodies until the configuration exchange is built.
void PlenorFrame::On_SettingOK_Click(wxCommandEvent&) {}
void PlenorFrame::On_Apply_Click(wxCommandEvent&) {}
void PlenorFrame::GetConfig() {}
void PlenorFrame::ApplyConfig(bool) {}
