// Saving fetched pages in the output folder, collecting PDF pages for the merge, the merge itself, and
// the private temporary folder the pages pass through. The file work lives in output/page_files and
// output/pdf_merge; this file asks the questions and shows the reports.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/msgdlg.h>

#include "app/PlenorMain.h"
#include "app/globals.h"
#include "app/locale_text.h"
#include "app/messagebox.h"
#include "forms/DiagFileName.h"
#include "output/page_files.h"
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

void reportFileFailure(const wxString& slot, const page_files::FileOutcome& outcome)
{
    showError(failureText(slot, outcome.path, outcome.reason));
}

// The "New Filename" dialog; it always ends with OK, so it always yields a name (maybe an empty one).
std::string askNewFilename(PlenorFrame& frame)
{
    DiagFileName dialog(&frame, wxID_ANY, "New Filename", wxDefaultPosition, wxSize(435, 149), wxDEFAULT_DIALOG_STYLE);
    dialog.ShowModal();
    return localeText(dialog.m_txtNewFilename->GetValue());
}

// Saves a page file in `folder` as name.extension. A name that is taken is asked about with the file
// name alone: Yes replaces that file, No asks for another name, which is asked about again while it is
// taken too. A copy that fails is reported with its path and reason. True once the page is saved.
bool saveInOutputFolder(PlenorFrame& frame, const std::string& source, const std::string& folder, std::string name,
                        const std::string& extension)
{
    std::string target = folder + "/" + name + "." + extension;
    while (page_files::pathExists(target)) {
        if (askYesNo(fromLocaleText(name + "." + extension) + ss_file_exists, ss_info)) {
            // Only a file is removed; a folder of that name stays, and the copy then says why it failed.
            ::unlink(target.c_str());
            break;
        }
        name = askNewFilename(frame);
        target = folder + "/" + name + "." + extension;
    }
    const page_files::FileOutcome copied = page_files::placeFile(source, target);
    if (!copied.ok)
        reportFileFailure(ss_page_save_failed, copied);
    return copied.ok;
}

// The private folder, made now if start-up could not make it; false (reported) when it cannot be made.
bool havePrivateFolder()
{
    if (!s_tmppath.empty())
        return true;
    const page_files::FileOutcome made = page_files::makePrivateFolder(s_tmppath);
    if (!made.ok) {
        s_tmppath.clear();
        reportFileFailure(ss_download_failed, made);
    }
    page_files::tidyFolderWhenStopped(s_tmppath);
    return made.ok;
}

// Moves the downloaded page into the collection under a file of its own. The first page of an empty
// collection names the merged document.
void collectForMerge(const std::string& download, const std::string& extension)
{
    std::size_t index = s_pdffile.size();
    while (page_files::pathExists(page_files::collectedPagePath(s_tmppath, index)))
        ++index;
    const std::string path = page_files::collectedPagePath(s_tmppath, index);
    const page_files::FileOutcome moved = page_files::moveFile(download, path);
    if (!moved.ok) {
        reportFileFailure(ss_page_save_failed, moved);
        return;
    }
    if (s_pdffile.empty())
        s_mergepdffilename = g_filelocation + "/" + s_gfilename + "." + extension;
    s_pdffile.push_back(CollectedPage {path, g_filelocation, s_gfilename, false});
    i_pdfindex = static_cast<int>(s_pdffile.size());
}

// Saves every collected page not yet merged or saved in the output folder of its batch under its own
// name, as if Merge PDF had not been ticked.
void saveCollectedSingly(PlenorFrame& frame)
{
    for (CollectedPage& page : s_pdffile)
        if (!page.done)
            page.done = saveInOutputFolder(frame, page.path, page.folder, page.name, kPdfExtension);
}

}  // namespace

void PlenorFrame::Getoneimage(int&, std::string& url)
{
    if (!havePrivateFolder())
        return;
    const std::string download = s_tmppath + page_files::kDownloadFileName;
    page_files::FileOutcome opened;
    FILE* file = page_files::openDownloadFile(download, opened);
    if (!file) {
        reportFileFailure(ss_download_failed, opened);
        return;
    }
    const auto reply = requestPage(url, file, FailureReport::Box);
    g_lastpagestatus = reply ? reply->status : 0;
    // The last bytes reach the file only now; a page cut short there is not saved as whole.
    const bool closed = std::fclose(file) == 0;
    const int closeError = errno;
    if (!reply || reply->status == 404)
        return;
    if (reply->status != 200) {
        displayhttpcode(reply->status);
        return;
    }
    if (!closed) {
        showError(failureText(ss_download_failed, download, std::strerror(closeError)));
        return;
    }

    const std::string extension = page_files::pageExtension(reply->contentType, download);
    if (extension == kPdfExtension && m_chkMergePDF->GetValue()) {
        b_mergefile = true;
        collectForMerge(download, extension);
        return;
    }
    b_mergefile = false;
    saveInOutputFolder(*this, download, g_filelocation, s_gfilename, extension);
    std::remove(download.c_str());
}

void PlenorFrame::mergepdf()
{
    // Nothing collected: nothing is written and nothing shown.
    if (s_pdffile.empty())
        return;
    // The full path is asked about; a file replaced on Yes goes only once the merged one is written.
    while (page_files::pathExists(s_mergepdffilename)) {
        if (askYesNo(fromLocaleText(s_mergepdffilename) + ss_file_exists, ss_info))
            break;
        s_mergepdffilename = g_filelocation + "/" + askNewFilename(*this) + ".pdf";
    }

    std::vector<std::string> pages;
    for (const CollectedPage& page : s_pdffile)
        pages.push_back(page.path);
    const pdf_merge::MergeOutcome merged = pdf_merge::mergePdfFiles(pages, s_mergepdffilename);
    if (merged.ok) {
        for (CollectedPage& page : s_pdffile)
            page.done = true;
        return;
    }
    showError(failureText(ss_merge_failed, merged.path, merged.reason) + "\n" + ss_pages_saved_singly);
    saveCollectedSingly(*this);
}

void PlenorFrame::freePDFmem()
{
    // Only pages that are in the merged document on disk or saved on their own go; the others stay
    // collected for the next merge or the close.
    std::vector<CollectedPage> kept;
    for (CollectedPage& page : s_pdffile) {
        if (page.done)
            std::remove(page.path.c_str());
        else
            kept.push_back(std::move(page));
    }
    s_pdffile = std::move(kept);
    i_pdfindex = static_cast<int>(s_pdffile.size());
}

// ---- the private folder over the program's life ----

void makePrivateTempFolder()
{
    if (!page_files::makePrivateFolder(s_tmppath).ok)
        s_tmppath.clear();
    page_files::tidyFolderWhenStopped(s_tmppath);
}

void savePagesAndRemoveTempFolder(PlenorFrame& frame)
{
    saveCollectedSingly(frame);
    frame.freePDFmem();
    if (s_tmppath.empty())
        return;
    if (!s_pdffile.empty()) {
        showError(ss_pages_kept + fromLocaleText(s_tmppath));
        return;
    }
    page_files::removePrivateFolder(s_tmppath);
    s_tmppath.clear();
    page_files::tidyFolderWhenStopped("");
}

void removeTempFolderUnlessPagesLeft()
{
    if (s_tmppath.empty() || !s_pdffile.empty())
        return;
    page_files::removePrivateFolder(s_tmppath);
    s_tmppath.clear();
    page_files::tidyFolderWhenStopped("");
}
