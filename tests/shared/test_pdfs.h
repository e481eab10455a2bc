// Page files for the merge's tests, good and bad: a plain page whose objects a test can change, deep
// nesting, and objects hidden in an object stream, where a look at the file's own syntax cannot see them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "scanner_sim/Documents.h"

namespace test_pdfs {

// The objects of a one-page document with "Page N" on it: 1 the catalog, 2 the page tree's root, 3 the
// page, 4 its font, 5 its contents. Change one and make the file with scanner_sim::pdfOfObjects.
inline std::vector<std::string> pageObjects(int number)
{
    const std::string content = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(number) + ") Tj ET";
    return {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R "
        ">>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
}

// A dictionary with `depth` dictionaries inside one another: << /A << /A ... >> >>.
inline std::string nestedDictionary(int depth)
{
    std::string text;
    text.reserve(static_cast<std::size_t>(depth) * 8);
    for (int i = 0; i < depth; ++i)
        text += "<< /A ";
    text += "0";
    for (int i = 0; i < depth; ++i)
        text += " >>";
    return text;
}

// The contents of an object stream that holds object 7 alone.
inline std::string objectStreamOf(const std::string& object) { return "7 0 " + object; }

// A one-page document ("Page N") whose page refers, under /PieceInfo, to object 7, which lies in an
// object stream (object 6) of the given data and filter entries (e.g. " /Filter /FlateDecode"); a
// cross-reference stream (object 8) lists them all.
inline std::string pageWithObjectStream(int number, const std::string& data, const std::string& filterEntries = "")
{
    std::vector<std::string> objects = pageObjects(number);
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> "
                 "/Contents 5 0 R /PieceInfo 7 0 R >>";
    std::string pdf = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    offsets.push_back(pdf.size());
    pdf += "6 0 obj\n<< /Type /ObjStm /N 1 /First 4" + filterEntries + " /Length " + std::to_string(data.size()) +
        " >>\nstream\n" + data + "\nendstream\nendobj\n";
    const std::size_t xref = pdf.size();

    // Entries of 1 + 4 + 2 bytes: type, offset or object stream, generation or index.
    std::string entries;
    auto entry = [&entries](int type, std::size_t field, int last) {
        entries.push_back(static_cast<char>(type));
        for (int shift = 24; shift >= 0; shift -= 8)
            entries.push_back(static_cast<char>((field >> shift) & 0xFF));
        entries.push_back(static_cast<char>((last >> 8) & 0xFF));
        entries.push_back(static_cast<char>(last & 0xFF));
    };
    entry(0, 0, 0xFFFF);
    for (std::size_t offset : offsets)
        entry(1, offset, 0);
    entry(2, 6, 0);
    entry(1, xref, 0);
    pdf += "8 0 obj\n<< /Type /XRef /Size 9 /W [1 4 2] /Root 1 0 R /Length " + std::to_string(entries.size()) +
        " >>\nstream\n" + entries + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// The same with an uncompressed object stream holding `object`.
inline std::string pageWithStreamedObject(int number, const std::string& object)
{
    return pageWithObjectStream(number, objectStreamOf(object));
}

}  // namespace test_pdfs
