// The JSON of the session and status exchanges: the session request body, and readers of the replies.
// Each reader checks the whole shape it needs (keys and their types) before giving anything back, so a
// bad reply never half-fills a window.
#pragma once

#include <optional>
#include <string>

// Body of the session request: {"OCPUserName": login}, compact. Bytes that are not UTF-8 are replaced.
std::string sessionRequestBody(const std::string& login);

// Reply to opening a session: {"SessionId": string}.
struct SessionOpened
{
    std::string sessionId;
};
std::optional<SessionOpened> readSessionOpened(const std::string& body);

// Reply to the scanner status request: {"Status": {"ScannerState": string, "Mdl": string}}.
struct ScannerStatus
{
    std::string scannerState;
    std::string model;
};
std::optional<ScannerStatus> readScannerStatus(const std::string& body);

// The session's state alone, as the five-minute refresh reads it: {"Status": {"State": string}}.
std::optional<std::string> readSessionState(const std::string& body);

// The whole session status, as the poll shows it, with every value already in its display form.
struct SessionStatus
{
    std::string imagesScanned;   // "NumImagesScanned" (integer) as its compact JSON text
    int imagesScannedCount = 0;  // and as a number
    std::string imagesStored;    // "NumImagesStored" (number) as its compact JSON text
    int imagesStoredCount = 0;   // and as whole pages up to INT_MAX; kUnknownCount when below 0
    std::string memory;          // "PercentAvailable" (number) as its compact JSON text followed by "%"
    std::string paperDetected;   // "No" when "PaperDetected" is the string "0", otherwise "Yes"
    std::string lastError;       // "LastError" (string)
    std::string state;           // "State" (string)
};
std::optional<SessionStatus> readSessionStatus(const std::string& body);
