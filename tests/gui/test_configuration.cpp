// Sending the scan configuration and reading it back into the grid, against the simulator in-process.
#include <fstream>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <wx/grid.h>
#include <wx/msgdlg.h>

#include "app/globals.h"
#include "support/gui_fixture.h"
#include "tests/shared/file_io.h"
#include "scanner/config_document.h"
#include "scanner_sim/ScannerSim.h"

namespace {

using nlohmann::json;
using scanner_sim::Fault;

// PUT and GET both use this path; the session id travels in the query, so configRequests can
// compare paths exactly.
const std::string kConfigPath = "/api/session/configuration";

// The frame with its configuration neighbours observed: each call is logged with the number of requests
// the simulator had received at that moment, then runs as usual.
class ObservedFrame : public PlenorFrame
{
public:
    // Each override writes "name@count" to the shared log, where count is the number of requests
    // the simulator had recorded at that moment, and then calls the frame's own version. For
    // example, "GetConfig@1" means it was called after the PUT and before the read-back GET.
    ObservedFrame(scanner_sim::ScannerSim& sim, std::vector<std::string>& log)
        : PlenorFrame(nullptr), sim_(sim), log_(log)
    {}
    void SaveJSON() override
    {
        note("SaveJSON");
        PlenorFrame::SaveJSON();
    }
    void GetConfig() override
    {
        note("GetConfig");
        PlenorFrame::GetConfig();
    }
    void OFCheck(bool show) override
    {
        note(show ? "OFCheck(true)" : "OFCheck(false)");
        PlenorFrame::OFCheck(show);
    }

private:
    // sim_.requests().size() is read when the call starts, so the number tells which requests came
    // before it.
    void note(const std::string& what) { log_.push_back(what + "@" + std::to_string(sim_.requests().size())); }
    scanner_sim::ScannerSim& sim_;
    std::vector<std::string>& log_;
};

class Configuration : public ScannerFrameTest
{
protected:
    PlenorFrame* makeObservedFrame()
    {
        // Stored in frame_ so that FrameTest::TearDown destroys it as it would a plain frame.
        frame_ = new ObservedFrame(sim, calls);
        frame_->Show(true);
        flush();
        return frame_;
    }

    // Opens a session as the operator does and forgets what that start did.
    void startSession()
    {
        // Only the session address field is filled here; typeScannerAddress sets both.
        frame_->m_SIPAdd->SetValue(sim.address());
        click(frame_->m_bpStartSession);
        ASSERT_TRUE(b_connected);
        ASSERT_TRUE(sim.sessionOpen());
        // The streamed message is evaluated only when the assertion fails, so seen[0] is read only
        // when a box was shown.
        ASSERT_TRUE(modal.seen.empty()) << "start showed: " << modal.seen[0].message;
        // Clearing the requests, boxes and call log means later checks see only what the test
        // itself causes.
        sim.clearRequests();
        modal.clear();
        calls.clear();
    }

    // Every choice and slider the full set reads, at a known state (set as the program does: no events).
    void setKnownControls()
    {
        // SetSelection and SetValue send no events here, so no handler runs and nothing goes to
        // the scanner until the test asks.
        PlenorFrame* f = frame_;
        f->m_pdAutoStart->SetSelection(1);
        f->m_pdDPI->SetSelection(1);
        f->m_pdSide->SetSelection(0);
        f->m_pdColor->SetSelection(1);
        f->m_pdCDO->SetSelection(2);
        f->m_slCDOAgg->SetValue(-3);
        f->m_pdOutputFormat->SetSelection(1);
        f->m_pdAutoBright->SetSelection(1);
        f->m_pdBalMode->SetSelection(3);
        f->m_slBalAgg->SetValue(2);
        f->m_slBalRed->SetValue(-5);
        f->m_slBalGreen->SetValue(6);
        f->m_slBalBlue->SetValue(-7);
        f->m_pdFB->SetSelection(2);
        f->m_slFBAgg->SetValue(-9);
        f->m_pdBS->SetSelection(1);
        f->m_slBSAgg->SetValue(4);
        f->m_pdBinMode->SetSelection(0);
        f->m_slContrast->SetValue(33);
        f->m_slMaxDocLength->SetValue(333);
        f->m_pdBlankPage->SetSelection(1);
    }
    // The PUT body expected from setKnownControls, with its keys in alphabetical order: m_pdDPI
    // item 1 gives DPI 200, and m_pdOutputFormat item 1 gives OutputType
    // "SinglePageColorPDFPlus2TIFs". It holds no ColorBalanceAggressiveness and no
    // BackgroundSmoothingAggressiveness, even though m_slBalAgg and m_slBSAgg are set.
    static constexpr const char* kKnownBody =
        R"({"Configuration":{"AutoStart":1,"BackgroundSmoothingMode":"Automatic","BinarizationContrast":33,)"
        R"("BinarizationMode":"iThresholding","ColorAutoBrightnessMode":"Automatic","ColorBalanceBlue":-7,)"
        R"("ColorBalanceGreen":6,"ColorBalanceMode":"Manual","ColorBalanceRed":-5,"ColorDropOut":"Green",)"
        R"("ColorDropOutAggressiveness":-3,"ColorMode":"Gray","DPI":200,"ForegroundBoldnessAggressiveness":-9,)"
        R"("ForegroundBoldnessMode":"AutomaticAdvanced","MaxDocumentLength":333,)"
        R"("OutputType":"SinglePageColorPDFPlus2TIFs","ScanSide":"Duplex","SkipBlankPages":1}})";

