#include "scanner/http_exchange.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "app/globals.h"

ExchangeLimits& exchangeLimits()
{
    static ExchangeLimits limits;
    return limits;
}

// ---- memory block ----

MemoryBlock::~MemoryBlock() { clear(); }

MemoryBlock::MemoryBlock(MemoryBlock&& other) noexcept : memory(other.memory), size(other.size)
{
    other.memory = nullptr;
    other.size = 0;
}

MemoryBlock& MemoryBlock::operator=(MemoryBlock&& other) noexcept
{
    if (this != &other) {
        clear();
        memory = other.memory;
        size = other.size;
        other.memory = nullptr;
        other.size = 0;
    }
    return *this;
}

void MemoryBlock::clear()
{
    free(memory);
    memory = nullptr;
    size = 0;
}

// ---- URLs ----

std::string scannerUrl(const std::string& address, const std::string& path, const std::string& sessionId)
{
    std::string url = s_httpprefix + address + path;
    static const std::string idKey = "?SessionId=";
    if (path.size() >= idKey.size() && path.compare(path.size() - idKey.size(), idKey.size(), idKey) == 0)
        url += sessionId;
    return url;
}

std::string imagePath(const std::string& pathWithMarker, int number)
{
    static const std::string marker = "##imagecount##";
    std::string path = pathWithMarker;
    const size_t at = path.find(marker);
    if (at != std::string::npos)
        path.replace(at, marker.size(), std::to_string(number));
    return path;
}

// ---- callbacks ----

size_t Write_Callback(char* data, size_t size, size_t count, void* target)
{
    const size_t bytes = size * count;
    static_cast<std::string*>(target)->append(data, bytes);
    return bytes;
}

size_t WriteMemory_Callback(const void* data, size_t size, size_t count, void* target)
{
    const size_t bytes = size * count;
    auto* block = static_cast<MemoryBlock*>(target);
    char* grown = static_cast<char*>(realloc(block->memory, block->size + bytes + 1));
    if (!grown) {
        std::cout << "not enough memory (realloc returned NULL)" << std::endl;
        return 0;
    }
    block->memory = grown;
    memcpy(block->memory + block->size, data, bytes);
    block->size += bytes;
    block->memory[block->size] = 0;
    return bytes;
}

size_t WriteFile_Callback(const void* data, size_t size, size_t count, void* file)
{
    return fwrite(data, size, count, static_cast<FILE*>(file));
}

size_t Read_Callback(void* buffer, size_t size, size_t count, void* cursor)
{
    auto* body = static_cast<BodyCursor*>(cursor);
    const size_t room = size * count;
    const size_t bytes = body->left < room ? body->left : room;
    if (bytes == 0)
        return 0;
    memcpy(buffer, body->next, bytes);
    body->next += bytes;
    body->left -= bytes;
    return bytes;
}

// ---- the exchange ----

