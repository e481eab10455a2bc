#include "app/PlenorMain.h"

// Previewing, fetching and deleting pages on the scanner: not built yet; the buttons do nothing.
void PlenorFrame::On_Get1Image_Click(wxCommandEvent&) {}
void PlenorFrame::On_GetAllImage_Click(wxCommandEvent&) {}
void PlenorFrame::On_Delete1Image_Click(wxCommandEvent&) {}
void PlenorFrame::On_DeleteallImage_Click(wxCommandEvent&) {}
void PlenorFrame::Getoneimageview(int&, std::string&) {}
bool PlenorFrame::Deloneimage(int&, std::string&) { return false; }
void PlenorFrame::DeleteallImage() {}
