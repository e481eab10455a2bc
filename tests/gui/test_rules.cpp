// The Profile page's option rules on the real frame: refusals, sliders that follow their items, PDF
// output locking two choices, the question before a format change after a scan, and Delete One Image
// following the output type, against the simulator in-process.
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <wx/msgdlg.h>
#include <wx/notebook.h>

#include "app/globals.h"
#include "scanner_sim/ScannerSim.h"
#include "support/gui_fixture.h"

namespace {

using nlohmann::json;

// Box styles are compared after masking with the bits of interest, so other style flags do not
// matter.
const long kErrorBox = wxOK | wxICON_ERROR;
const long kQuestion = wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION;
// kImages and kPdf are items of the output-format choice, and kAdvanced and kManual are items of
// the option choices, as the profile members store them.
constexpr int kImages = 0;
constexpr int kPdf = 1;
constexpr int kAdvanced = 2;
constexpr int kManual = 3;

// The frame with the page deletion observed; the deletion itself runs as usual.
class RulesFrame : public PlenorFrame
{
public:
    RulesFrame() : PlenorFrame(nullptr) {}
    // DeleteallImage is counted and then run as usual, so the format question's Yes and No paths
    // can be told apart by whether Delete All was reached.
    void DeleteallImage() override
    {
        ++deleteAllCalls;
        PlenorFrame::DeleteallImage();
    }
    int deleteAllCalls = 0;
};

class Rules : public ScannerFrameTest
{
protected:
    // (Re)starts the frame on a profiles file whose profile1 holds these members.
    RulesFrame& start(const json& profile1 = json::object())
    {
        if (frame_) {
            // The simulator holds one session at a time.
            if (b_connected)
                click(frame_->m_bpEndSession);
            // Destroy is deferred, so flush finishes the old frame before the globals are reset
            // and a new frame is built on them.
            frame_->Destroy();
            frame_ = nullptr;
            flush();
        }
        // The globals are reset and the profile file written before the frame is made, since the
        // new frame reads this profile1 at start, as the g_profile check shows.
        resetProgramGlobals();
        modal.clear();
        std::ofstream(jsonDir / "JSONprofiles.json") << json {{"profiles", {{"profile1", profile1}}}}.dump();
        frame_ = new RulesFrame;
        frame_->Show(true);
        flush();
        EXPECT_EQ(g_profile, "profile1");
        return f();
    }
    // start assigns frame_ a RulesFrame, which the static_cast relies on, so tests call start
    // first.
    RulesFrame& f() { return *static_cast<RulesFrame*>(frame_); }

    void openSession()
    {
        f().m_SIPAdd->SetValue(sim.address());
        click(f().m_bpStartSession);
        // The session must be open and no box shown; front() is read only when a box appeared,
        // because the streamed message is built only on failure.
        ASSERT_TRUE(b_connected);
        ASSERT_TRUE(modal.seen.empty()) << modal.seen.front().message;
    }

    // Both the label and the slider show this state.
    static void expectShown(const std::vector<wxWindow*>& windows, bool shown, const std::string& where)
    {
        // GetName in the failure message shows which window had the wrong state.
        for (wxWindow* w : windows)
            EXPECT_EQ(w->IsShown(), shown) << where << ": " << w->GetName();
    }
};

// One option with an advanced mode: its choice, label, slider and the profile member it returns to.
struct AdvancedOption
{
    const char* name;
    // The choice, label and slider are pointers to members of GUIFrame, applied to the running
    // frame as f().*choice.
    wxChoice* GUIFrame::*choice;
    wxStaticText* GUIFrame::*label;
    wxSlider* GUIFrame::*slider;
    // This is the name of the profile member that holds the option's item, written by start.
    const char* profileKey;
};

// All three options share one rule: the advanced item is refused under PDF output.
const AdvancedOption kAdvancedOptions[] = {
    {"background smoothing", &GUIFrame::m_pdBS, &GUIFrame::m_stBSAgg, &GUIFrame::m_slBSAgg, "BackgroundSmoothing"},
    {"foreground boldness", &GUIFrame::m_pdFB, &GUIFrame::m_stFBAgg, &GUIFrame::m_slFBAgg, "ForegroundBoldness"},
    {"colour balance", &GUIFrame::m_pdBalMode, &GUIFrame::m_stBalAgg, &GUIFrame::m_slBalAgg, "ColorBalanceMode"},
};

}  // namespace

// ---- refusals ----

