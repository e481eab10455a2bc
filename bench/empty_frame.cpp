// The yardstick of the start-up benchmark: a wxWidgets program that shows one empty frame of the main
// window's size and title, built with the same flags and libraries as the program.
#include <wx/app.h>
#include <wx/frame.h>

class EmptyApp : public wxApp
{
public:
    bool OnInit() override
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "DO Driverless Scanner", wxDefaultPosition, wxSize(1572, 976),
                                  wxCAPTION | wxCLOSE_BOX | wxMINIMIZE_BOX | wxMAXIMIZE_BOX | wxTAB_TRAVERSAL);
        frame->Show(true);
        return true;
    }
};

wxIMPLEMENT_APP(EmptyApp);
