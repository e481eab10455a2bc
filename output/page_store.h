// The private temporary folder that downloaded and collected pages pass through, over the program's life.
#pragma once

class PlenorFrame;

// At start-up: makes the folder and sets s_tmppath; when it cannot be made, s_tmppath stays empty and the
// first download tries again and reports why it failed.
void makePrivateTempFolder();

// At close: saves the pages still collected in the output folder under their own names, then removes the
// folder. While a page could not be saved the folder stays, and the operator is told where it is.
void savePagesAndRemoveTempFolder(PlenorFrame& frame);

// When the frame goes without a close: removes the folder, unless it still holds collected pages.
void removeTempFolderUnlessPagesLeft();
