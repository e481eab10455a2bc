// The frame's part in the life of the private folder and the pages in it (output/save_frame.cpp).
#pragma once

class PlenorFrame;

// At start-up: makes the private folder. When it cannot be made, s_tmppath stays empty and the first
// download tries again and reports why it failed.
void openPageStore();

// At start-up, once the texts are there: saves the pages that killed runs left in folders of their own,
// removes the hidden files those runs noted and the rest of those folders, and tells in one box what could
// not be saved and which folders keep it.
void recoverLeftPages(PlenorFrame& frame);

// At close: saves the pages still kept or collected in their output folders under their own names, then
// removes the folder. While a page could not be saved the folder stays, and one box tells which pages and
// where.
void savePagesAtClose(PlenorFrame& frame);

// When the frame goes without a close: removes the folder, unless it still holds pages.
void leavePageStore();
