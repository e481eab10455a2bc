// The window side of the profile options table: each option's global and its control on the Profile page,
// bound by the value field to the plain columns of settings/profile_options.h.
#pragma once

#include <array>

#include "forms/GUIFrame.h"
#include "settings/profile_options.h"

struct ProfileOptionBinding
{
    int ProfileValues::*value;    // the row of profileOptions() this binds
    int* global;                  // the loaded profile's value
    wxChoice* GUIFrame::*choice;  // the control: a choice, or
    wxSlider* GUIFrame::*slider;  // a slider
};

// One binding for each option, in the order of profileOptions().
const std::array<ProfileOptionBinding, kProfileOptionCount>& profileOptionBindings();

// The loaded profile, as the globals hold it.
ProfileValues profileFromGlobals();
void profileToGlobals(const ProfileValues& values);

// What the Profile page shows: each choice's item (-1 for none), each slider's position.
ProfileValues profileShownOn(const GUIFrame& frame);
// Puts values on the page: an index a choice does not have shows no entry, a slider keeps within its range.
// Selecting raises no event, so no handler runs.
void showProfileOn(GUIFrame& frame, const ProfileValues& values);
