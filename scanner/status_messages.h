// The operator's texts for HTTP statuses other than success.
#pragma once

#include <string>

#include <wx/string.h>

// The current-language text slot for a status; a code without a text gives an empty text. A 405 is told
// by the body of the last refused configuration request (the program hands it g_http405response).
const wxString& httpStatusMessage(long status, const std::string& refusedConfigurationBody);

// The 405 text for a reply body: the first of the known phrases found anywhere in it (case-sensitive,
// in a fixed order) selects the text; a body holding none gives "Method not allowed".
const wxString& message405(const std::string& body);
