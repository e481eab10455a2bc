// The session steps whose result a caller needs, as values (scanner/session_frame.cpp).
#pragma once

#include <string>

#include "scanner/scanner_calls.h"

class PlenorFrame;

// Reads the scanner status and shows it, as GetScannerStatus does; the scanner state it read, empty when
// none could be read. A failure is reported in the form and at the place `report` gives.
std::string readScannerState(PlenorFrame& frame, ReportAt report);
