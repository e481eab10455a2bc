#include "scanner/http_exchange.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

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

using Clock = std::chrono::steady_clock;

// How far apart the samples of the bytes moved are kept: fine enough for a limit of a second.
constexpr auto kSampleSpacing = std::chrono::milliseconds(100);

// Abandons a transfer whose connection stands and which has moved too few bytes over the last
// inactivity limit: none at all (a silent scanner) or a drip. Until the connection stands the connect
// limit is the one in force. The library's own low-speed check averages over a few seconds, so a request
// body sent just before a silent scanner would stretch the wait well beyond the limit.
struct TransferWatch
{
    struct Sample
    {
        Clock::time_point at;
        curl_off_t moved;
    };

    Clock::duration limit {};
    curl_off_t minimumBytes = 1;  // in any stretch of `limit`
    bool connected = false;
    curl_off_t headerBytes = 0;
    std::deque<Sample> samples;  // the oldest is the newest taken at least `limit` ago
    bool expired = false;

    void restart()
    {
        connected = false;
        headerBytes = 0;
        samples.clear();
        expired = false;
    }

    // False once the transfer is to be abandoned.
    bool keepGoing(curl_off_t bodyBytes)
    {
        if (!connected)
            return true;
        const Clock::time_point now = Clock::now();
        const curl_off_t moved = bodyBytes + headerBytes;
        if (samples.empty() || now - samples.back().at >= kSampleSpacing)
            samples.push_back(Sample {now, moved});
        while (samples.size() >= 2 && samples[1].at <= now - limit)
            samples.pop_front();
        const Sample& oldest = samples.front();
        if (now - oldest.at >= limit && moved - oldest.moved < minimumBytes)
            expired = true;
        return !expired;
    }
};

// Called once the connection for a request stands, made or reused, before the request goes out.
int Prereq_Callback(void* watchData, char*, char*, int, int)
{
    auto* watch = static_cast<TransferWatch*>(watchData);
    watch->connected = true;
    watch->samples.clear();
    watch->samples.push_back(TransferWatch::Sample {Clock::now(), watch->headerBytes});
    return CURL_PREREQFUNC_OK;
}

int Progress_Callback(void* watchData, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up)
{
    return static_cast<TransferWatch*>(watchData)->keepGoing(down + up) ? 0 : 1;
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

// Reply headers are bytes moved too: a scanner may take its time between headers and body.
size_t Header_Callback(char*, size_t size, size_t count, void* watchData)
{
    static_cast<TransferWatch*>(watchData)->headerBytes += static_cast<curl_off_t>(size * count);
    return size * count;
}

// The innermost batch alive, or null.
ExchangeBatch*& runningBatch()
{
    static ExchangeBatch* batch = nullptr;
    return batch;
}

// Where a URL leads: scheme, host (lower case) and port (the scheme's default when none is given).
std::optional<std::string> originOf(const char* url)
{
    std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url, CURLU_ALLOW_SPACE) != CURLUE_OK)
        return std::nullopt;
    std::string origin;
    for (const auto& [part, flags] : {std::pair {CURLUPART_SCHEME, 0u}, std::pair {CURLUPART_HOST, 0u},
                                      std::pair {CURLUPART_PORT, static_cast<unsigned>(CURLU_DEFAULT_PORT)}}) {
        char* text = nullptr;
        if (curl_url_get(parsed.get(), part, &text, flags) != CURLUE_OK || !text)
            return std::nullopt;
        origin += text;
        origin += '\n';
        curl_free(text);
    }
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return origin;
}

bool sameOrigin(const std::string& from, const char* to)
{
    const auto a = originOf(from.c_str());
    const auto b = originOf(to);
    return a && b && *a == *b;
}

}  // namespace