TEST_F(Rules, AdvancedModeWithPdfOutputIsRefusedAndTheLoadedItemComesBack)
{
    // Every loaded item, the advanced one included: it comes back without its slider.
    for (const AdvancedOption& option : kAdvancedOptions) {
        for (int loaded : {0, 1, kAdvanced}) {
            const std::string where = std::string(option.name) + ", loaded item " + std::to_string(loaded);
            start({{"OutputFormat", kPdf}, {option.profileKey, loaded}});
            wxChoice* choice = f().*option.choice;
            wxWindow* label = f().*option.label;
            wxSlider* slider = f().*option.slider;
            ASSERT_EQ(choice->GetSelection(), loaded) << where;
            // -2 lies within every slider's range, and the test checks afterwards that the refusal
            // left it untouched.
            slider->SetValue(-2);  // within every range
            // Shown while the box is up, as the choice was taken.
            bool shownDuringBox = false;
            // The handler runs while the box is up and records that the choice had already shown
            // its label and slider before the refusal took them back.
            modal.onNext([&](wxDialog*) {
                shownDuringBox = label->IsShown() && slider->IsShown();
                return wxID_OK;
            });

            choose(choice, kAdvanced);

            ASSERT_EQ(modal.seen.size(), 1u) << where;
            EXPECT_EQ(modal.seen[0].dialogClass, "wxMessageDialog") << where;
            EXPECT_EQ(modal.seen[0].message, ss_not_allow_setting) << where;
            EXPECT_EQ(modal.seen[0].message, "Not Allowed to Select this settings!") << where;
            EXPECT_EQ(modal.seen[0].caption, ss_error) << where;
            EXPECT_EQ(modal.seen[0].style & (wxOK | wxICON_ERROR | wxYES_NO), kErrorBox) << where;
            EXPECT_TRUE(shownDuringBox) << where;
            EXPECT_EQ(choice->GetSelection(), loaded) << where;
            // The slider is hidden afterwards even when the loaded item was kAdvanced itself.
            expectShown({label, slider}, false, where);
            EXPECT_EQ(slider->GetValue(), -2) << where;
        }
    }
}

TEST_F(Rules, SilentRunRefusesWithoutABox)
{
    // The rules run silently when the Profile page is shown, after a language switch, and as a whole.
    const std::vector<std::pair<std::string, std::function<void()>>> routes = {
        {"Profile page shown", [this] { click(f().m_bpMenuProfile); }},
        {"HideShowControl", [this] { f().HideShowControl(); }},
        {"language switch", [this] { choose(f().m_ChLang, 2); }},
    };
    for (const auto& [route, run] : routes) {
        for (const AdvancedOption& option : kAdvancedOptions) {
            for (int loaded : {1, kAdvanced}) {
                const std::string where = route + ", " + option.name + ", loaded item " + std::to_string(loaded);
                start({{"OutputFormat", kPdf}, {option.profileKey, loaded}});
                wxChoice* choice = f().*option.choice;
                // Read from the file at start: an advanced item stands, without its slider.
                EXPECT_EQ(choice->GetSelection(), loaded) << where;
                expectShown({f().*option.label, f().*option.slider}, false, where);
                // The label and slider are shown by hand as well, so the route must both put back
                // the loaded item and hide them again.
                choice->SetSelection(kAdvanced);  // as the program sets it: no event
                (f().*option.label)->Show();
                (f().*option.slider)->Show();
                // ChangeSelection moves to the first page without sending page-change events, so
                // the Profile route's click shows the Profile page afresh.
                f().m_NB->ChangeSelection(0);

                run();

                EXPECT_TRUE(modal.seen.empty()) << where;
                EXPECT_EQ(choice->GetSelection(), loaded) << where;
                expectShown({f().*option.label, f().*option.slider}, false, where);
            }
        }
    }
}

TEST_F(Rules, RefusedColourBalanceGoesOnWithManualOfTheRestoredItem)
{
    start({{"OutputFormat", kPdf}, {"ColorBalanceMode", kManual}});
    const std::vector<wxWindow*> manual = {f().m_stBalRed,  f().m_slBalRed,   f().m_stBalBlue,
                                           f().m_slBalBlue, f().m_stBalGreen, f().m_slBalGreen};
    // The loaded item is Manual, so the refusal restores Manual rather than the first item.
    choose(f().m_pdBalMode, kAdvanced);
    EXPECT_EQ(modal.messages(), std::vector<wxString> {ss_not_allow_setting});
    EXPECT_EQ(f().m_pdBalMode->GetSelection(), kManual);
    // Restoring Manual shows its three colour sliders, while the aggressiveness pair stays hidden.
    expectShown(manual, true, "restored Manual");
    expectShown({f().m_stBalAgg, f().m_slBalAgg}, false, "restored Manual");
}

