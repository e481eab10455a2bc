// Saving fetched pages in the output folder, collecting PDF pages for the merge, the merge itself, and the
// pages left at close or by a killed run. The pages and their folder are g_pagestore's (output/page_store),
// the merge is output/pdf_merge's; this file asks the questions and shows the reports.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <wx/msgdlg.h>

#include "app/PlenorMain.h"
#include "app/globals.h"
#include "app/locale_text.h"
#include "app/messagebox.h"
#include "app/whole_file.h"
#include "forms/DiagFileName.h"
#include "output/page_files.h"
#include "output/page_keeping.h"
#include "output/page_saving.h"
#include "output/page_store.h"
#include "output/pdf_merge.h"
#include "scanner/scanner_calls.h"

namespace {

constexpr const char* kPdfExtension = "pdf";

void showError(const wxString& text) { showMessage(text, ss_error, wxOK | wxICON_ERROR); }

// The slot's text, the path, and the reason on a line of its own.
wxString failureText(const wxString& slot, const std::string& path, const std::string& reason)
{
    return slot + fromLocaleText(path) + "\n" + fromLocaleText(reason);
}

// What a failed merge concerns, in the operator's terms: a collected page is named by its place in the merge
// and the file it would have been saved as, never by its file in the private folder.
wxString mergeFailureSubject(const std::vector<std::string>& inputs, const std::string& path)
{
    const std::vector<CollectedPage>& pages = g_pagestore.collected();
    for (std::size_t i = 0; i < inputs.size() && i < pages.size(); ++i)
        if (inputs[i] == path) {
            wxString text = ss_merge_page;
            text.Replace("%1", wxString::Format("%zu", i + 1));
            return text + fromLocaleText(pages[i].folder + "/" + pages[i].name + "." + kPdfExtension);
        }
    return fromLocaleText(path);
}

void reportFileFailure(const wxString& slot, const page_files::FileOutcome& outcome)
{
    showError(failureText(slot, outcome.path, outcome.reason));
}

// True for a name the "New Filename" dialog may give: not empty, no "/", not "." or "..".
bool isPlainName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// The "New Filename" dialog; it always ends with OK, and is shown again until it yields a name that stays
// in the folder and is no hidden file.
std::string askNewFilename(PlenorFrame& frame)
{
    for (;;) {
        DiagFileName dialog(&frame, wxID_ANY, "New Filename", wxDefaultPosition, wxSize(435, 149),
                            wxDEFAULT_DIALOG_STYLE);
        dialog.ShowModal();
        const std::string name = localeText(dialog.m_txtNewFilename->GetValue());
        if (isPlainName(name))
            return name;
    }
}

// The operator's part in saving a page: a taken name is asked about with the file name alone (a page of an
// earlier run with its full path), a new name comes from the "New Filename" dialog, and a page that could
// not be saved is reported with its path and reason, and with the folder that keeps it when it is kept.
// Gathering, the failures wait for one box (report()) instead of one each.
class FrameQuestions : public SaveQuestions
{
public:
    explicit FrameQuestions(PlenorFrame& frame, bool gather = false) : frame_(frame), gather_(gather) {}

    bool replaceTaken(const std::string& fileName) override
    {
        return askYesNo(fromLocaleText(fileName) + ss_file_exists, ss_info);
    }
    TakenAnswer earlierPageTaken(const std::string& path) override
    {
        const int answer = showMessage(ss_earlier_page + fromLocaleText(path) + "\n" + ss_earlier_page_exists, ss_info,
                                       wxYES_NO | wxCANCEL | wxNO_DEFAULT | wxICON_QUESTION);
        return answer == wxID_YES ? TakenAnswer::Replace
            : answer == wxID_NO   ? TakenAnswer::Rename
                                  : TakenAnswer::KeepAll;
    }
    std::string anotherName() override { return askNewFilename(frame_); }
    void saveFailed(const page_files::FileOutcome& outcome, const std::string& keptIn) override
    {
        if (gather_) {
            failures_.push_back(outcome);
            return;
        }
        wxString text = failureText(ss_page_save_failed, outcome.path, outcome.reason);
        if (!keptIn.empty())
            text += "\n" + ss_page_kept + fromLocaleText(keptIn);
        showError(text);
    }

    // One box for every page that could not be saved and what else had to stay: how many, the first few
    // with their reasons, and the folders that keep them. Nothing when there is nothing to tell.
    void report(const std::vector<std::string>& folders, const std::vector<std::string>& leftAlone) const
    {
        if (failures_.empty() && folders.empty() && leftAlone.empty())
            return;
        wxString text;
        if (!failures_.empty()) {
            text += ss_pages_not_saved + wxString::Format("%zu", failures_.size()) + "\n";
            for (std::size_t i = 0; i < failures_.size() && i < kFailuresNamed; ++i)
                text += fromLocaleText(failures_[i].path) + ": " + fromLocaleText(failures_[i].reason) + "\n";
            if (failures_.size() > kFailuresNamed)
                text += "...\n";
        }
        for (std::size_t i = 0; i < folders.size() && i < kFailuresNamed; ++i)
            text += (i == 0 ? ss_pages_kept : wxString("\n")) + fromLocaleText(folders[i]);
        if (folders.size() > kFailuresNamed)
            text += "\n...";
        if (!leftAlone.empty()) {
            text += (text.empty() ? "" : "\n") + ss_left_alone;
            for (const std::string& path : leftAlone)
                text += "\n" + fromLocaleText(path);
        }
        showError(text);
    }

private:
    static constexpr std::size_t kFailuresNamed = 5;
    PlenorFrame& frame_;
    bool gather_;
    std::vector<page_files::FileOutcome> failures_;
};

}  // namespace