    // Requests to the configuration path with the given method, in the order they arrived since
    // the last clear.
    std::vector<scanner_sim::RecordedRequest> configRequests(const std::string& method)
    {
        std::vector<scanner_sim::RecordedRequest> out;
        for (const auto& r : sim.requests())
            if (r.method == method && r.path == kConfigPath)
                out.push_back(r);
        return out;
    }

    // "METHOD path" of every request since the last clear.
    std::vector<std::string> requestLine()
    {
        std::vector<std::string> out;
        for (const auto& r : sim.requests())
            out.push_back(r.method + " " + r.path);
        return out;
    }

    // Each row as a pair of label (column 0) and value (column 1), top to bottom.
    std::vector<std::pair<wxString, wxString>> grid()
    {
        std::vector<std::pair<wxString, wxString>> rows;
        wxGrid* g = frame_->m_gridSetting;
        for (int i = 0; i < g->GetNumberRows(); ++i)
            rows.emplace_back(g->GetCellValue(i, 0), g->GetCellValue(i, 1));
        return rows;
    }

    void expectErrorBox(const ModalRecord& box, const wxString& message)
    {
        EXPECT_EQ(box.message, message);
        EXPECT_EQ(box.caption, ss_error);
        // Only the OK and icon bits are compared, so other style flags on the box do not matter.
        EXPECT_EQ(box.style & (wxOK | wxICON_MASK), wxOK | wxICON_ERROR);
    }

    void expectSentBox(const ModalRecord& box)
    {
        EXPECT_EQ(box.message, ss_configuration_data_send);
        EXPECT_EQ(box.caption, ss_info);
        EXPECT_TRUE(box.style & wxOK);
        // The confirmation must have OK but no icon bits at all.
        EXPECT_EQ(box.style & wxICON_MASK, 0) << "the confirmation carries no icon flag";
    }

