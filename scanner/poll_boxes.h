// The count of boxes opened by the poll or the session refresh that are still open.
#pragma once

#include "app/globals.h"

// Counts the boxes that the poll or the session refresh opens while it runs; while any is open the
// timers start no exchange, so a scanner that went away yields one box at a time.
class PollBoxScope
{
public:
    PollBoxScope() { ++i_pollboxesopen; }
    ~PollBoxScope() { --i_pollboxesopen; }
    PollBoxScope(const PollBoxScope&) = delete;
    PollBoxScope& operator=(const PollBoxScope&) = delete;
};
inline bool pollBoxOpen() { return i_pollboxesopen > 0; }
