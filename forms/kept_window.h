// Finding the preview or about window again: by its kept id, and only while it is the very window kept.
// Window ids are reused, so a closed window's id may name another window by now.
#pragma once

#include <wx/app.h>
#include <wx/weakref.h>
#include <wx/window.h>

template <class Window> Window* keptWindow(const wxWeakRef<Window>& kept, int id)
{
    Window* window = kept.get();
    // A closed frame lives on until the next idle time, already scheduled for destruction.
    if (!window || window->IsBeingDeleted() || (wxTheApp && wxTheApp->IsScheduledForDestruction(window)))
        return nullptr;
    return wxWindow::FindWindowById(id) == window ? window : nullptr;
}
