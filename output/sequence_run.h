// The sequence numbers of a Get All run, around each page: check() first, then start() and
// buildfilename(g_sessimagecount), the page itself, then next().
#pragma once

#include <string>

#include <wx/modalhook.h>
#include <wx/weakref.h>

class PlenorFrame;

// Writing the sequence field costs more than the rest of a small page's handling, and while the run holds
// the window nobody sees it; so the next page's number is kept here and written into the field once:
// when a box or dialog opens, and when the run ends.
class SequenceRun : public wxModalDialogHook
{
public:
    explicit SequenceRun(PlenorFrame& frame);
    ~SequenceRun() override;
    SequenceRun(const SequenceRun&) = delete;
    SequenceRun& operator=(const SequenceRun&) = delete;

    // checkseqno on the text the field is to show: the counter and digit count from it, or its box.
    bool check();
    // A counter of 0 becomes 1 before the page is named.
    void start();
    // The counter goes up by one (back to 1 at 10 to the power of the digit count); its text with the
    // field's digit count is the field's next text, the number of the next page.
    void next();

protected:
    int Enter(wxDialog*) override;
    void Exit(wxDialog*) override {}

private:
    void show();

    wxWeakRef<PlenorFrame> frame_;
    std::string pending_;  // the field's next text; empty while the field shows it
};
