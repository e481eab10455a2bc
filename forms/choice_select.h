// Selecting a stored item index in a choice. Selecting raises no event, so no handler runs.
#pragma once

#include <wx/choice.h>

inline bool choiceHasItem(const wxChoice* choice, int index)
{
    return index >= 0 && index < static_cast<int>(choice->GetCount());
}

// An index the choice does not have leaves the choice as it is.
inline void selectIfPresent(wxChoice* choice, int index)
{
    if (choiceHasItem(choice, index))
        choice->SetSelection(index);
}

// An index the choice does not have shows no entry.
inline void selectOrNone(wxChoice* choice, int index)
{
    choice->SetSelection(choiceHasItem(choice, index) ? index : wxNOT_FOUND);
}
