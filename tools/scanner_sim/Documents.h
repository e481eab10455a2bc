// The files the simulated scanner hands out: pages in each output format and its own picture.
#pragma once

#include <string>
#include <vector>

namespace scanner_sim {

// A PDF file of the given objects, numbered from 1 with object 1 the catalog, and its exact
// cross-reference table; trailerEntries (e.g. " /Info 6 0 R") go into the trailer after /Root. An empty
// object leaves its number free, as an object deleted by an edit does.
std::string pdfOfObjects(const std::vector<std::string>& objects, const std::string& trailerEntries = "");

// A one-page PDF with "Page N" written on it, built with exact cross-reference offsets.
std::string pdfPage(int number);

// The sample scan as a colour JPEG or a black-and-white TIFF at 300 dpi, or at 200 dpi for dpi == 200.
std::string jpegPage(int dpi);
std::string tiffPage(int dpi);

// A small PNG drawing of the scanner.
std::string scannerPicture();

}  // namespace scanner_sim
