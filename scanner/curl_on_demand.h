// libcurl is loaded at the first call of one of its functions, not when the program starts.
#pragma once

#include <string>

// Why libcurl could not be loaded, or empty once it is; the first call loads it.
std::string curlLoadFailure();

// Whether libcurl is in the process yet; loads nothing.
bool curlIsLoaded();
