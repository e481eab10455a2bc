/*
 * Implements the window-test fixture that every window test builds on. ModalRecorder hooks every
 * modal dialog: it records what the dialog shows and answers it from a first-in, first-out queue
 * of actions, so no real dialog opens and a test reads afterwards what the operator would have
 * seen. FrameTest resets the program globals, makes a scratch data folder that OSTRELSCAN_DATA_DIR
 * points to, registers the hook, and drives the frame by sending toolkit events straight to its
 * controls. ScannerFrameTest adds the in-process simulator and shortens the exchange limits,
 * restoring both in TearDown. SetUp must run before makeFrame, because the frame reads the data
 * folder.
 */
#include "gui_fixture.h"

#include <cstdlib>
#include <unistd.h>

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>

#include "app/globals.h"
#include "settings/settings_store.h"

namespace fs = std::filesystem;

// ---- ModalRecorder ----

void ModalRecorder::answerNext(int id)
{
    // The queued action ignores the dialog and returns `id`; queued answers are used in the order
    // they were added.
    actions_.push_back([id](wxDialog*) { return id; });
}

void ModalRecorder::onNext(Action action) { actions_.push_back(std::move(action)); }

void ModalRecorder::clear()
{
    seen.clear();
    actions_.clear();
}

std::vector<wxString> ModalRecorder::messages() const
{
    std::vector<wxString> out;
    for (const auto& r : seen)
        out.push_back(r.message);
    return out;
}

// Returning anything but wxID_NONE from a modal hook makes ShowModal return that value without
// showing the dialog, so each dialog here is answered at once, by default with wxID_OK.
int ModalRecorder::Enter(wxDialog* dialog)
{
    ModalRecord rec;
    rec.dialogClass = std::string(wxString(dialog->GetClassInfo()->GetClassName()).utf8_str());
    rec.caption = dialog->GetTitle();
    // Only message boxes have a message and a style; other dialogs, such as the file-name dialog,
    // keep an empty message and style 0.
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
        rec.message = box->GetMessage();
        rec.style = box->GetMessageDialogStyle();
    }
    // The record is stored before the action runs, so a dialog that the action itself opens is
    // recorded after this one.
    seen.push_back(rec);
    ++depth;
    int answer = wxID_OK;
    if (!actions_.empty()) {
        // The action is taken off the queue before it is called, so a dialog opened from inside it
        // is answered by the next queued action, not by this one again.
        Action action = std::move(actions_.front());
        actions_.pop_front();
        answer = action(dialog);
    }
    return answer;
}

void ModalRecorder::Exit(wxDialog*) { --depth; }

// ---- FrameTest ----

void FrameTest::SetUp()
{
    // Reset comes first, so values left by an earlier test in the same process cannot reach this
    // one.
    resetProgramGlobals();
    char pattern[] = "/tmp/ostrel-gui-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dataDir = pattern;
    jsonDir = dataDir / "JSON";
    fs::create_directories(jsonDir);
    // Linking the source tree's images in place lets the frame load them from the scratch folder
    // without copying them.
    fs::create_directory_symlink(fs::path(OSTRELSCAN_SOURCE_DIR) / "data" / "images", dataDir / "images");
    // The variable takes a trailing "/" that dataDir itself lacks; the final 1 overwrites any
    // value already set.
    setenv("OSTRELSCAN_DATA_DIR", (dataDir.string() + "/").c_str(), 1);
    modal.Register();
}

void FrameTest::TearDown()
{
    // A frame still open is destroyed here, and flush lets the deferred deletion finish while the
    // hook is still registered.
    if (frame_) {
        frame_->Destroy();
        frame_ = nullptr;
    }
    flush();
    modal.Unregister();
    std::error_code ec;
    fs::remove_all(dataDir, ec);
}

PlenorFrame* FrameTest::makeFrame()
{
    // Showing the frame and then flushing lets its start-up events run before the test acts on it.
    frame_ = new PlenorFrame(nullptr);
    frame_->Show(true);
    flush();
    return frame_;
}

void FrameTest::closeFrame()
{
    ASSERT_NE(frame_, nullptr);
    frame_->Close(false);
    frame_ = nullptr;  // the frame destroys itself
    flush();
}

