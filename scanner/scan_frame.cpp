#include "app/PlenorMain.h"

// Placeholder bodies until scanning is built.
void PlenorFrame::On_StartScan_Click(wxCommandEvent&) {}
void PlenorFrame::On_GetStatus_Click(wxCommandEvent&) {}
bool PlenorFrame::GetScanStatus() { return false; }
void PlenorFrame::StopScan() {}
