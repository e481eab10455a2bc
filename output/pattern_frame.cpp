// Output Option page: the token list, the pattern text, the sequence-number field, the three checks and
// the file-name builder. The rules live in output/filename_pattern; this file reads and writes controls.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <wx/msgdlg.h>
#include <wx/weakref.h>

#include "app/PlenorMain.h"
#include "app/globals.h"
#include "app/locale_text.h"
#include "app/messagebox.h"
#include "output/filename_pattern.h"
#include "output/sequence_run.h"
#include "settings/save_report.h"

namespace {

// Name buffers of fetchHostname and fetchUsername: 256 bytes, names of at most 255.
constexpr std::size_t kNameBufferSize = 256;
constexpr std::size_t kNameMax = 255;

void showError(const wxString& text) { showMessage(text, ss_error, wxOK | wxICON_ERROR); }

// Copies at most kNameMax bytes of name into a zeroed buffer.
void copyName(char* buffer, const char* name)
{
    std::strncpy(buffer, name, kNameMax);
    buffer[kNameMax] = '\0';
}

// Name of the effective user from the password database; false when there is none.
bool effectiveUserName(char* buffer)
{
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> scratch(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    for (;;) {
        passwd entry {};
        passwd* found = nullptr;
        const int rc = getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found);
        if (rc == ERANGE && scratch.size() < (1u << 20)) {
            scratch.resize(scratch.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr || found->pw_name == nullptr)
            return false;
        copyName(buffer, found->pw_name);
        return true;
    }
}

}  // namespace

// ---- the token list and the pattern ----

void PlenorFrame::On_LBitemSelected(wxCommandEvent&)
{
    std::string token = filename_pattern::tokenForItem(m_LB->GetSelection());
    if (token.empty())
        return;  // no item selected
    if (checkitemexists(token)) {
        showError(ss_cannot_select_item);
        return;
    }
    v_fileformat.push_back(token);
    createfileformat();
}

void PlenorFrame::On_DeleteFormatClick(wxCommandEvent&)
{
    if (v_fileformat.empty())
        return;
    v_fileformat.pop_back();
    createfileformat();
}

void PlenorFrame::On_DelAllFormatClick(wxCommandEvent&)
{
    v_fileformat.clear();
    m_txtFormat->Clear();
}

void PlenorFrame::createfileformat() { m_txtFormat->SetValue(wxString(filename_pattern::joinTokens(v_fileformat))); }

bool PlenorFrame::checkitemexists(std::string& token)
{
    return filename_pattern::tokenAlreadyUsed(v_fileformat, token);
}

// ---- the sequence-number field ----

void PlenorFrame::On_mtxtsqno_char(wxKeyEvent& event)
{
    // Skipping lets the field handle the key; not skipping swallows it.
    if (filename_pattern::sequenceKeyAllowed(event.GetKeyCode()))
        event.Skip();
}

namespace {

// checkseqno on a text of the field.
bool checkSequenceText(const std::string& text)
{
    const filename_pattern::SequenceReading reading = filename_pattern::parseSequence(text);
    g_sessimagecount = reading.counter;
    i_seqlength = reading.digits;
    if (reading.status != filename_pattern::SequenceStatus::Ok) {
        showError(ss_sequence_number);
        return false;
    }
    return true;
}

}  // namespace

bool PlenorFrame::checkseqno() { return checkSequenceText(localeText(m_mtxtsqno->GetValue())); }

int PlenorFrame::Powerof(int base, int exponent) { return filename_pattern::powerOf(base, exponent); }

// ---- the checks and Output OK ----

bool PlenorFrame::checklocation()
{
    const std::string path(m_dpDestination->GetPath().utf8_str());
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        showError(ss_directory);
        return false;
    }
    g_filelocation = path;
    return true;
}

bool PlenorFrame::CheckFilenameFormat()
{
    if (localeText(m_txtFormat->GetValue()).empty()) {
        showError(ss_empty_filename_format);
        return false;
    }
    return true;
}

void PlenorFrame::On_OutputOK_Click(wxCommandEvent&)
{
    if (!checklocation() || !CheckFilenameFormat() || !checkseqno())
        return;
    // A save that wrote nothing is reported with its reason, never as saved.
    const SaveResult saved = saveLastSettings(*this);
    if (!saved.ok) {
        showError(ss_save_failed + wxString::FromUTF8(saved.error));
        return;
    }
    showMessage(ss_profile_saved, ss_information, wxOK);
}

// ---- the file name ----

void PlenorFrame::buildfilename(int& counter)
{
    filename_pattern::TokenValues values;
    values.prefix = g_filenameprefix;
    values.host = c_hostname ? c_hostname : "";
    values.login = c_logonname ? c_logonname : "";
    values.counter = counter;
    values.digits = i_seqlength;
    // One reading of the clock serves every time token of the name.
    const auto now = std::chrono::system_clock::now();
    s_gfilename = filename_pattern::expandPattern(localeText(m_txtFormat->GetValue()), values, now);
}

// ---- the sequence steps of a Get All run ----

// Registered last, the run's hook is called first: the field is right before any other hook sees it.
SequenceRun::SequenceRun(PlenorFrame& frame) : frame_(&frame) { Register(); }

SequenceRun::~SequenceRun()
{
    Unregister();
    show();
}

bool SequenceRun::check()
{
    if (!pending_.empty())
        return checkSequenceText(pending_);
    return frame_ && frame_->checkseqno();
}

void SequenceRun::start() { g_sessimagecount = filename_pattern::pageCounter(g_sessimagecount); }

void SequenceRun::next()
{
    g_sessimagecount = filename_pattern::advance(g_sessimagecount, i_seqlength);
    pending_ = filename_pattern::counterText(g_sessimagecount, i_seqlength);
}

int SequenceRun::Enter(wxDialog*)
{
    show();
    return wxID_NONE;
}

void SequenceRun::show()
{
    if (pending_.empty() || !frame_)
        return;
    frame_->m_mtxtsqno->SetValue(wxString(pending_));
    pending_.clear();
}

// ---- host and login names ----

char* PlenorFrame::fetchHostname()
{
    char* buffer = new char[kNameBufferSize]();
    if (gethostname(buffer, kNameMax) != 0)
        copyName(buffer, "localhost");
    buffer[kNameMax] = '\0';
    return buffer;
}

char* PlenorFrame::fetchUsername()
{
    char* buffer = new char[kNameBufferSize]();
    // Without a controlling terminal (started from a desktop menu) there is no login name; the
    // effective user names the session then, and an empty name when even that is unknown.
    if (getlogin_r(buffer, kNameMax) != 0) {
        std::memset(buffer, 0, kNameBufferSize);
        if (!effectiveUserName(buffer))
            buffer[0] = '\0';
    }
    buffer[kNameMax] = '\0';
    return buffer;
}