// The handle one request uses: the running batch's, reset to the library's defaults, when the request
// keeps its connection and the handle is free; otherwise one of its own, released at the end.
class ExchangeHandle
{
public:
    explicit ExchangeHandle(bool keepConnection)
    {
        ExchangeBatch* batch = keepConnection ? runningBatch() : nullptr;
        if (batch && !batch->busy_) {
            if (!batch->handle_)
                batch->handle_ = curl_easy_init();
            if (batch->handle_) {
                curl_easy_reset(batch->handle_);
                batch->busy_ = true;
                batch_ = batch;
                curl_ = batch->handle_;
                return;
            }
        }
        curl_ = curl_easy_init();
    }
    ~ExchangeHandle()
    {
        if (batch_)
            batch_->busy_ = false;
        else if (curl_)
            curl_easy_cleanup(curl_);
    }
    ExchangeHandle(const ExchangeHandle&) = delete;
    ExchangeHandle& operator=(const ExchangeHandle&) = delete;

    CURL* get() const { return curl_; }

private:
    CURL* curl_ = nullptr;
    ExchangeBatch* batch_ = nullptr;
};

ExchangeBatch::ExchangeBatch() : outer_(runningBatch()) { runningBatch() = this; }

ExchangeBatch::~ExchangeBatch()
{
    runningBatch() = outer_;
    // Closes the batch's connection.
    if (handle_)
        curl_easy_cleanup(handle_);
}

std::string HttpResult::errorText() const { return curl_easy_strerror(transport); }

HttpResult httpExchange(const HttpRequest& request)
{
    HttpResult result;
    if (request.globalInit)
        curl_global_init(CURL_GLOBAL_ALL);

    const ExchangeHandle handle(request.keepConnection);
    CURL* curl = handle.get();
    if (!curl) {
        result.handleMade = false;
        result.transport = CURLE_BAD_FUNCTION_ARGUMENT;
        return result;
    }

    // Bounded waits: the connection within the connect limit, then enough bytes in every stretch of the
    // inactivity limit; no total limit, so a long page download goes on as long as bytes keep coming.
    const ExchangeLimits& limits = exchangeLimits();
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    TransferWatch watch;
    watch.limit = std::chrono::seconds(limits.inactivitySeconds);
    watch.minimumBytes = std::max<curl_off_t>(1, limits.inactivitySeconds * kMinimumBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, Prereq_Callback);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &watch);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress_Callback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Header_Callback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &watch);

    // A GET or PUT without a reply string of its own has its reply dropped; a POST without one (start
    // scan) and a DELETE set no sink, so the library writes their reply to standard output.
    std::string discarded;
    std::string* replySink = request.reply ? request.reply : &discarded;
    const size_t replyStart = replySink->size();
    BodyCursor cursor {request.body.data(), request.body.size()};
    MemoryBlock spareBlock;
    MemoryBlock* block = request.block ? request.block : &spareBlock;
    FileSink fileSink;
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> noExpect(nullptr, curl_slist_free_all);
    // The library follows no redirect itself: it would follow one to any host.
    bool followsRedirects = false;

    switch (request.kind) {
    case RequestKind::GetString:
        followsRedirects = true;
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Write_Callback);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, replySink);
        break;
    case RequestKind::GetMemory:
        followsRedirects = true;
        block->clear();
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteMemory_Callback);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, block);
        break;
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

    std::string url = request.url;
    for (int redirects = 0;; ++redirects) {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        watch.restart();
        result.transport = curl_easy_perform(curl);
        if (result.transport == CURLE_ABORTED_BY_CALLBACK && watch.expired)
            result.transport = CURLE_OPERATION_TIMEDOUT;
        result.fileError = fileSink.error;
        result.status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
        result.contentType.clear();
        char* contentType = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
            result.contentType = contentType;

        char* location = nullptr;
        if (!followsRedirects || !result.ok() || result.status < 300 || result.status > 399 ||
            curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location ||
            !sameOrigin(request.url, location))
            break;
        if (redirects == kMaxRedirects) {
            result.transport = CURLE_TOO_MANY_REDIRECTS;
            break;
        }
        url = location;
        // Only the last reply's body is the reply.
        replySink->resize(replyStart);
        block->clear();
    }
    return result;
}
