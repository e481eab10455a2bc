// The one HTTP exchange with the scanner: every request kind, its options, its callbacks and its limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// What a reply carries, which sets how large it may be and how long it may take.
enum class ReplyKind
{
    Document,  // the JSON documents and the short replies of the other requests (also those dropped)
    Picture,   // a preview of a page, the scanner picture
    Log,       // the scanner log
    Page,      // a page downloaded into its file
};

// The limits of one kind of reply: past `maxBytes` (headers apart) or `totalSeconds` from the start of
// the request to the end of its reply, the request is abandoned.
struct ReplyLimit
{
    std::uint64_t maxBytes = 0;
    long totalSeconds = 0;
};

constexpr std::uint64_t kMiB = 1024 * 1024;

// The limits of every exchange. A connection must be made within the connect limit. Once it stands (made
// or reused), a transfer that moves fewer bytes (sent or received, headers included) than its minimum
// rate for each second of the inactivity limit, over the last inactivity limit, is abandoned as a
// time-out: a scanner that falls silent and one that drips both cost about the inactivity limit. Every
// request also ends within the total limit of its reply kind, and its reply may not pass that kind's
// size ceiling, nor its headers kMaxHeaderBytes.
struct ExchangeLimits
{
    long connectSeconds = 5;
    long inactivitySeconds = 30;
    long minimumBytesPerSecond = 1;              // every request but a page download
    long pageMinimumBytesPerSecond = 64 * 1024;  // a page download: any working scanner is far faster
    std::uint64_t maxHeaderBytes = kMiB;
    ReplyLimit document {4 * kMiB, 60};
    ReplyLimit picture {256 * kMiB, 60};
    ReplyLimit log {1024 * kMiB, 600};
    ReplyLimit page {4096 * kMiB, 1800};

    const ReplyLimit& of(ReplyKind kind) const;
};
// The limits in force; tests shorten them, the program never changes them.
ExchangeLimits& exchangeLimits();

// Redirects a text or memory request follows, each only to the scheme, host and port it was sent to.
constexpr int kMaxRedirects = 10;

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
    ReplyKind replyKind = ReplyKind::Document;
    std::string url;
    std::string body;              // Post and Put
    std::string* reply = nullptr;  // GetString, Post, Put: the reply string; null: the reply is read and dropped
    MemoryBlock* block = nullptr;  // GetMemory (emptied first)
    FILE* file = nullptr;          // GetFile
    bool globalInit = true;        // the library's global initialisation first (not for pages, previews
                                   // and the scanner picture)
    bool keepConnection = false;   // goes over the handle, so the connection, of the running
                                   // ExchangeBatch; without one, over a connection of its own like the rest
};

// The exchange's own limits, which end a request the library would let go on.
enum class ExchangeLimit
{
    None,
    ReplySize,   // the reply passed the ceiling of its kind
    HeaderSize,  // the reply's headers passed maxHeaderBytes
    TotalTime,   // the request passed the total limit of its kind
    Inactivity,  // too few bytes over the inactivity limit (the library's own time-out text)
};

struct HttpResult
{
    int transport = 0;  // the library's result code: 0 when a reply arrived, whatever its status
    ExchangeLimit limit = ExchangeLimit::None;  // which of the exchange's own limits ended it, if one did
    std::uint64_t limitValue = 0;               // that limit: bytes or seconds
    long status = 0;                            // HTTP status of the reply
    std::string contentType;                    // the reply's content type, empty when none
    bool handleMade = true;                     // false: no handle could be made, so nothing was sent
    int fileError = 0;                          // GetFile: the system's error (errno) of a write the file refused
    bool ok() const { return transport == 0; }
    // Plain words for a limit of the exchange; otherwise the library's standard text for the code.
    std::string errorText() const;
};

// Makes one exchange, with a handle of its own released on every path, or the running batch's handle.
// A redirect elsewhere is not followed: the redirect itself is the reply; more than kMaxRedirects in a row
// fail as too many redirects. Nothing of a reply ever reaches standard output.
HttpResult httpExchange(const HttpRequest& request);

// "4 MiB", "64 KiB", "1000 bytes": a size as the messages give it.
std::string sizeInWords(std::uint64_t bytes);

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
    void* handle_ = nullptr;  // the library's handle, made by the first request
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
