/*
 * Implements layOutTree with two depth-first walks: an optional one clearing each window's cached
 * best size, children first, then one calling Layout on every window with a sizer, parents first.
 */
#include "forms/layout.h"

#include <wx/window.h>

namespace {

void forgetMeasures(wxWindow* window)
{
    for (wxWindow* child : window->GetChildren())
        forgetMeasures(child);
    window->InvalidateBestSize();
}

void layOutFromTop(wxWindow* window)
{
    // A window without a sizer is not laid out itself, but its children still are.
    if (window->GetSizer())
        window->Layout();
    for (wxWindow* child : window->GetChildren())
        layOutFromTop(child);
}

}  // namespace

void layOutTree(wxWindow* root, Measures measures)
{
    if (measures == Measures::takeAgain)
        forgetMeasures(root);
    layOutFromTop(root);
}
