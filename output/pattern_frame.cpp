#include "app/PlenorMain.h"

// Placeholder bodies until the file-name pattern is built.
void PlenorFrame::On_LBitemSelected(wxCommandEvent&) {}
void PlenorFrame::On_mtxtsqno_char(wxKeyEvent& event) { event.Skip(); }
void PlenorFrame::On_DeleteFormatClick(wxCommandEvent&) {}
void PlenorFrame::On_DelAllFormatClick(wxCommandEvent&) {}
void PlenorFrame::On_OutputOK_Click(wxCommandEvent&) {}
bool PlenorFrame::checklocation() { return false; }
void PlenorFrame::buildfilename(int&) {}
void PlenorFrame::createfileformat() {}
bool PlenorFrame::checkitemexists(std::string&) { return false; }
bool PlenorFrame::CheckFilenameFormat() { return false; }
bool PlenorFrame::checkseqno() { return false; }
int PlenorFrame::Powerof(int, int) { return 1; }
char* PlenorFrame::fetchHostname() { return nullptr; }
char* PlenorFrame::fetchUsername() { return nullptr; }
