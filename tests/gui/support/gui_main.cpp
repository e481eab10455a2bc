// main of every window test binary: the toolkit is initialised once, then GoogleTest runs.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>

#include "output/pdf_merge.h"

namespace {
class TestApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};
}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        fprintf(stderr, "cannot initialise the toolkit (is there an X display?)\n");
        return 2;
    }
    // Log messages go to standard error instead of boxes.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    // Merges use the merge program of this build.
    pdf_merge::setMergeProgram(OSTRELSCAN_MERGE_PROGRAM);
    const int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
