// One page of a Get All batch on its way to the output folder, and the pages a batch collected for a
// merge that does not come (output/save_frame.cpp).
#pragma once

#include <string>

class PlenorFrame;

// Downloads the page at `url` and saves it under s_gfilename, or collects it for the merge; every
// failure is shown, but a page that is not there (404, 420) is silent. The reply's status; 0 for none.
long fetchAndSavePage(PlenorFrame& frame, const std::string& url);

// Saves the collected pages that are neither merged nor saved one by one under their own names, as after
// a failed merge, and lets their files go.
void saveCollectedPages(PlenorFrame& frame);
