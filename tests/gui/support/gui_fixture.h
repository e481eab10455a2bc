// Shared fixture of the window tests: a temporary data folder, the real main frame, and a modal-dialog
// hook that answers every box and records what the operator would have seen.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/modalhook.h>
#include <wx/stattext.h>

#include "app/PlenorMain.h"
#include "scanner/http_exchange.h"
#include "scanner_sim/ScannerSim.h"

struct ModalRecord
{
    std::string dialogClass;  // e.g. "wxMessageDialog"
    wxString message;         // message boxes only
    wxString caption;
    long style = 0;  // message boxes only: the wxOK | wxICON_... flags
};

class ModalRecorder : public wxModalDialogHook
{
public:
    using Action = std::function<int(wxDialog*)>;

    // The next dialog is answered with this id (queued in order); without one, wxID_OK.
    void answerNext(int id);
    // The next dialog runs this action, which returns the answer (and may tick timers, fill fields...).
    void onNext(Action action);
    // Records of every dialog since the last clear.
    std::vector<ModalRecord> seen;
    void clear();
    // Messages only, for compact assertions.
    std::vector<wxString> messages() const;
    int depth = 0;  // dialogs being answered right now

protected:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;

private:
    std::deque<Action> actions_;
};

// Every label of the window tree, the window's own first.
void collectLabels(wxWindow* window, std::vector<wxStaticText*>& labels);

// Sets every program global back to its start value, so tests in one process do not see each other.
void resetProgramGlobals();

class FrameTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Constructs and shows the main frame on the temporary data folder (files written there first are read).
    PlenorFrame* makeFrame();
    // Sends a close request as the title bar's close box does, and lets the frame be destroyed.
    void closeFrame();
    // Lets pending events and deferred deletions run.
    void flush();

    // Acting as the toolkit does.
    void click(wxWindow* button);             // wxEVT_BUTTON from the control
    void choose(wxChoice* choice, int item);  // selects and sends wxEVT_CHOICE
    void pressEnter(wxTextCtrl* field);       // wxEVT_TEXT_ENTER
    void tickStatusTimer();                   // one tick of the one-second timer
    void tickSessionTimer();                  // one tick of the five-minute timer

    std::filesystem::path dataDir;  // temporary data folder, ends without "/"
    std::filesystem::path jsonDir;  // dataDir / "JSON"
    PlenorFrame* frame_ = nullptr;
    ModalRecorder modal;
};

// A frame test with the scanner simulator running in-process on a free port, and exchange limits short
// enough that a silent scanner costs a test a second, not half a minute. The frame is made by the test.
class ScannerFrameTest : public FrameTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The simulator's address in both address fields, as the operator types it.
    void typeScannerAddress();

    scanner_sim::ScannerSim sim;

private:
    ExchangeLimits savedLimits_;
};
