#include "app/PlenorMain.h"

// Placeholder bodies until the session is built.
void PlenorFrame::On_SIPAdd_Enter(wxCommandEvent&) {}
void PlenorFrame::On_StartSession_Click(wxCommandEvent&) {}
void PlenorFrame::On_StopScan_Click(wxCommandEvent&) {}
void PlenorFrame::On_EndSession_Click(wxCommandEvent&) {}
void PlenorFrame::On_CIpAdd_Enter(wxCommandEvent&) {}
void PlenorFrame::On_Connect_Click(wxCommandEvent&) {}
void PlenorFrame::OnTimer2Start(wxTimerEvent&) {}
void PlenorFrame::OnTimerStart(wxTimerEvent&) {}
void PlenorFrame::GetScannerStatus() {}
void PlenorFrame::EndSession() {}
void PlenorFrame::GetSession() {}
