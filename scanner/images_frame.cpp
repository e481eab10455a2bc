// The pages on the scanner: previewing one, fetching the whole batch into the output folder, deleting one
// or all of them.
#include <algorithm>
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
        for (g_lastimagecount = 1; batch.pageLeft(g_imagescanned, g_imagesstored); g_lastimagecount = batch.page()) {
            std::string url = pageUrl(sessionIdOf(*this), g_lastimagecount);
            // A sequence number that is too short ends the run here: no merge, no final message.
            if (!checkseqno())
                return;
            startPageNumber();
            buildfilename(g_sessimagecount);
            g_lastpagestatus = 0;
            Getoneimage(g_sessimagecount, url);
            batch.record(pageOutcome(g_lastpagestatus));
            nextPageNumber(*this);
        }
        // The type the scanner reported last decides, not the Profile page's choice.
        if (m_chkMergePDF->GetValue() && g_scanneroutputformat == "PDF") {
            mergepdf();
            freePDFmem();
        }
        showMessage(ss_finished_getting_image, ss_information, wxOK | wxICON_INFORMATION);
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

bool PlenorFrame::Deloneimage(int&, std::string& url)
{
    const auto reply = requestPageDelete(url, FailureReport::Box);
    g_lastpagestatus = reply ? reply->status : 0;
    return reply && reply->status == 200;
}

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
        int number = g_lastimagecount;
        std::string url = pageUrl(sessionIdOf(*this), number);
        Deloneimage(number, url);
        const PageOutcome outcome = pageOutcome(g_lastpagestatus);
        if (outcome == PageOutcome::Missed)
            kept.add(number);
        batch.record(outcome);
    }
    // Pages still on the scanner are named, and Get All goes on fetching them.
    if (!kept.empty()) {
        showMessage(ss_unable_to_delete_image + wxString::FromUTF8(kept.text()), "Error", wxOK | wxICON_ERROR);
        return;
    }
    showMessage(ss_image_deleted, "Information", wxOK | wxICON_INFORMATION);
    b_allimagedelete = true;
}
