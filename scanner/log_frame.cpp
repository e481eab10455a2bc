#include "app/PlenorMain.h"

// The about window's scanner picture and the scanner log: not built yet. About already leaves every
// menu button with its normal picture, as the finished handler will.
void PlenorFrame::OnMyAboutClick(wxCommandEvent&)
{
    Resetbtnimage();
}

void PlenorFrame::On_bpGetLog_Clicked(wxCommandEvent&) {}