long fetchAndSavePage(PlenorFrame& frame, const std::string& url)
{
    FrameQuestions questions(frame);
    page_files::FileOutcome opened;
    FILE* file = g_pagestore.startDownload(opened, questions);
    if (!file) {
        reportFileFailure(ss_download_failed, opened);
        return 0;
    }
    int writeError = 0;
    const auto reply = requestPage(url, file, FailureReport::Box, writeError);
    const long status = reply ? reply->status : 0;
    // The last bytes reach the file only now; a page cut short there is not saved as whole.
    const bool closed = std::fclose(file) == 0;
    const int closeError = errno;
    const std::string download = g_pagestore.downloadPath();
    // A file that refused the page's bytes is reported with the system's reason, not the library's.
    if (writeError != 0) {
        showError(failureText(ss_download_failed, download, std::strerror(writeError)));
        return status;
    }
    // A page that is not there costs no box: a batch may meet many of them.
    if (status == 0 || status == 404 || status == 420)
        return status;
    if (status != 200) {
        frame.displayhttpcode(status);
        return status;
    }
    if (!closed) {
        showError(failureText(ss_download_failed, download, std::strerror(closeError)));
        return status;
    }
    g_pagestore.downloadWhole();

    const std::string extension = page_files::pageExtension(reply->contentType, download);
    b_mergefile = extension == kPdfExtension && frame.m_chkMergePDF->GetValue();
    if (b_mergefile)
        g_pagestore.collectDownload(g_filelocation, s_gfilename, questions);
    else
        g_pagestore.saveDownload(g_filelocation, s_gfilename, extension, questions);
    return status;
}

void PlenorFrame::Getoneimage(int&, std::string& url) { fetchAndSavePage(*this, url); }

void PlenorFrame::mergepdf()
{
    // Nothing collected: nothing is written and nothing shown.
    if (s_pdffile.empty())
        return;
    // The full path is asked about; a file replaced on Yes goes only once the merged one is written, and
    // only that very file: one that takes the name meanwhile is asked about again.
    pdf_merge::MergePlacing placing;
    placing.recordFolder = s_tmppath;
    auto askTaken = [this](std::string& target, std::optional<whole_file::FileId>& approved) {
        approved.reset();
        while (const std::optional<whole_file::FileId> taken = whole_file::idOf(target)) {
            if (askYesNo(fromLocaleText(target) + ss_file_exists, ss_info)) {
                approved = taken;
                break;
            }
            target = g_filelocation + "/" + askNewFilename(*this) + "." + kPdfExtension;
        }
        return true;
    };
    std::string target = s_mergepdffilename;
    askTaken(target, placing.approved);
    g_pagestore.setMergedName(target);
    placing.askAgain = [&](std::string& again, std::optional<whole_file::FileId>& approved) {
        askTaken(again, approved);
        g_pagestore.setMergedName(again);
        return true;
    };

    const std::vector<std::string> inputs = g_pagestore.collectedPaths();
    const pdf_merge::MergeOutcome merged =
        pdf_merge::mergePdfFiles(inputs, s_mergepdffilename, pdf_merge::limitsFor(inputs), placing);
    if (merged.ok) {
        g_pagestore.markCollectedMerged();
        return;
    }
    showError(ss_merge_failed + mergeFailureSubject(inputs, merged.path) + "\n" + fromLocaleText(merged.reason) + "\n" +
              ss_pages_saved_singly);
    FrameQuestions questions(*this);
    g_pagestore.saveCollectedSingly(questions);
}

// Only pages that are in the merged document on disk or saved on their own go; the others stay collected
// for the next merge or the close.
void PlenorFrame::freePDFmem() { g_pagestore.releaseDone(); }

void saveCollectedPages(PlenorFrame& frame)
{
    FrameQuestions questions(frame);
    g_pagestore.saveCollectedSingly(questions);
    g_pagestore.releaseDone();
}

// ---- the private folder over the program's life ----

void openPageStore() { g_pagestore.open(); }

void recoverLeftPages(PlenorFrame& frame)
{
    FrameQuestions questions(frame, true);
    const Leftovers leftovers = recoverLeftFolders(page_files::privateFolderBases(), questions);
    questions.report(leftovers.keptFolders, leftovers.leftAlone);
}

void savePagesAtClose(PlenorFrame& frame)
{
    FrameQuestions questions(frame, true);
    const std::string folder = s_tmppath;
    const bool saved = g_pagestore.close(questions);
    questions.report(saved ? std::vector<std::string>() : std::vector<std::string> {folder}, {});
}

void leavePageStore() { g_pagestore.leave(); }