    std::vector<std::string> calls;
};

TEST_F(Configuration, StartSessionSendsTheFullSetSilentlyChunkedAndReadsItBack)
{
    // A plain frame is used here: this test needs no call log.
    PlenorFrame* f = makeFrame();
    ASSERT_FALSE(ss_configuration_data_send.empty());
    // The hidden field is emptied first, so the check below shows that the start wrote the sent
    // body there.
    f->m_txtConnHidden->ChangeValue("");
    f->m_SIPAdd->SetValue(sim.address());
    click(f->m_bpStartSession);
    ASSERT_TRUE(b_connected);
    EXPECT_TRUE(modal.seen.empty()) << "the start's send shows nothing, not even the confirmation";

    const auto puts = configRequests("PUT");
    ASSERT_EQ(puts.size(), 1u);
    // The body is sent with chunked transfer encoding, so no Content-Length header may be present.
    EXPECT_TRUE(puts[0].chunked);
    EXPECT_FALSE(puts[0].hasHeader("Content-Length"));
    EXPECT_EQ(puts[0].query, "SessionId=" + sim.sessionId());
    EXPECT_FALSE(puts[0].body.empty());
    EXPECT_EQ(wxString::FromUTF8(puts[0].body), f->m_txtConnHidden->GetValue());
    ASSERT_FALSE(configRequests("GET").empty());
    // Row 0 being the DPI label and row 20 matching the slider shows that the grid was filled from
    // the read-back GET.
    EXPECT_EQ(f->m_gridSetting->GetCellValue(0, 0), ss_dpi);
    EXPECT_EQ(f->m_gridSetting->GetCellValue(20, 1), std::to_string(f->m_slMaxDocLength->GetValue()));
}

TEST_F(Configuration, ApplySendsTheControlsWholeConfirmsAndShowsTheScannersValues)
{
    PlenorFrame* f = makeObservedFrame();
    startSession();
    setKnownControls();
    click(f->m_bpApply);

    const auto puts = configRequests("PUT");
    ASSERT_EQ(puts.size(), 1u);
    // The whole body must match exactly, keys and order included.
    EXPECT_EQ(puts[0].body, kKnownBody);
    EXPECT_TRUE(puts[0].chunked);
    EXPECT_EQ(puts[0].header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(puts[0].query, "SessionId=" + sim.sessionId());
    EXPECT_EQ(f->m_txtConnHidden->GetValue(), kKnownBody);

    ASSERT_EQ(modal.seen.size(), 1u);
    expectSentBox(modal.seen[0]);

    // Stored first, then sent, then read back, then the output-type rule.
    EXPECT_EQ(requestLine(), (std::vector<std::string> {"PUT " + kConfigPath, "GET " + kConfigPath}));
    // SaveJSON@0 runs before any request, GetConfig@1 after the PUT, and OFCheck(false)@2 after
    // the GET.
    EXPECT_EQ(calls, (std::vector<std::string> {"SaveJSON@0", "GetConfig@1", "OFCheck(false)@2"}));

    // The grid shows what the scanner holds: the two aggressiveness values not sent stay the scanner's.
    const json held = sim.configuration();
    // The 21 rows in grid order; the two aggressiveness rows take the simulator's own values,
    // because the body does not send them.
    const std::vector<std::pair<wxString, wxString>> expected = {
        {ss_dpi, "200"},
        {ss_scan_side, sl_l_duplex},
        {ss_color_mode, sl_l_Gray},
        {ss_skip_bp, sl_l_yes},
        {ss_auto_start, sl_l_yes},
        {ss_Color_Drop_Out, sl_l_green},
        {ss_CDO_Ag, "-3"},
        {ss_output_format, sl_l_singlepage_c_pdf},
        {ss_color_auto_brightness, sl_l_auto},
        {ss_Color_BM, sl_l_manual},
        {ss_Color_B_Ag, held["ColorBalanceAggressiveness"].dump()},
        {ss_Color_CBR, "-5"},
        {ss_Color_CBG, "6"},
        {ss_Color_CBB, "-7"},
        {ss_foreground_boldness, sl_l_auto_adv},
        {ss_FA, "-9"},
        {ss_background_Smoothing, sl_l_auto},
        {ss_background_Smoothing_Ag, held["BackgroundSmoothingAggressiveness"].dump()},
        {ss_binarization_mode, sl_l_ithersholding},
        {ss_binarization_contrast, "33"},
        {ss_max_doc_length, "333"},
    };
    EXPECT_EQ(grid(), expected);
    // OutputType "SinglePageColorPDFPlus2TIFs" read back leads OFCheck to set the output format to
    // "PDF".
    EXPECT_EQ(g_scanneroutputformat, "PDF");
}

TEST_F(Configuration, SilentSendShowsNothingButStillReadsAndRunsTheRule)
{
    PlenorFrame* f = makeObservedFrame();
    startSession();
    setKnownControls();
    // The silent send shows no box and does not call SaveJSON, but it still reads back and runs
    // OFCheck.
    f->ApplyConfig(false);
    EXPECT_TRUE(modal.seen.empty());
    EXPECT_EQ(configRequests("PUT").size(), 1u);
    EXPECT_EQ(calls, (std::vector<std::string> {"GetConfig@1", "OFCheck(false)@2"}));
    // Row 7 is the output-format row.
    EXPECT_EQ(f->m_gridSetting->GetCellValue(7, 1), sl_l_singlepage_c_pdf);
}

TEST_F(Configuration, RefusedSendKeepsItsBodyForTheWordingAndReadsTheScannersValues)
{
    PlenorFrame* f = makeObservedFrame();
    startSession();
    // The DPI value before the send, for checking later that the refused send left the grid at the
    // scanner's values.
    const wxString before = f->m_gridSetting->GetCellValue(0, 1);
    setKnownControls();

    sim.addFault("PUT", kConfigPath, Fault::reply(405, "Invalid setting: DPI"));
    f->ApplyConfig(true);
    // The body of the 405 reply is kept in g_http405response.
    EXPECT_EQ(g_http405response, "Invalid setting: DPI");
    ASSERT_EQ(modal.seen.size(), 1u) << "no confirmation after a refusal";
    expectErrorBox(modal.seen[0], ss_invalid_setting);
    // This pins the exact wording of the invalid-setting box.
    EXPECT_EQ(ss_invalid_setting, "Invalid Setting (405)");
    EXPECT_EQ(f->m_txtConnHidden->GetValue(), kKnownBody) << "the body is kept whatever the outcome";
    // Read again and the rule run: the grid shows the scanner's unchanged values, not the controls'.
    EXPECT_EQ(calls, (std::vector<std::string> {"GetConfig@1", "OFCheck(false)@2"}));
    EXPECT_EQ(f->m_gridSetting->GetCellValue(0, 1), before);
    // Not "200": the controls' DPI did not reach the grid after the refusal.
    EXPECT_NE(f->m_gridSetting->GetCellValue(0, 1), "200");

    // A later accepted send leaves the kept body alone.
    modal.clear();
    f->ApplyConfig(true);
    // An accepted send leaves the kept body as it was.
    EXPECT_EQ(g_http405response, "Invalid setting: DPI");
    ASSERT_EQ(modal.seen.size(), 1u);
    expectSentBox(modal.seen[0]);
    // Now the scanner holds the controls' DPI, and the grid shows it.
    EXPECT_EQ(f->m_gridSetting->GetCellValue(0, 1), "200");

    // Another status with a body replaces it; the short send keeps its refusals there too.
    modal.clear();
    // A 400 with a body replaces the kept text too, and the silent send still shows its error box.
    sim.addFault("PUT", kConfigPath, Fault::reply(400, "Session must wait"));
    f->ApplyConfig(false);
    EXPECT_EQ(g_http405response, "Session must wait");
    ASSERT_EQ(modal.seen.size(), 1u);
    expectErrorBox(modal.seen[0], ss_bad_request);

    modal.clear();
    sim.addFault("PUT", kConfigPath, Fault::reply(405, "Fix error first"));
    // Here a 405 with a different body gets a different box, ss_fix_error rather than
    // ss_invalid_setting.
    click(f->m_bpSettingOK);
    EXPECT_EQ(g_http405response, "Fix error first");
    ASSERT_EQ(modal.seen.size(), 1u);
    expectErrorBox(modal.seen[0], ss_fix_error);
}

TEST_F(Configuration, ReadFillsTheRowsFromTheSlotsAndRecordsTheOutputType)
{
    PlenorFrame* f = makeFrame();
    startSession();
    // The simulator's default configuration, altered key by key below to check how each row is
    // filled.
    json conf = scanner_sim::ScannerSim::defaultConfiguration();
    // With ColorBalanceRed removed, row 11 shows "null".
    conf.erase("ColorBalanceRed");
    conf["SkipBlankPages"] = true;
    // With AutoStart missing, row 4 still reads "Yes", as checked below.
    conf.erase("AutoStart");
    conf["DPI"] = 200;
    conf["ScanSide"] = "Simplex";
    conf["ColorMode"] = "Color_BW";
    conf["ColorDropOut"] = "Predominant";
    conf["OutputType"] = "Images";
    conf["ColorBalanceMode"] = "AutomaticAdvanced";
    conf["ColorBalanceAggressiveness"] = -2;
    conf["BinarizationContrast"] = -50;
    sim.setConfiguration(conf);
    // Set to "PDF" first, so the change to "Images" proves that OutputType was read.
    g_scanneroutputformat = "PDF";

    f->GetConfig();
    EXPECT_TRUE(modal.seen.empty());
    const auto rows = grid();
    // The read always gives 21 rows.
    ASSERT_EQ(rows.size(), 21u);
    EXPECT_EQ(rows[0], std::make_pair(ss_dpi, wxString("200")));
    EXPECT_EQ(rows[1], std::make_pair(ss_scan_side, sl_l_simplex));
    EXPECT_EQ(rows[2], std::make_pair(ss_color_mode, sl_l_color_BW));
    EXPECT_EQ(rows[3], std::make_pair(ss_skip_bp, sl_l_yes));     // true
    EXPECT_EQ(rows[4], std::make_pair(ss_auto_start, sl_l_yes));  // missing
    EXPECT_EQ(rows[5], std::make_pair(ss_Color_Drop_Out, sl_l_predominant));
    EXPECT_EQ(rows[7], std::make_pair(ss_output_format, sl_l_images));
    EXPECT_EQ(rows[9], std::make_pair(ss_Color_BM, sl_l_auto_adv));
    EXPECT_EQ(rows[10], std::make_pair(ss_Color_B_Ag, wxString("-2")));
    EXPECT_EQ(rows[11], std::make_pair(ss_Color_CBR, wxString("null")));
    EXPECT_EQ(rows[19], std::make_pair(ss_binarization_contrast, wxString("-50")));
    EXPECT_EQ(g_scanneroutputformat, "Images");

    // Zero is the one "No".
    conf["SkipBlankPages"] = 0;
    // 0 is the only value shown as "No"; 1 and true both show "Yes".
    conf["AutoStart"] = 1;
    sim.setConfiguration(conf);
    f->GetConfig();
    EXPECT_EQ(f->m_gridSetting->GetCellValue(3, 1), sl_l_no);
    EXPECT_EQ(f->m_gridSetting->GetCellValue(4, 1), sl_l_yes);
    // No row is left without a label.
    for (const auto& [label, value] : grid())
        EXPECT_FALSE(label.empty());
}

TEST_F(Configuration, FailedReadsLeaveTheGridAsItWas)
{
    PlenorFrame* f = makeFrame();
    startSession();
    f->GetConfig();
    // This grid is the baseline that every failed read below must leave unchanged.
    const auto before = grid();
    ASSERT_EQ(before[0].first, ss_dpi);
    // Also a baseline: a failed read must not change the output format.
    g_scanneroutputformat = "Images";
    // Every row of the bad replies would differ from what the grid shows.
    const std::string differing =
        R"({"Configuration":{"DPI":999,"ScanSide":"Simplex","OutputType":"SinglePageColorPDFPlus2TIFs"}})";
    // A whole configuration the grid would show, but holding one member nested ten thousand deep.
    json shown = sim.configuration();
    // With DPI 999 and a PDF output type, a read that wrongly went through would change the grid
    // and the output format.
    shown["DPI"] = 999;
    shown["OutputType"] = "SinglePageColorPDFPlus2TIFs";
    std::string deep = json {{"Configuration", shown}}.dump();
    // The dump of a one-key object starts with `{"Configuration":{`, so the insertion at that
    // prefix's length puts "Deep" first among the members.
    deep.insert(std::string(R"({"Configuration":{)").size(),
                "\"Deep\":" + std::string(10000, '[') + std::string(10000, ']') + ",");

    struct Case
    {
        const char* name;
        Fault fault;
        // The empty message case covers transfers that fail before any reply, where only a
        // non-empty text is required.
        wxString message;  // empty: the library's text for the failed transfer
    };
    const Case cases[] = {
        {"closed without a reply", Fault::closeWithoutReply(), ""},
        {"cut-off JSON", Fault::okBody(R"({"Configuration":{"DPI":999,"ScanSide":"Sim)"), ss_unreadable_config},
        {"label keys missing", Fault::okBody(differing), ss_unreadable_config},
        {"not an object", Fault::okBody("[1,2,3]"), ss_unreadable_config},
        {"malformed", Fault::malformedJson(), ss_unreadable_config},
        {"nested too deep", Fault::okBody(deep), ss_unreadable_config},
        {"refused", Fault::reply(400, differing), ss_bad_request},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modal.clear();
        sim.addFault("GET", kConfigPath, c.fault);
        f->GetConfig();
        ASSERT_EQ(modal.seen.size(), 1u);
        // With no fixed text, only a non-empty message is checked.
        if (c.message.empty())
            EXPECT_FALSE(modal.seen[0].message.empty());
        else
            expectErrorBox(modal.seen[0], c.message);
        EXPECT_EQ(modal.seen[0].caption, ss_error);
        // In each case neither the grid nor the output format may change.
        EXPECT_EQ(grid(), before);
        EXPECT_EQ(g_scanneroutputformat, "Images");
    }
    EXPECT_EQ(ss_unreadable_config, "The scanner sent a configuration that could not be read");
}

TEST_F(Configuration, SendThatFailsInTransportReportsAndReadsNothing)
{
    PlenorFrame* f = makeObservedFrame();
    startSession();
    // Fills the grid, so the baseline holds the scanner's values.
    f->GetConfig();
    const auto before = grid();
    calls.clear();
    // Preset, so the check below shows that a transport failure does not overwrite the kept body.
    g_http405response = "Invalid setting: earlier";
    setKnownControls();

    const std::string address = sim.address();
    // With nothing listening, curl fails to connect, and the box shows curl's own text for
    // CURLE_COULDNT_CONNECT.
    sim.stop();  // nothing listens at the address any more
    f->ApplyConfig(true);
    ASSERT_EQ(modal.seen.size(), 1u);
    expectErrorBox(modal.seen[0], wxString(curl_easy_strerror(CURLE_COULDNT_CONNECT)));
    // The body is kept in the hidden field even though the send never arrived.
    EXPECT_EQ(f->m_txtConnHidden->GetValue(), kKnownBody);
    // No read-back and no OFCheck follow a transport failure.
    EXPECT_TRUE(calls.empty()) << calls[0];
    EXPECT_EQ(grid(), before);
    EXPECT_EQ(g_http405response, "Invalid setting: earlier");

    modal.clear();
    // The two-key send fails in the same way, with the same box.
    click(f->m_bpSettingOK);
    ASSERT_EQ(modal.seen.size(), 1u);
    expectErrorBox(modal.seen[0], wxString(curl_easy_strerror(CURLE_COULDNT_CONNECT)));
    EXPECT_TRUE(calls.empty());
}

TEST_F(Configuration, SettingOkSendsTwoKeysConfirmsAlwaysAndLeavesTheHiddenFieldAlone)
{
    PlenorFrame* f = makeObservedFrame();
    startSession();
    f->m_pdAutoStart->SetSelection(1);
    f->m_slMaxDocLength->SetValue(25);
    // Preset, so the check below shows that this send does not write the hidden field.
    f->m_txtConnHidden->ChangeValue("the last full body");

    click(f->m_bpSettingOK);
    auto puts = configRequests("PUT");
    ASSERT_EQ(puts.size(), 1u);
    // Only AutoStart and MaxDocumentLength are sent.
    EXPECT_EQ(puts[0].body, R"({"Configuration":{"AutoStart":1,"MaxDocumentLength":25}})");
    EXPECT_TRUE(puts[0].chunked);
    EXPECT_EQ(puts[0].query, "SessionId=" + sim.sessionId());
    EXPECT_EQ(f->m_txtConnHidden->GetValue(), "the last full body");
    ASSERT_EQ(modal.seen.size(), 1u);
    expectSentBox(modal.seen[0]);
    // Read back, no option rule.
    EXPECT_EQ(calls, (std::vector<std::string> {"GetConfig@1"}));
    EXPECT_EQ(f->m_gridSetting->GetCellValue(4, 1), sl_l_yes);
    EXPECT_EQ(f->m_gridSetting->GetCellValue(20, 1), "25");

    // "No" and no selection both send 0.
    for (int item : {0, -1}) {
        sim.clearRequests();
        f->m_pdAutoStart->SetSelection(item);
        click(f->m_bpSettingOK);
        puts = configRequests("PUT");
        ASSERT_EQ(puts.size(), 1u);
        EXPECT_EQ(puts[0].body, R"({"Configuration":{"AutoStart":0,"MaxDocumentLength":25}})") << item;
    }
}

TEST_F(Configuration, ApplyStoresTheProfileEvenWhenTheSendFails)
{
    PlenorFrame* f = makeFrame();
    startSession();
    // The profile store in the scratch JSON folder, read before and after Apply.
    const auto profiles = jsonDir / "JSONprofiles.json";
    const std::string before = readFile(profiles);

    // A choice the stored profile does not hold yet.
    const int color = f->m_pdColor->GetSelection() == 2 ? 1 : 2;
    f->m_pdColor->SetSelection(color);
    // The connection closes with no reply, so the send fails.
    sim.addFault("PUT", kConfigPath, Fault::closeWithoutReply());
    click(f->m_bpApply);
    ASSERT_EQ(modal.seen.size(), 1u);
    EXPECT_EQ(modal.seen[0].caption, ss_error);

    const std::string after = readFile(profiles);
    // The file is rewritten even though the send failed.
    EXPECT_NE(after, before) << "the profiles file was not rewritten";
    // Parsing without exceptions yields a discarded value on bad text, so the is_object check
    // below fails instead of throwing.
    json doc = json::parse(after, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << after;
    ASSERT_FALSE(g_profile.empty());
    ASSERT_TRUE(doc["profiles"][g_profile].is_object()) << g_profile;
    // The profile stores the colour as the chosen item index.
    EXPECT_EQ(doc["profiles"][g_profile]["Color"], color);
}

}  // namespace
