#include "app/PlenorApp.h"

#include "app/PlenorMain.h"

// Registers the factory that wxEntry uses to create the application object.
wxAppConsole* wxCreateApp()
{
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "your program");
    return new PlenorApp;
}
wxAppInitializer wxTheAppInitializer(static_cast<wxAppInitializerFunction>(wxCreateApp));

PlenorApp& wxGetApp() { return *static_cast<PlenorApp*>(wxApp::GetInstance()); }

bool PlenorApp::OnInit()
{
    // No base OnInit: the program reads no command line.
    PlenorFrame* main = new PlenorFrame(nullptr);
    main->Show(true);
    return true;
}
