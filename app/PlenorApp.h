// The application object: creates and shows the main frame.
#pragma once

#include <wx/app.h>

class PlenorApp : public wxApp
{
public:
    bool OnInit() override;
};

PlenorApp& wxGetApp();