// ---- what is allowed ----

TEST_F(Rules, AdvancedModesAreAllowedWithImageOutput)
{
    start({{"OutputFormat", kImages}});
    for (const AdvancedOption& option : kAdvancedOptions) {
        wxChoice* choice = f().*option.choice;
        choose(choice, kAdvanced);
        EXPECT_EQ(choice->GetSelection(), kAdvanced) << option.name;
        expectShown({f().*option.label, f().*option.slider}, true, option.name);
        // Item 1 is not advanced, so the pair hides again.
        choose(choice, 1);
        expectShown({f().*option.label, f().*option.slider}, false, option.name);
    }
    EXPECT_TRUE(modal.seen.empty());
}

TEST_F(Rules, ManualColourBalanceIsAllowedWithPdfOutputAndShowsItsThreeSliders)
{
    // Manual is not one of the refused advanced items, so it is allowed under both outputs.
    for (int output : {kPdf, kImages}) {
        const std::string where = output == kPdf ? "PDF output" : "image output";
        start({{"OutputFormat", output}});
        const std::vector<wxWindow*> manual = {f().m_stBalRed,  f().m_slBalRed,   f().m_stBalBlue,
                                               f().m_slBalBlue, f().m_stBalGreen, f().m_slBalGreen};
        expectShown(manual, false, where);
        choose(f().m_pdBalMode, kManual);
        EXPECT_TRUE(modal.seen.empty()) << where;
        EXPECT_EQ(f().m_pdBalMode->GetSelection(), kManual) << where;
        expectShown(manual, true, where);
        expectShown({f().m_stBalAgg, f().m_slBalAgg}, false, where);
        choose(f().m_pdBalMode, 1);
        expectShown(manual, false, where);
    }
}

TEST_F(Rules, DropOutAggressivenessFollowsPredominantAndMultipleUnderBothOutputs)
{
    for (int output : {kImages, kPdf}) {
        start({{"OutputFormat", output}});
        // Set to 4 before the items are tried, so the end check shows that the value survives
        // being shown and hidden.
        f().m_slCDOAgg->SetValue(4);
        for (int item = 0; item < 8; ++item) {
            const std::string where = "output " + std::to_string(output) + ", drop-out " + std::to_string(item);
            choose(f().m_pdCDO, item);
            // Of the eight drop-out items, only 6 and 7 show the aggressiveness slider.
            const bool shown = item == 6 || item == 7;
            expectShown({f().m_stCDOAgg, f().m_slCDOAgg}, shown, where);
            if (shown) {
                EXPECT_TRUE(f().m_slCDOAgg->IsEnabled()) << where;
            }
            EXPECT_EQ(f().m_pdCDO->GetSelection(), item) << where;
        }
        EXPECT_EQ(f().m_slCDOAgg->GetValue(), 4);
    }
    EXPECT_TRUE(modal.seen.empty());
}

// ---- the output format ----

TEST_F(Rules, PdfOutputForcesColourModeAndBlankPageAndImageOutputFreesThem)
{
    // Color 0 and SkillBlankPage 1 are loaded so that the PDF switch can be seen overriding them.
    start({{"OutputFormat", kImages}, {"Color", 0}, {"SkillBlankPage", 1}});
    ASSERT_TRUE(f().m_pdColor->IsEnabled());

    choose(f().m_pdOutputFormat, kPdf);
    EXPECT_EQ(f().m_pdColor->GetStringSelection(), "Color_BW");
    EXPECT_EQ(f().m_pdBlankPage->GetStringSelection(), "No");
    EXPECT_FALSE(f().m_pdColor->IsEnabled());
    EXPECT_FALSE(f().m_pdBlankPage->IsEnabled());

    // Going back to image output enables both choices again but leaves the values PDF forced.
    choose(f().m_pdOutputFormat, kImages);
    EXPECT_TRUE(f().m_pdColor->IsEnabled());
    EXPECT_TRUE(f().m_pdBlankPage->IsEnabled());
    EXPECT_EQ(f().m_pdColor->GetStringSelection(), "Color_BW");
    EXPECT_EQ(f().m_pdBlankPage->GetStringSelection(), "No");
    EXPECT_TRUE(modal.seen.empty());

    // A profile read with PDF output starts locked the same way.
    start({{"OutputFormat", kPdf}, {"Color", 1}, {"SkillBlankPage", 1}});
    EXPECT_EQ(f().m_pdColor->GetSelection(), 3);
    EXPECT_EQ(f().m_pdBlankPage->GetSelection(), 0);
    EXPECT_FALSE(f().m_pdColor->IsEnabled());
    EXPECT_FALSE(f().m_pdBlankPage->IsEnabled());
}

