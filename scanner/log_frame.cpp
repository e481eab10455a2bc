#include "app/PlenorMain.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stc/stc.h>

#include "app/globals.h"
#include "app/locale_text.h"
#include "app/messagebox.h"
#include "app/paths.h"
#include "forms/AboutFrame.h"
#include "forms/kept_window.h"
#include "scanner/scanner_calls.h"
#include "scanner/scanner_log.h"

namespace {

// A picture larger than the room the about window has on the display is shown smaller, whole.
wxImage withinRoom(const wxImage& picture, const wxSize& room)
{
    if (picture.GetWidth() <= room.x && picture.GetHeight() <= room.y)
        return picture;
    const double scale =
        std::min(static_cast<double>(room.x) / picture.GetWidth(), static_cast<double>(room.y) / picture.GetHeight());
    const int width = std::max(1, static_cast<int>(picture.GetWidth() * scale));
    const int height = std::max(1, static_cast<int>(picture.GetHeight() * scale));
    return picture.Scale(width, height, wxIMAGE_QUALITY_HIGH);
}

// The log view while it takes a log: no undo copy of the text, and no modification events, whose text
// the toolkit would copy into a wide string (four bytes a character). Room is made for the whole log at
// once, so the view's buffer does not grow by steps, each step a copy (the view grows its buffer when
// the room left is not more than the text added: hence the byte more).
class LogViewFilling
{
public:
    LogViewFilling(wxStyledTextCtrl& view, std::size_t bytes) : view_(view), eventMask_(view.GetModEventMask())
    {
        view_.SetUndoCollection(false);
        view_.SetModEventMask(0);
        view_.Allocate(view_.GetLength() + static_cast<int>(bytes) + 1);
    }
    ~LogViewFilling()
    {
        view_.EmptyUndoBuffer();
        view_.SetModEventMask(eventMask_);
        view_.SetUndoCollection(true);
    }
    LogViewFilling(const LogViewFilling&) = delete;
    LogViewFilling& operator=(const LogViewFilling&) = delete;

    void add(const char* bytes, std::size_t length) { view_.AppendTextRaw(bytes, static_cast<int>(length)); }

private:
    wxStyledTextCtrl& view_;
    int eventMask_;
};

// Pieces of the saved file read back into the view.
constexpr std::size_t kLogPiece = 8 * 1024 * 1024;

// Adds a fetched log to the view as it came, carriage returns and all (logViewText). With the log saved,
// the view reads it back from the file, and the reply goes first: then the log is never held twice
// beside the view's own copy. The view's positions are ints, so it takes no more than they can count.
void showLog(wxStyledTextCtrl& view, std::optional<ScannerReply>& reply, const LogSaveResult& saved)
{
    const std::size_t room = static_cast<std::size_t>(INT_MAX - 2) - static_cast<std::size_t>(view.GetLength());
    const LogViewText text = logViewText(reply->body, room);
    LogViewFilling filling(view, text.bytes.size() + (text.lineFeed ? 1 : 0));

    const int file = saved.ok ? ::open(saved.path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (file < 0) {
        filling.add(text.bytes.data(), text.bytes.size());
    } else {
        std::size_t left = text.bytes.size();
        reply.reset();
        std::vector<char> piece(std::min(left, kLogPiece));
        // A file that cannot be read to its end (an input error) leaves the view with what was read.
        while (left > 0) {
            const ssize_t got = ::read(file, piece.data(), std::min(left, piece.size()));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            filling.add(piece.data(), static_cast<std::size_t>(got));
            left -= static_cast<std::size_t>(got);
        }
        ::close(file);
    }
    if (text.lineFeed)
        filling.add("\n", 1);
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

    // The window shows the whole picture and every text below it, whatever the picture's size.
    // A new window is shown before it is fitted: its texts know their size only once it is on the screen.
    AboutFrame* about = keptWindow(aframe, g_aboutwinid);
    if (!about) {
        about = new AboutFrame(nullptr, wxID_ANY, "Ostrel", wxDefaultPosition, wxSize(400, 800),
                               wxCAPTION | wxSTAY_ON_TOP | wxCLOSE_BOX | wxTAB_TRAVERSAL);
        aframe = about;
        about->Move(300, 300);
        about->Show(true);
        g_aboutwinid = about->GetId();
    }
    const wxImage shown = withinRoom(picture, about->pictureRoom());
    about->m_sbmpScanner->SetBitmap(wxBitmap(shown));
    about->fitTo(shown.GetSize());
}

void PlenorFrame::On_bpGetLog_Clicked(wxCommandEvent&)
{
    if (askQuestion(ss_ConfirmDisconnect, ss_info) == wxID_NO)
        return;
    EndSession();
    s_ipaddress = localeText(m_SIPAdd->GetValue());

    auto reply = requestScannerLog(FailureReport::Box);
    if (!reply)
        return;
    if (reply->status != 200) {
        displayhttpcode(reply->status);
        return;
    }

    const LogSaveResult saved =
        saveScannerLog(reply->body, std::time(nullptr), s_logpath, userStateFolder(), s_tmppath);
    showLog(*m_stcLog, reply, saved);
    if (!saved.ok) {
        // No path is shown for a log that was not saved.
        m_txtLog->SetValue("");
        showMessage(ss_log_save_failed + fromLocaleText(saved.error), ss_error, wxOK | wxICON_ERROR);
        return;
    }
    m_txtLog->SetValue(fromLocaleText(saved.path));
}
