#include "app/PlenorMain.h"

// The Profile page's option rules: not built yet; every choice is left as the operator sets it.
void PlenorFrame::OFCheck(bool) {}
void PlenorFrame::FBCheck(bool) {}
void PlenorFrame::BSCheck(bool) {}
void PlenorFrame::CDOCheck(bool) {}
void PlenorFrame::CBMCheck(bool) {}
void PlenorFrame::HideShowControl() {}
void PlenorFrame::On_pdOutputFormat_Change(wxCommandEvent&) {}
void PlenorFrame::On_pdBS_Change(wxCommandEvent&) {}
void PlenorFrame::On_pdFB_Change(wxCommandEvent&) {}
void PlenorFrame::On_pdCDO_Change(wxCommandEvent&) {}
void PlenorFrame::On__pdBalMode_Change(wxCommandEvent&) {}
