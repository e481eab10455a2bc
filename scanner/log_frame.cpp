#include "app/PlenorMain.h"

#include <ctime>

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "app/globals.h"
#include "app/locale_text.h"
#include "app/messagebox.h"
#include "app/paths.h"
#include "forms/AboutFrame.h"
#include "forms/kept_window.h"
#include "scanner/scanner_calls.h"
#include "scanner/scanner_log.h"

namespace {

// The about window as high as the picture, and wide enough inside for the picture and its border on
// both sides.
void fitAboutWindow(AboutFrame& about, const wxSize& picture)
{
    about.SetSize(picture);
    about.SetClientSize(picture.GetWidth() + 2 * AboutFrame::kPictureBorder, about.GetClientSize().GetHeight());
}

}  // namespace

void PlenorFrame::OnMyAboutClick(wxCommandEvent&)
{
    Resetbtnimage();

    const auto reply = requestScannerPicture(FailureReport::PleaseConnect);
    if (!reply)
        return;
    if (reply->status != 200) {
        displayhttpcode(reply->status);
        return;
    }

    wxImage picture;
    {
        // A body that is no picture is reported in the program's own words, not in a log box.
        wxLogNull quiet;
        wxMemoryInputStream in(reply->block.memory, reply->block.size);
        picture.LoadFile(in, wxBITMAP_TYPE_ANY);
    }
    if (!picture.IsOk()) {
        showMessage(ss_failed_load_image, ss_error, wxOK | wxICON_ERROR);
        return;
    }

    const wxSize size(picture.GetWidth(), picture.GetHeight());
    AboutFrame* about = keptWindow(aframe, g_aboutwinid);
    if (about) {
        fitAboutWindow(*about, size);
    } else {
        about = new AboutFrame(nullptr, wxID_ANY, "Ostrel", wxDefaultPosition, wxSize(400, 800),
                               wxCAPTION | wxSTAY_ON_TOP | wxCLOSE_BOX | wxTAB_TRAVERSAL);
        aframe = about;
        fitAboutWindow(*about, size);
        about->Move(300, 300);
        about->Show(true);
        g_aboutwinid = about->GetId();
    }
    about->m_sbmpScanner->SetBitmap(wxBitmap(picture));
}

void PlenorFrame::On_bpGetLog_Clicked(wxCommandEvent&)
{
    if (askQuestion(ss_ConfirmDisconnect, ss_info) == wxID_NO)
        return;
    EndSession();
    s_ipaddress = localeText(m_SIPAdd->GetValue());

    const auto reply = requestScannerLog(FailureReport::Box);
    if (!reply)
        return;
    if (reply->status != 200) {
        displayhttpcode(reply->status);
        return;
    }
    const std::string& body = reply->body;

    // The bytes go into the view as they came, carriage returns and all.
    for (const std::string& line : logLines(body)) {
        const std::string withEnd = line + "\n";
        m_stcLog->AppendTextRaw(withEnd.data(), static_cast<int>(withEnd.size()));
    }

    const LogSaveResult saved = saveScannerLog(body, std::time(nullptr), s_logpath, userStateFolder());
    if (!saved.ok) {
        // No path is shown for a log that was not saved.
        m_txtLog->SetValue("");
        showMessage(ss_log_save_failed + fromLocaleText(saved.error), ss_error, wxOK | wxICON_ERROR);
        return;
    }
    m_txtLog->SetValue(fromLocaleText(saved.path));
}
