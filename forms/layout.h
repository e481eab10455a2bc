// Laying out a window tree again once what its windows show has changed.
#pragma once

class wxWindow;

enum class Measures
{
    keep,       // sizes the windows reported since their last change still hold
    takeAgain,  // every window is asked for its size afresh first
};

// Lays out the window and every window inside it that has a sizer, outer windows first, so that each
// sizer places its children in the size its parent has just given it.
void layOutTree(wxWindow* root, Measures measures);