TEST_F(Rules, PdfOutputResetsTheAdvancedModesWithoutABoxAndKeepsManual)
{
    // All three advanced items are loaded along with a slider value of 5, to show what the PDF
    // reset changes and what it keeps.
    start({{"OutputFormat", kImages},
           {"BackgroundSmoothing", kAdvanced},
           {"ForegroundBoldness", kAdvanced},
           {"ColorBalanceMode", kAdvanced},
           {"SLBackgroundSmoothing", 5}});
    for (const AdvancedOption& option : kAdvancedOptions)
        expectShown({f().*option.label, f().*option.slider}, true, option.name);

    choose(f().m_pdOutputFormat, kPdf);
    EXPECT_TRUE(modal.seen.empty());
    for (const AdvancedOption& option : kAdvancedOptions) {
        EXPECT_EQ((f().*option.choice)->GetSelection(), 0) << option.name;
        expectShown({f().*option.label, f().*option.slider}, false, option.name);
    }
    // The reset changes the items only: the slider value of 5 survives.
    EXPECT_EQ(f().m_slBSAgg->GetValue(), 5);
    EXPECT_EQ(g_backgroundsmoothing, kAdvanced);  // the loaded profile is not changed

    // "Manual" and the other items stand.
    choose(f().m_pdOutputFormat, kImages);
    choose(f().m_pdBalMode, kManual);
    choose(f().m_pdBS, 1);
    choose(f().m_pdOutputFormat, kPdf);
    EXPECT_EQ(f().m_pdBalMode->GetSelection(), kManual);
    EXPECT_EQ(f().m_pdBS->GetSelection(), 1);
    expectShown({f().m_stBalRed, f().m_slBalRed, f().m_stBalGreen, f().m_slBalGreen}, true, "Manual kept");
    EXPECT_TRUE(modal.seen.empty());
}

TEST_F(Rules, FormatChangeAfterAScanAsksFirst)
{
    start({{"OutputFormat", kImages}, {"BackgroundSmoothing", kAdvanced}});
    openSession();
    // The long scan keeps the batch running with no page stored while b_scanned is already set,
    // which is what makes the format question appear.
    sim.setScanDuration(60000);
    click(f().m_bpStartScan);
    ASSERT_TRUE(b_scanned);
    ASSERT_TRUE(modal.seen.empty());

    // No: the previous item comes back and the rules run for it.
    modal.answerNext(wxID_NO);
    choose(f().m_pdOutputFormat, kPdf);
    ASSERT_EQ(modal.seen.size(), 1u);
    EXPECT_EQ(modal.seen[0].message, ss_ConfirmDeleteimg);
    EXPECT_EQ(modal.seen[0].message, "If this setting changed, all scanned images will delete, Continue");
    EXPECT_EQ(modal.seen[0].caption, ss_info);
    EXPECT_EQ(modal.seen[0].style & (wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION | wxOK), kQuestion);
    EXPECT_EQ(f().m_pdOutputFormat->GetSelection(), kImages);
    EXPECT_EQ(f().m_pdBS->GetSelection(), kAdvanced);
    expectShown({f().m_stBSAgg, f().m_slBSAgg}, true, "after No");
    EXPECT_TRUE(f().m_pdColor->IsEnabled());
    // No skips Delete All entirely.
    EXPECT_EQ(f().deleteAllCalls, 0);
    EXPECT_TRUE(b_scanned);

    // Yes: the pages go and the new item stands with its rules.
    modal.clear();
    modal.answerNext(wxID_YES);
    choose(f().m_pdOutputFormat, kPdf);
    // Delete All finds the batch still scanning with no page yet, and says so.
    EXPECT_EQ(modal.messages(), (std::vector<wxString> {ss_ConfirmDeleteimg, ss_no_image_scanned}));
    EXPECT_EQ(f().deleteAllCalls, 1);
    EXPECT_EQ(f().m_pdOutputFormat->GetSelection(), kPdf);
    // Once PDF stands, the advanced smoothing item is reset to 0 as in the silent rule.
    EXPECT_EQ(f().m_pdBS->GetSelection(), 0);
    expectShown({f().m_stBSAgg, f().m_slBSAgg}, false, "after Yes");
    EXPECT_FALSE(f().m_pdColor->IsEnabled());

    // The flag is left alone: the next change asks again; No from PDF goes back to PDF.
    modal.clear();
    modal.answerNext(wxID_NO);
    choose(f().m_pdOutputFormat, kImages);
    EXPECT_EQ(modal.messages(), std::vector<wxString> {ss_ConfirmDeleteimg});
    EXPECT_EQ(f().m_pdOutputFormat->GetSelection(), kPdf);
    EXPECT_FALSE(f().m_pdColor->IsEnabled());
    EXPECT_EQ(f().deleteAllCalls, 1);
}