void FrameTest::flush()
{
    // Pending events run first, then idle handling, which is where deferred deletions happen.
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

void FrameTest::click(wxWindow* button)
{
    // HandleWindowEvent runs the control's handlers at once, as a real click would, without any
    // input device.
    wxCommandEvent ev(wxEVT_BUTTON, button->GetId());
    ev.SetEventObject(button);
    button->HandleWindowEvent(ev);
}

void FrameTest::choose(wxChoice* choice, int item)
{
    // SetSelection sends no event, so one is built; a string is attached only for an item in
    // range, so item -1 sends an empty string.
    choice->SetSelection(item);
    wxCommandEvent ev(wxEVT_CHOICE, choice->GetId());
    ev.SetEventObject(choice);
    ev.SetInt(item);
    if (item >= 0 && item < static_cast<int>(choice->GetCount()))
        ev.SetString(choice->GetString(item));
    choice->HandleWindowEvent(ev);
}

void FrameTest::pressEnter(wxTextCtrl* field)
{
    wxCommandEvent ev(wxEVT_TEXT_ENTER, field->GetId());
    ev.SetEventObject(field);
    ev.SetString(field->GetValue());
    field->HandleWindowEvent(ev);
}

void FrameTest::tickStatusTimer()
{
    // Building the event from the frame's own timer makes its timer handler run once, with no
    // waiting.
    wxTimerEvent ev(frame_->m_timerStatus);
    frame_->HandleWindowEvent(ev);
}

void FrameTest::tickSessionTimer()
{
    wxTimerEvent ev(frame_->m_timerSession);
    frame_->HandleWindowEvent(ev);
}

// ---- ScannerFrameTest ----

void ScannerFrameTest::SetUp()
{
    FrameTest::SetUp();
    // start() must return a positive value, or the test stops here.
    ASSERT_GT(sim.start(), 0);
    // The process-wide limits are saved before they are shortened, so TearDown can put them back
    // for later tests.
    savedLimits_ = exchangeLimits();
    exchangeLimits().connectSeconds = 2;
    exchangeLimits().inactivitySeconds = 1;
}

void ScannerFrameTest::TearDown()
{
    // The frame is destroyed while the simulator still listens; only then are the limits restored
    // and the simulator stopped.
    FrameTest::TearDown();
    exchangeLimits() = savedLimits_;
    sim.stop();
}

void ScannerFrameTest::typeScannerAddress()
{
    frame_->m_SIPAdd->SetValue(sim.address());
    frame_->m_CIpAdd->SetValue(sim.address());
}

// ---- globals ----

namespace {

// A global back to its start value; a heap buffer is given back first, a window reference let go.
template <typename T> void resetState(T& value, T start) { value = std::move(start); }
// This non-template overload is the one picked for char* globals: the old heap buffer is freed
// before the start value is stored.
void resetState(char*& buffer, char* start)
{
    delete[] buffer;
    buffer = start;
}
// A window reference is only released; the start value passed in is not used.
template <typename T> void resetState(wxWeakRef<T>& window, const wxWeakRef<T>&) { window.Release(); }

}  // namespace

void resetProgramGlobals()
{
// OSTREL_STATE expands to one (type, name, start) entry per global; building `start` as
// decltype(name) picks the resetState overload that fits the global's type.
#define OSTREL_RESET_STATE(type, name, start) resetState(name, decltype(name) {start});
    OSTREL_STATE(OSTREL_RESET_STATE)
#undef OSTREL_RESET_STATE
#define OSTREL_CLEAR_SLOT(name) name.clear();
    OSTREL_TEXT_SLOTS(OSTREL_CLEAR_SLOT)
    OSTREL_PICTURE_SLOTS(OSTREL_CLEAR_SLOT)
#undef OSTREL_CLEAR_SLOT
    j_lastsetting = nullptr;
    j_profiles = nullptr;
    g_pagestore.leave();
}

// The walk is depth-first and pre-order: the window itself first, then each child's subtree in
// child order.
void collectLabels(wxWindow* window, std::vector<wxStaticText*>& labels)
{
    if (auto* label = dynamic_cast<wxStaticText*>(window))
        labels.push_back(label);
    for (wxWindow* child : window->GetChildren())
        collectLabels(child, labels);
}
