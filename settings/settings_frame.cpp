#include "app/PlenorMain.h"

#include <wx/image.h>

// Placeholder bodies until the settings files are built; the image handlers are needed by every picture.
void PlenorFrame::InitSetting() { wxInitAllImageHandlers(); }
void PlenorFrame::SaveLastSetting() {}
void PlenorFrame::SaveJSON() {}
void PlenorFrame::On_pdProfile_Change(wxCommandEvent&) {}
int PlenorFrame::NoZero(int value) { return value >= 0 ? value : 0; }