TEST_F(Rules, YesToTheFormatQuestionDeletesEveryPageOnTheScanner)
{
    start({{"OutputFormat", kImages}});
    openSession();
    sim.setPages(3);
    sim.setScanDuration(60000);
    click(f().m_bpStartScan);
    // With the scan finished, all 3 pages are stored before the question is answered.
    sim.finishScan();
    ASSERT_EQ(sim.storedPageCount(), 3);
    sim.clearRequests();

    modal.answerNext(wxID_YES);
    choose(f().m_pdOutputFormat, kPdf);

    EXPECT_EQ(modal.messages(), (std::vector<wxString> {ss_ConfirmDeleteimg, ss_image_deleted}));
    EXPECT_EQ(sim.storedPageCount(), 0);
    for (int page = 1; page <= 3; ++page)
        EXPECT_FALSE(sim.hasPage(page)) << page;
    int deletes = 0;
    for (const auto& r : sim.requests())
        deletes += r.method == "DELETE" && r.path.rfind("/api/session/image/", 0) == 0;
    EXPECT_EQ(deletes, 3);
    EXPECT_TRUE(b_allimagedelete);
    EXPECT_EQ(f().m_pdOutputFormat->GetSelection(), kPdf);
    EXPECT_FALSE(f().m_pdColor->IsEnabled());
}

TEST_F(Rules, FormatChangeWithoutAScanAsksNothing)
{
    start({{"OutputFormat", kImages}});
    openSession();
    choose(f().m_pdOutputFormat, kPdf);
    choose(f().m_pdOutputFormat, kImages);
    EXPECT_TRUE(modal.seen.empty());
    EXPECT_EQ(f().deleteAllCalls, 0);
    EXPECT_EQ(f().m_pdOutputFormat->GetSelection(), kImages);
}

// ---- Delete One Image ----

TEST_F(Rules, DeleteOneImageFollowsTheChoiceAndTheTypeLastReported)
{
    enum Outcome
    {
        enabled,
        disabled,
        kept
    };
    struct Case
    {
        bool sessionOpen;
        int chosen;
        int reported;  // the output type the scanner was given and reported back
        Outcome outcome;
    };
    // The button is enabled only for image output and disabled only for PDF output, and only when
    // the chosen item matches the type the scanner reported during an open session; every other
    // case leaves it as it was.
    const Case cases[] = {
        {true, kImages, kImages, enabled}, {true, kPdf, kPdf, disabled},    {true, kImages, kPdf, kept},
        {true, kPdf, kImages, kept},       {false, kImages, kImages, kept}, {false, kPdf, kPdf, kept},
        {false, kImages, kPdf, kept},      {false, kPdf, kImages, kept},
    };
    for (const Case& c : cases) {
        for (bool before : {false, true}) {
            const std::string where = std::string(c.sessionOpen ? "session" : "no session") + ", chosen " +
                std::to_string(c.chosen) + ", reported " + std::to_string(c.reported) + ", enabled before " +
                std::to_string(before);
            // The reported type is set through the profile, so the scanner receives it when the
            // session opens and reports it back.
            start({{"OutputFormat", c.reported}});
            openSession();
            ASSERT_EQ(g_scanneroutputformat, c.reported == kPdf ? "PDF" : "Images") << where;
            if (!c.sessionOpen) {
                // The session is closed after the type was reported, so g_scanneroutputformat is
                // still set but there is no session.
                click(f().m_bpEndSession);
                ASSERT_FALSE(b_connected);
            }
            modal.clear();
            // Each case is run from both a disabled and an enabled button, so "kept" can be told
            // apart from a fixed outcome.
            f().m_bpDelete1Image->Enable(before);

            choose(f().m_pdOutputFormat, c.chosen);

            // For kept the button must equal its state before the choice; otherwise it must match
            // enabled.
            const bool expected = c.outcome == kept ? before : c.outcome == enabled;
            EXPECT_EQ(f().m_bpDelete1Image->IsEnabled(), expected) << where;
            EXPECT_TRUE(modal.seen.empty()) << where;
        }
    }
}

