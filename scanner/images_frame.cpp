// The pages on the scanner: previewing one, fetching the whole batch into the output folder, deleting one
// or all of them.
#include <algorithm>
#include <initializer_list>
#include <string>

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/msgdlg.h>

#include "app/PlenorMain.h"
#include "app/globals.h"
#include "app/messagebox.h"
#include "forms/ImgFrame.h"
#include "forms/kept_window.h"
#include "output/page_files.h"
#include "output/page_saving.h"
#include "output/sequence_run.h"
#include "scanner/page_batch.h"
#include "scanner/scanner_calls.h"

namespace {

// Below this resolution a preview is shown at its pixel size.
constexpr int kFullSizeResolution = 100;

// How a preview reply is read: the subtype of its content type picks the image type, as the scanner's
// pages come; a reply without a content type is left to the toolkit's own detection.
wxBitmapType previewType(const std::string& contentType)
{
    if (contentType.empty())
        return wxBITMAP_TYPE_ANY;
    const std::string subtype = page_files::subtypeOf(contentType);
    if (subtype == "jpeg")
        return wxBITMAP_TYPE_JPEG;
    if (subtype == "tiff")
        return wxBITMAP_TYPE_TIFF;
    return wxBITMAP_TYPE_XPM;
}

// The preview's size: a third of the pixels at 300 dpi, half at 200, the full size from 100 to 199 dpi
// and below 100 dpi or without a resolution.
wxSize displaySize(const wxImage& image)
{
    const int resolution = image.GetOptionInt(wxIMAGE_OPTION_RESOLUTIONX);
    if (resolution < kFullSizeResolution)
        return image.GetSize();
    const int factor = resolution / kFullSizeResolution;
    return wxSize(std::max(1, image.GetWidth() / factor), std::max(1, image.GetHeight() / factor));
}

// A text slot with %1, %2, ... filled in.
wxString filledIn(wxString text, std::initializer_list<wxString> values)
{
    int n = 0;
    for (const wxString& value : values)
        text.Replace(wxString::Format("%%%d", ++n), value);
    return text;
}

// What a batch owes the operator beyond its own boxes: counts its pages did not bear out, told with the
// counts as the scanner sent them; or stored pages it did not find. Empty when there is nothing to tell.
wxString batchShortfall(const PlenorFrame& frame, const PageBatch& batch)
{
    if (batch.end() == PageBatch::End::NotBorneOut)
        return filledIn(ss_count_not_borne_out,
                        {frame.m_txtImagesScanned->GetValue(), frame.m_txtImagesStored->GetValue(),
                         wxString::Format("%lld", batch.found()), wxString::Format("%d", batch.lastAsked())});
    if (batch.unmet() > 0)
        return filledIn(ss_pages_not_found, {wxString::Format("%lld", batch.unmet())});
    return wxString();
}

// Sends DELETE for one page; the reply's status, 0 for none.
long deletePage(const std::string& url)
{
    const auto reply = requestPageDelete(url, FailureReport::Box);
    return reply ? reply->status : 0;
}

}  // namespace

void PlenorFrame::On_Get1Image_Click(wxCommandEvent&)
{
    if (!GetScanStatus())
        return;
    if (m_spGetImageNo->GetValue() > g_imagescanned)
        return;
    // A preview saves nothing, yet it needs a pattern.
    if (!CheckFilenameFormat())
        return;
    int number = static_cast<int>(m_spGetImageNo->GetValue());
    std::string url = pageUrl(sessionIdOf(*this), number);
    Getoneimageview(number, url);
}

void PlenorFrame::Getoneimageview(int&, std::string& url)
{
    const auto reply = requestPreview(url, FailureReport::Box);
    if (!reply)
        return;
    if (reply->status != 200) {
        displayhttpcode(reply->status);
        return;
    }
    if (!reply->contentType.empty() && page_files::subtypeOf(reply->contentType) == "pdf") {
        showMessage(ss_pdf_file, ss_error, wxOK | wxICON_ERROR);
        return;
    }

    wxImage image;
    {
        // A page that does not decode is reported below, not by the toolkit's own log box.
        wxLogNull quiet;
        wxMemoryInputStream bytes(reply->block.memory, reply->block.size);
        image.LoadFile(bytes, previewType(reply->contentType));
    }
    if (!image.IsOk()) {
        showMessage(ss_failed_load_image, ss_error, wxOK | wxICON_ERROR);
        return;
    }

    const wxSize size = displaySize(image);
    ImgFrame* viewer = keptWindow(frame, g_windowid);
    if (viewer) {
        viewer->SetSize(size);
    } else {
        viewer = new ImgFrame(nullptr, wxID_ANY, "ImageViewer", wxDefaultPosition, wxSize(900, 1200),
                              wxCAPTION | wxCLOSE_BOX | wxSTAY_ON_TOP | wxTAB_TRAVERSAL);
        frame = viewer;
        viewer->SetSize(size);
        viewer->Move(450, 300);
        viewer->Show(true);
        g_windowid = viewer->GetId();
    }
    viewer->m_sbmpImage->SetBitmap(wxBitmap(image.Scale(size.GetWidth(), size.GetHeight(), wxIMAGE_QUALITY_NORMAL)));
}