namespace {

// Abandons a connected transfer once no byte has moved either way for the inactivity limit. The
// library's own low-speed check averages over a few seconds, so a request body sent just before a
// silent scanner would stretch the wait well beyond the limit.
struct InactivityWatch
{
    CURL* curl = nullptr;
    std::chrono::steady_clock::duration limit {};
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
    bool expired = false;
};

int Progress_Callback(void* watchData, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up)
{
    auto* watch = static_cast<InactivityWatch*>(watchData);
    const auto now = std::chrono::steady_clock::now();
    curl_off_t connectTime = 0;
    curl_easy_getinfo(watch->curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    // Until the connection stands, the connect limit is the one in force.
    if (connectTime == 0 || down != watch->lastDown || up != watch->lastUp) {
        watch->lastDown = down;
        watch->lastUp = up;
        watch->lastActivity = now;
        return 0;
    }
    if (now - watch->lastActivity >= watch->limit) {
        watch->expired = true;
        return 1;
    }
    return 0;
}

// The file of a GetFile request and the system's error of the first write it refused.
struct FileSink
{
    FILE* file = nullptr;
    int error = 0;
};

size_t WriteFileSink_Callback(const void* data, size_t size, size_t count, void* sinkData)
{
    auto* sink = static_cast<FileSink*>(sinkData);
    const size_t written = WriteFile_Callback(data, size, count, sink->file);
    if (written < count && sink->error == 0)
        sink->error = errno ? errno : EIO;
    return written;
}

// Reply headers count as activity too: a scanner may take its time between headers and body.
size_t Header_Callback(char*, size_t size, size_t count, void* watchData)
{
    static_cast<InactivityWatch*>(watchData)->lastActivity = std::chrono::steady_clock::now();
    return size * count;
}

// The connections that requests with keepConnection leave open for one another, so a batch of pages goes
// over one connection: opening one for every page made a batch of 1 MB pages about a third slower.
CURLSH* keptConnections()
{
    static CURLSH* share = [] {
        CURLSH* made = curl_share_init();
        if (made)
            curl_share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        return made;
    }();
    return share;
}

}  // namespace

std::string HttpResult::errorText() const { return curl_easy_strerror(transport); }

HttpResult httpExchange(const HttpRequest& request)
{
    HttpResult result;
    if (request.globalInit)
        curl_global_init(CURL_GLOBAL_ALL);

    std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), curl_easy_cleanup);
    if (!handle) {
        result.handleMade = false;
        result.transport = CURLE_BAD_FUNCTION_ARGUMENT;
        return result;
    }
    CURL* curl = handle.get();

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // Bounded waits: the connection within the connect limit, then some byte in every inactivity
    // window; no total limit, so a long page download goes on as long as bytes keep arriving.
    const ExchangeLimits& limits = exchangeLimits();
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    InactivityWatch watch;
    watch.curl = curl;
    watch.limit = std::chrono::seconds(limits.inactivitySeconds);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress_Callback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Header_Callback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &watch);
    if (request.keepConnection && keptConnections())
        curl_easy_setopt(curl, CURLOPT_SHARE, keptConnections());

    // A GET or PUT without a reply string of its own has its reply dropped; a POST without one (start
    // scan) and a DELETE set no sink, so the library writes their reply to standard output.
    std::string discarded;
    std::string* replySink = request.reply ? request.reply : &discarded;
    BodyCursor cursor {request.body.data(), request.body.size()};
    MemoryBlock spareBlock;
    FileSink fileSink;
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> noExpect(nullptr, curl_slist_free_all);

    switch (request.kind) {
    case RequestKind::GetString:
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Write_Callback);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, replySink);
        break;
    case RequestKind::GetMemory: {
        MemoryBlock* block = request.block ? request.block : &spareBlock;
        block->clear();
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteMemory_Callback);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, block);
        break;
    }
    case RequestKind::GetFile:
        if (!request.file) {
            result.transport = CURLE_BAD_FUNCTION_ARGUMENT;
            return result;
        }
        fileSink.file = request.file;
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteFileSink_Callback);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fileSink);
        break;
    case RequestKind::Post:
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, Read_Callback);
        curl_easy_setopt(curl, CURLOPT_READDATA, &cursor);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
        if (request.reply) {
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Write_Callback);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, request.reply);
        }
        break;
    case RequestKind::Put:
        // An upload without a size: the body goes out in chunks, at once: no "Expect: 100-continue",
        // which small embedded servers often leave unanswered.
        noExpect.reset(curl_slist_append(nullptr, "Expect:"));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, noExpect.get());
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Write_Callback);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, replySink);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, Read_Callback);
        curl_easy_setopt(curl, CURLOPT_READDATA, &cursor);
        break;
    case RequestKind::Delete:
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    }

    result.transport = curl_easy_perform(curl);
    if (result.transport == CURLE_ABORTED_BY_CALLBACK && watch.expired)
        result.transport = CURLE_OPERATION_TIMEDOUT;
    result.fileError = fileSink.error;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    char* contentType = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        result.contentType = contentType;
    return result;
}
