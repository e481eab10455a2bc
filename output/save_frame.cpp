#include "app/PlenorMain.h"

// Saving fetched pages and merging PDF pages: not built yet.
void PlenorFrame::Getoneimage(int&, std::string&) {}
void PlenorFrame::mergepdf() {}
void PlenorFrame::freePDFmem() {}