void PlenorFrame::On_GetAllImage_Click(wxCommandEvent&)
{
    const ExchangeBatch connection;  // the pages over one connection, closed when this ends
    if (!GetScanStatus() || !checklocation() || !CheckFilenameFormat())
        return;
    if (b_allimagedelete) {
        showMessage(ss_image_deleted, ss_information, wxOK | wxICON_INFORMATION);
        return;
    }

    if (g_state == s_donescanning) {
        // The counts are read again before every page: a box shown meanwhile lets the poll refresh them.
        PageBatch batch(PageBatch::Work::Fetch);
        SequenceRun sequence(*this);
        for (g_lastimagecount = 1; batch.pageLeft(g_imagescanned, g_imagesstored); g_lastimagecount = batch.page()) {
            const int number = g_lastimagecount;
            std::string url = pageUrl(sessionIdOf(*this), number);
            // A sequence number that is too short ends the run here: no merge, no final message.
            if (!sequence.check())
                return;
            sequence.start();
            buildfilename(g_sessimagecount);
            const long status = fetchAndSavePage(*this, url);
            batch.record(pageOutcome(status));
            sequence.next();
        }
        // The type the scanner reported last decides, not the Profile page's choice. Pages collected for a
        // merge that does not come are saved one by one.
        if (m_chkMergePDF->GetValue() && g_scanneroutputformat == "PDF") {
            mergepdf();
            freePDFmem();
        } else {
            saveCollectedPages(*this);
        }
        const wxString shortfall = batchShortfall(*this, batch);
        if (shortfall.empty())
            showMessage(ss_finished_getting_image, ss_information, wxOK | wxICON_INFORMATION);
        else if (batch.end() == PageBatch::End::NotBorneOut)
            showMessage(shortfall, ss_exclamation, wxOK | wxICON_EXCLAMATION);
        else
            showMessage(ss_finished_getting_image + "\n" + shortfall, ss_information, wxOK | wxICON_EXCLAMATION);
    } else if (g_imagescanned != 0) {
        showMessage(wxString::FromUTF8(g_state), ss_info, wxOK | wxICON_EXCLAMATION);
    } else {
        showMessage(ss_no_image_scanned, ss_exclamation, wxOK | wxICON_EXCLAMATION);
    }
    b_scanned = false;
}

void PlenorFrame::On_Delete1Image_Click(wxCommandEvent&)
{
    if (!GetScanStatus())
        return;
    // Neither the scanned count nor the state limits the number asked for.
    int number = static_cast<int>(m_spDeleteImageNo->GetValue());
    std::string url = pageUrl(sessionIdOf(*this), number);
    if (Deloneimage(number, url))
        showMessage(ss_image_deleted, "Information", wxOK | wxICON_INFORMATION);
    else
        showMessage(ss_unable_to_delete_image + wxString::Format("%d", number), "Error", wxOK | wxICON_ERROR);
}

void PlenorFrame::On_DeleteallImage_Click(wxCommandEvent&) { DeleteallImage(); }

bool PlenorFrame::Deloneimage(int&, std::string& url) { return deletePage(url) == 200; }

void PlenorFrame::DeleteallImage()
{
    const ExchangeBatch connection;  // the pages over one connection, closed when this ends
    if (!GetScanStatus())
        return;
    if (g_state != s_donescanning) {
        if (g_imagescanned == 0)
            showMessage(ss_no_image_scanned, ss_exclamation, wxOK | wxICON_EXCLAMATION);
        return;
    }
    // A refused or failed delete does not stop the batch; a page that is not there needs no delete.
    PageBatch batch(PageBatch::Work::Delete);
    PageList kept;
    for (g_lastimagecount = 1; batch.pageLeft(g_imagescanned, g_imagesstored); g_lastimagecount = batch.page()) {
        const int number = g_lastimagecount;
        const PageOutcome outcome = pageOutcome(deletePage(pageUrl(sessionIdOf(*this), number)));
        if (outcome == PageOutcome::Missed)
            kept.add(number);
        batch.record(outcome);
    }
    // Deleted is said only when no page the scanner told of is left: the pages still there are named,
    // and Get All goes on fetching them.
    wxString left;
    if (!kept.empty())
        left = ss_unable_to_delete_image + wxString::FromUTF8(kept.text());
    const wxString shortfall = batchShortfall(*this, batch);
    if (!shortfall.empty())
        left += (left.empty() ? "" : "\n") + shortfall;
    if (!left.empty()) {
        showMessage(left, "Error", wxOK | wxICON_ERROR);
        return;
    }
    showMessage(ss_image_deleted, "Information", wxOK | wxICON_INFORMATION);
    b_allimagedelete = true;
}
