// One page collected for the PDF merge.
#pragma once

#include <string>

// A page collected for the merge: its file in the private folder, and where it goes if it is saved on
// its own instead (the output folder of its batch, and its built name, which takes ".pdf").
struct CollectedPage
{
    std::string path;
    std::string folder;
    std::string name;
    bool done = false;  // in the merged document on disk, or saved on its own: its file may go
};
