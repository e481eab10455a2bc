#include "app/PlenorMain.h"

// Placeholder bodies until the exchange is built.
void PlenorFrame::displayhttpcode(long) {}
void PlenorFrame::displayerrmsg(std::string&) {}
wxString PlenorFrame::return405msg(std::string) { return wxString(); }
