// The one HTTP exchange with the scanner: every request kind, its options, its callbacks and time limits.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include <curl/curl.h>

// Time limits of every exchange. No exchange may block the window for long: a connection must be made
// within the connect limit; once it stands (made or reused), a transfer that moves fewer bytes (sent or
// received, headers included) than kMinimumBytesPerSecond for each second of the inactivity limit, over
// the last inactivity limit, is abandoned as a time-out. So a scanner that falls silent and one that
// drips a byte now and then both cost about the inactivity limit. A page download has no total limit:
// it goes on as long as bytes keep coming.
constexpr long kConnectTimeoutSeconds = 5;
constexpr long kInactivityTimeoutSeconds = 30;
constexpr long kMinimumBytesPerSecond = 1;
// Redirects a text or memory request follows, each only to the scheme, host and port it was sent to.
constexpr int kMaxRedirects = 10;

// The limits in force; tests shorten them, the program never changes them.
struct ExchangeLimits
{
    long connectSeconds = kConnectTimeoutSeconds;
    long inactivitySeconds = kInactivityTimeoutSeconds;
};
ExchangeLimits& exchangeLimits();

// Request kinds and their sinks.
enum class RequestKind
{
    GetString,  // GET, reply appended to a string, redirects followed on the same scheme, host and port
    GetMemory,  // GET, reply appended to a growing memory block, redirects followed as for GetString
    GetFile,    // GET, reply written to an open file, redirects not followed
    Post,       // POST, body from a pointer and length with the length announced
    Put,        // PUT by upload, body from a pointer and length, length not announced (chunked)
    Delete,     // custom request "DELETE"
};

// A growing memory block: the bytes are always followed by one zero byte.
struct MemoryBlock
{
    char* memory = nullptr;
    size_t size = 0;
    MemoryBlock() = default;
    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;
    MemoryBlock(MemoryBlock&& other) noexcept;
    MemoryBlock& operator=(MemoryBlock&& other) noexcept;
    ~MemoryBlock();
    void clear();
};

// A body being sent: the next byte and the number of bytes left.
struct BodyCursor
{
    const char* next = nullptr;
    size_t left = 0;
};

struct HttpRequest
{
    RequestKind kind = RequestKind::GetString;
    std::string url;
    std::string body;              // Post and Put
    std::string* reply = nullptr;  // GetString, Post, Put: the reply string. Null: a GET or PUT drops the
                                   // body; a POST, like every DELETE, sets no sink, so the library
                                   // writes the body to standard output
    MemoryBlock* block = nullptr;  // GetMemory (emptied first)
    FILE* file = nullptr;          // GetFile
    bool globalInit = true;        // the library's global initialisation first (not for pages, previews
                                   // and the scanner picture)
    bool keepConnection = false;   // goes over the handle, so the connection, of the running
                                   // ExchangeBatch; without one, over a connection of its own like the rest
};

struct HttpResult
{
    CURLcode transport = CURLE_OK;  // CURLE_OK when a reply arrived
    long status = 0;                // HTTP status of the reply
    std::string contentType;        // the reply's content type, empty when none
    bool handleMade = true;         // false: no handle could be made, so nothing was sent
    int fileError = 0;              // GetFile: the system's error (errno) of a write the file refused
    bool ok() const { return transport == CURLE_OK; }
    std::string errorText() const;  // the library's standard text for the transport code
};

// Makes one exchange, with a handle of its own released on every path, or the running batch's handle.
// A redirect elsewhere is not followed: the redirect itself is the reply; more than kMaxRedirects in a row
// fail as CURLE_TOO_MANY_REDIRECTS.
HttpResult httpExchange(const HttpRequest& request);

class ExchangeHandle;

// One batch of requests to the scanner (the pages of Get All, the deletes of Delete All): while it lives,
// the requests that keep their connection share one handle, reset for each, and with it one connection,
// which closes when the batch ends. A batch begun inside another has a handle of its own.
class ExchangeBatch
{
public:
    ExchangeBatch();
    ~ExchangeBatch();
    ExchangeBatch(const ExchangeBatch&) = delete;
    ExchangeBatch& operator=(const ExchangeBatch&) = delete;

private:
    friend class ExchangeHandle;
    CURL* handle_ = nullptr;  // made by the first request
    bool busy_ = false;       // a request is using the handle
    ExchangeBatch* outer_ = nullptr;
};

// The scanner URL: "http://" + address + path, the session id appended unescaped where the path ends in
// "?SessionId=".
std::string scannerUrl(const std::string& address, const std::string& path, const std::string& sessionId = "");
// The image path with the 14-character marker "##imagecount##" replaced by the number.
std::string imagePath(const std::string& pathWithMarker, int number);

// The callbacks, named as the exchange uses them.
size_t Write_Callback(char* data, size_t size, size_t count, void* target);
size_t WriteMemory_Callback(const void* data, size_t size, size_t count, void* target);
size_t WriteFile_Callback(const void* data, size_t size, size_t count, void* file);
size_t Read_Callback(void* buffer, size_t size, size_t count, void* cursor);
