#include "app/PlenorMain.h"

// Placeholder bodies until the language switch is built.
void PlenorFrame::On_ChLang_Change(wxCommandEvent&) {}
void PlenorFrame::InitLang() {}
wxString PlenorFrame::LangConfigConvert(std::string) { return wxString(); }
