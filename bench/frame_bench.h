// What the benchmarks that drive the real frame share: the toolkit started without a window of its own,
// every box answered with OK, a button pressed as the toolkit does.
#pragma once

#include <cstdio>

#include <wx/app.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/window.h>

namespace frame_bench {

class BenchApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

// False when there is no X display to start on.
inline bool startToolkit(int& argc, char** argv)
{
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "cannot initialise the toolkit (is there an X display?)\n");
        return false;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    return true;
}

inline void stopToolkit()
{
    wxTheApp->OnExit();
    wxEntryCleanup();
}

// Answers every box with OK and counts them.
class AnswerOk : public wxModalDialogHook
{
public:
    int boxes = 0;

protected:
    int Enter(wxDialog*) override
    {
        ++boxes;
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}
};

inline void click(wxWindow* button)
{
    wxCommandEvent ev(wxEVT_BUTTON, button->GetId());
    ev.SetEventObject(button);
    button->HandleWindowEvent(ev);
}

}  // namespace frame_bench
