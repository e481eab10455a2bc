/*
 * Builds the bytes the simulated scanner serves. Sample images compiled into the program are
 * copied into strings by bytes(). PDFs are put together as text: pdfPage() draws one page's
 * content stream and passes its objects to pdfOfObjects(), which numbers them, measures where each
 * one starts while writing, and then writes the cross-reference table and trailer from those
 * offsets.
 */
#include "Documents.h"

#include <cstddef>
#include <cstdio>
#include <vector>

// Defined in the source file that the build generates from samples/.
namespace scanner_sim::samples {
extern const unsigned char page_300_jpg[];
extern const std::size_t page_300_jpg_size;
extern const unsigned char page_200_jpg[];
extern const std::size_t page_200_jpg_size;
extern const unsigned char page_300_tif[];
extern const std::size_t page_300_tif_size;
extern const unsigned char page_200_tif[];
extern const std::size_t page_200_tif_size;
extern const unsigned char scanner_png[];
extern const std::size_t scanner_png_size;
}  // namespace scanner_sim::samples

namespace scanner_sim {

namespace {

// The length is passed explicitly, so zero bytes inside the image data are kept rather than ending
// the string.
std::string bytes(const unsigned char* data, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace

std::string pdfOfObjects(const std::vector<std::string>& objects, const std::string& trailerEntries)
{
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at the "N 0 obj" line.
        // It is pushed even for an empty object so that offsets[i] stays aligned with objects[i].
        offsets.push_back(pdf.size());
        if (!objects[i].empty())
            pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The count includes object 0, the head of the free list. Six objects give "0 7" here and
    // "/Size 7" in the trailer.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Every entry is exactly 20 bytes: a 10-digit offset, a space, a 5-digit generation, a
        // space, n or f, a space and a newline. An object at offset 1234 gives "0000001234 00000 n
        // \n".
        char entry[32];
        if (objects[i].empty())
            std::snprintf(entry, sizeof(entry), "0000000000 00001 f \n");
        else
            std::snprintf(entry, sizeof(entry), "%010zu 00000 n \n", offsets[i]);
        pdf += entry;
    }
    // /Root always names object 1, so objects[0] must be the catalog.
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R" + trailerEntries +
        " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string pdfPage(int number)
{
    // An A4 page: a dark heading bar with the page number, then grey bars standing for lines of text.
    std::string content = "q\n0.25 g\n56 742 483 44 re f\nBT\n/F1 26 Tf\n1 g\n72 755 Td\n(Page " +
        std::to_string(number) + ") Tj\nET\n0.66 g\n";
    // There are 22 bars in four paragraphs, spaced 20 units apart with 24 more between paragraphs.
    // Tracing 700 down through 6, 5, 7 and 4 lines puts the last bar at y 208, well inside the
    // 842-high MediaBox.
    int y = 700;
    for (int paragraph : {6, 5, 7, 4}) {
        for (int line = 1; line <= paragraph; ++line) {
            // The last line of each paragraph is drawn shorter (300 of the full 483) so it reads
            // as a paragraph end.
            const int width = line == paragraph ? 300 : 483;
            content += "56 " + std::to_string(y) + " " + std::to_string(width) + " 9 re f\n";
            y -= 20;
        }
        y -= 24;
    }
    content += "Q\n";

    // content is finished before this list is built, so object 5's /Length is the exact stream
    // byte count. Object 6 is reachable only through the trailer's /Info entry.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R "
        ">>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Producer (DS-Sim 900) /Title (Scanned page " + std::to_string(number) + ") >>",
    };

    return pdfOfObjects(objects, " /Info 6 0 R");
}

std::string jpegPage(int dpi)
{
    // Any dpi other than 200, including 0 or 600, gets the 300 dpi sample.
    return dpi == 200 ? bytes(samples::page_200_jpg, samples::page_200_jpg_size)
                      : bytes(samples::page_300_jpg, samples::page_300_jpg_size);
}

std::string tiffPage(int dpi)
{
    return dpi == 200 ? bytes(samples::page_200_tif, samples::page_200_tif_size)
                      : bytes(samples::page_300_tif, samples::page_300_tif_size);
}

std::string scannerPicture() { return bytes(samples::scanner_png, samples::scanner_png_size); }

}  // namespace scanner_sim