TEST_F(Rules, SessionStartEnablesDeleteOneImageOnlyForImageOutput)
{
    start({{"OutputFormat", kImages}});
    openSession();
    EXPECT_TRUE(f().m_bpDelete1Image->IsEnabled());
    click(f().m_bpEndSession);
    // Ending the session disables the button again.
    EXPECT_FALSE(f().m_bpDelete1Image->IsEnabled());

    start({{"OutputFormat", kPdf}});
    openSession();
    EXPECT_EQ(g_scanneroutputformat, "PDF");
    EXPECT_FALSE(f().m_bpDelete1Image->IsEnabled());
}

// ---- layout ----

TEST_F(Rules, HidingAndShowingKeepsEveryOtherRowInPlace)
{
    start({{"OutputFormat", kImages}});
    click(f().m_bpMenuProfile);
    const std::vector<wxWindow*> dependent = {f().m_stBSAgg,    f().m_slBSAgg,   f().m_stFBAgg,   f().m_slFBAgg,
                                              f().m_stCDOAgg,   f().m_slCDOAgg,  f().m_stBalAgg,  f().m_slBalAgg,
                                              f().m_stBalRed,   f().m_slBalRed,  f().m_stBalBlue, f().m_slBalBlue,
                                              f().m_stBalGreen, f().m_slBalGreen};
    // The panel is laid out and the position of every child outside the dependent list is
    // recorded; equal maps mean no other row moved.
    auto positions = [&] {
        f().m_panelProfile->Layout();
        std::map<wxWindow*, wxPoint> out;
        for (wxWindow* child : f().m_panelProfile->GetChildren())
            if (std::find(dependent.begin(), dependent.end(), child) == dependent.end())
                out[child] = child->GetPosition();
        return out;
    };
    expectShown(dependent, false, "start");
    // The baseline is taken with every dependent label and slider hidden.
    const auto allHidden = positions();

    choose(f().m_pdBS, kAdvanced);
    choose(f().m_pdFB, kAdvanced);
    choose(f().m_pdCDO, 7);
    choose(f().m_pdBalMode, kManual);
    // Showing four dependent rows at once, the Manual sliders among them, must leave every other
    // child where it was.
    EXPECT_EQ(positions(), allHidden) << "manual sliders shown";
    choose(f().m_pdBalMode, kAdvanced);
    EXPECT_EQ(positions(), allHidden) << "balance aggressiveness shown";
    for (wxChoice* choice : {f().m_pdBS, f().m_pdFB, f().m_pdCDO, f().m_pdBalMode})
        choose(choice, 0);
    expectShown(dependent, false, "end");
    EXPECT_EQ(positions(), allHidden) << "all hidden again";
}

TEST_F(Rules, ASliderShownAfterALanguageSwitchSitsInItsCell)
{
    start({{"OutputFormat", kImages}});
    // Laid out in another language while hidden, then shown: in the column and row it belongs to.
    choose(f().m_ChLang, 1);
    click(f().m_bpMenuProfile);
    choose(f().m_pdBS, kAdvanced);
    choose(f().m_pdBalMode, kManual);
    flush();
    // The sliders must share the contrast slider's column, and the label the contrast label's
    // column.
    EXPECT_EQ(f().m_slBSAgg->GetPosition().x, f().m_slContrast->GetPosition().x);
    EXPECT_EQ(f().m_slBalGreen->GetPosition().x, f().m_slContrast->GetPosition().x);
    EXPECT_EQ(f().m_stBSAgg->GetPosition().x, f().m_stContrast->GetPosition().x);
    // Each slider must also sit on the row of the choice it belongs to.
    EXPECT_EQ(f().m_slBSAgg->GetPosition().y, f().m_pdBS->GetPosition().y);
    EXPECT_EQ(f().m_slBalRed->GetPosition().y, f().m_pdBalMode->GetPosition().y);
}
