#include "scanner/http_exchange.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include "scanner/curl_on_demand.h"

ExchangeLimits& exchangeLimits()
{
    static ExchangeLimits limits;
    return limits;
}

const ReplyLimit& ExchangeLimits::of(ReplyKind kind) const
{
    switch (kind) {
    case ReplyKind::Picture:
        return picture;
    case ReplyKind::Log:
        return log;
    case ReplyKind::Page:
        return page;
    case ReplyKind::Document:
        break;
    }
    return document;
}

std::string sizeInWords(std::uint64_t bytes)
{
    if (bytes >= kMiB && bytes % kMiB == 0)
        return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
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
    std::string url = "http://" + address + path;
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

// Abandons a transfer that passes its total limit, and one whose connection stands and which has moved
// too few bytes over the last inactivity limit: none at all (a silent scanner) or a drip. Until the
// connection stands the connect limit is the one in force. The library's own low-speed check averages
// over a few seconds, so a request body sent just before a silent scanner would stretch the wait well
// beyond the limit.
struct TransferWatch
{
    struct Sample
    {
        Clock::time_point at;
        curl_off_t moved;
    };

    Clock::duration limit {};
    curl_off_t minimumBytes = 1;  // in any stretch of `limit`
    Clock::time_point deadline;   // the end of the total limit
    std::uint64_t maxHeaderBytes = 0;
    bool connected = false;
    curl_off_t headerBytes = 0;
    std::deque<Sample> samples;  // the oldest is the newest taken at least `limit` ago
    bool expired = false;
    bool pastDeadline = false;
    bool headersTooLarge = false;

    void restart()
    {
        connected = false;
        headerBytes = 0;
        samples.clear();
        expired = false;
        headersTooLarge = false;
    }

    // False once the transfer is to be abandoned.
    bool keepGoing(curl_off_t bodyBytes)
    {
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            pastDeadline = true;
        if (pastDeadline || !connected)
            return !pastDeadline;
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

// Reply headers are bytes moved too: a scanner may take its time between headers and body. They are
// not kept, but a scanner that sends them without end is cut off.
size_t Header_Callback(char*, size_t size, size_t count, void* watchData)
{
    auto* watch = static_cast<TransferWatch*>(watchData);
    const size_t bytes = size * count;
    watch->headerBytes += static_cast<curl_off_t>(bytes);
    if (static_cast<std::uint64_t>(watch->headerBytes) > watch->maxHeaderBytes) {
        watch->headersTooLarge = true;
        return 0;
    }
    return bytes;
}

// Where a reply goes: a string, a memory block, a file, or nowhere (read and dropped), never more than
// `ceiling` bytes of it. Every request has one, so the library never writes a reply to standard output.
struct ReplySink
{
    std::string* text = nullptr;
    size_t textStart = 0;  // the string's length before the reply
    MemoryBlock* block = nullptr;
    FILE* file = nullptr;
    int fileError = 0;  // the system's error of the first write the file refused
    std::uint64_t received = 0;
    std::uint64_t ceiling = 0;
    bool tooLarge = false;

    // Only the last reply of a chain of redirects is the reply.
    void restart()
    {
        if (text)
            text->resize(textStart);
        if (block)
            block->clear();
        received = 0;
        tooLarge = false;
    }
};

size_t WriteReply_Callback(char* data, size_t size, size_t count, void* sinkData)
{
    auto* sink = static_cast<ReplySink*>(sinkData);
    const size_t bytes = size * count;
    if (bytes > sink->ceiling - sink->received) {
        sink->tooLarge = true;
        return 0;
    }
    sink->received += bytes;
    if (sink->text) {
        // The string grows by doubling, but never past room for the ceiling: the last step is taken
        // into a string of exactly that room, as reserve() itself would double.
        std::string& text = *sink->text;
        if (text.capacity() - text.size() < bytes) {
            const std::uint64_t most = sink->textStart + sink->ceiling;
            const std::uint64_t doubled = std::max<std::uint64_t>(2 * text.capacity(), text.size() + bytes);
            if (doubled <= most) {
                text.reserve(static_cast<size_t>(doubled));
            } else {
                std::string room;
                room.reserve(static_cast<size_t>(most));
                room.append(text);
                text.swap(room);
            }
        }
        return Write_Callback(data, size, count, &text);
    }
    if (sink->block)
        return WriteMemory_Callback(data, size, count, sink->block);
    if (sink->file) {
        const size_t written = WriteFile_Callback(data, size, count, sink->file);
        if (written < count && sink->fileError == 0)
            sink->fileError = errno ? errno : EIO;
        return written * size;
    }
    return bytes;
}

// The innermost batch alive, or null.
ExchangeBatch*& runningBatch()
{
    static ExchangeBatch* batch = nullptr;
    return batch;
}

// Where a URL leads: scheme, host (lower case) and port (the scheme's default when none is given).
std::optional<std::string> originOf(const CurlFunctions& lib, const char* url)
{
    std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(lib.url(), lib.url_cleanup);
    if (!parsed || lib.url_set(parsed.get(), CURLUPART_URL, url, CURLU_ALLOW_SPACE) != CURLUE_OK)
        return std::nullopt;
    std::string origin;
    for (const auto& [part, flags] : {std::pair {CURLUPART_SCHEME, 0u}, std::pair {CURLUPART_HOST, 0u},
                                      std::pair {CURLUPART_PORT, static_cast<unsigned>(CURLU_DEFAULT_PORT)}}) {
        char* text = nullptr;
        if (lib.url_get(parsed.get(), part, &text, flags) != CURLUE_OK || !text)
            return std::nullopt;
        origin += text;
        origin += '\n';
        lib.free(text);
    }
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return origin;
}

bool sameOrigin(const CurlFunctions& lib, const std::string& from, const char* to)
{
    const auto a = originOf(lib, from.c_str());
    const auto b = originOf(lib, to);
    return a && b && *a == *b;
}

}  // namespace

// The handle one request uses: the running batch's, reset to the library's defaults, when the request
// keeps its connection and the handle is free; otherwise one of its own, released at the end.
class ExchangeHandle
{
public:
    ExchangeHandle(const CurlFunctions& lib, bool keepConnection) : lib_(lib)
    {
        ExchangeBatch* batch = keepConnection ? runningBatch() : nullptr;
        if (batch && !batch->busy_) {
            if (!batch->handle_)
                batch->handle_ = lib.easy_init();
            if (batch->handle_) {
                curl_ = static_cast<CURL*>(batch->handle_);
                lib.easy_reset(curl_);
                batch->busy_ = true;
                batch_ = batch;
                return;
            }
        }
        curl_ = lib.easy_init();
    }
    ~ExchangeHandle()
    {
        if (batch_)
            batch_->busy_ = false;
        else if (curl_)
            lib_.easy_cleanup(curl_);
    }
    ExchangeHandle(const ExchangeHandle&) = delete;
    ExchangeHandle& operator=(const ExchangeHandle&) = delete;

    CURL* get() const { return curl_; }

private:
    const CurlFunctions& lib_;
    CURL* curl_ = nullptr;
    ExchangeBatch* batch_ = nullptr;
};

ExchangeBatch::ExchangeBatch() : outer_(runningBatch()) { runningBatch() = this; }

ExchangeBatch::~ExchangeBatch()
{
    runningBatch() = outer_;
    // Closes the batch's connection; a handle was made only with the library loaded.
    if (handle_)
        curlFunctions()->easy_cleanup(static_cast<CURL*>(handle_));
}

std::string HttpResult::errorText() const
{
    switch (limit) {
    case ExchangeLimit::ReplySize:
        return "The scanner's reply is larger than " + sizeInWords(limitValue) +
            ", the most this request takes; it was abandoned";
    case ExchangeLimit::HeaderSize:
        return "The scanner's reply headers are larger than " + sizeInWords(limitValue) + "; the request was abandoned";
    case ExchangeLimit::TotalTime:
        return "The scanner did not complete its reply within " + std::to_string(limitValue) +
            (limitValue == 1 ? " second" : " seconds") + ", the most this request takes; it was abandoned";
    case ExchangeLimit::Inactivity:
    case ExchangeLimit::None:
        break;
    }
    const CurlFunctions* lib = curlFunctions();
    return lib ? lib->easy_strerror(static_cast<CURLcode>(transport)) : curlLoadFailure();
}

HttpResult httpExchange(const HttpRequest& request)
{
    HttpResult result;
    const CurlFunctions* lib = curlFunctions();
    if (lib && request.globalInit)
        lib->global_init(CURL_GLOBAL_ALL);

    const ExchangeLimits& limits = exchangeLimits();
    const ReplyLimit& replyLimit = limits.of(request.replyKind);
    TransferWatch watch;
    watch.deadline = Clock::now() + std::chrono::seconds(replyLimit.totalSeconds);

    std::optional<ExchangeHandle> handle;
    if (lib)
        handle.emplace(*lib, request.keepConnection);
    CURL* curl = handle ? handle->get() : nullptr;
    if (!curl) {
        result.handleMade = false;
        result.transport = CURLE_BAD_FUNCTION_ARGUMENT;
        return result;
    }
    const auto setopt = lib->easy_setopt;

    // Bounded waits: the connection within the connect limit, then enough bytes in every stretch of the
    // inactivity limit, and the whole request within the total limit of its reply kind.
    setopt(curl, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    watch.limit = std::chrono::seconds(limits.inactivitySeconds);
    const long minimumRate =
        request.replyKind == ReplyKind::Page ? limits.pageMinimumBytesPerSecond : limits.minimumBytesPerSecond;
    watch.minimumBytes = std::max<curl_off_t>(1, static_cast<curl_off_t>(limits.inactivitySeconds) * minimumRate);
    watch.maxHeaderBytes = limits.maxHeaderBytes;
    setopt(curl, CURLOPT_PREREQFUNCTION, Prereq_Callback);
    setopt(curl, CURLOPT_PREREQDATA, &watch);
    setopt(curl, CURLOPT_NOPROGRESS, 0L);
    setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress_Callback);
    setopt(curl, CURLOPT_XFERINFODATA, &watch);
    setopt(curl, CURLOPT_HEADERFUNCTION, Header_Callback);
    setopt(curl, CURLOPT_HEADERDATA, &watch);

    // Every reply goes into a sink of the request, or is read and dropped; an announced length past the
    // ceiling is refused before a byte of the body is read.
    ReplySink sink;
    sink.ceiling = replyLimit.maxBytes;
    setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
           static_cast<curl_off_t>(std::min<std::uint64_t>(replyLimit.maxBytes, INT64_MAX)));
    setopt(curl, CURLOPT_WRITEFUNCTION, WriteReply_Callback);
    setopt(curl, CURLOPT_WRITEDATA, &sink);
    BodyCursor cursor {request.body.data(), request.body.size()};
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> noExpect(nullptr, lib->slist_free_all);
    // The library follows no redirect itself: it would follow one to any host.
    bool followsRedirects = false;

    switch (request.kind) {
    case RequestKind::GetString:
        followsRedirects = true;
        sink.text = request.reply;
        break;
    case RequestKind::GetMemory:
        followsRedirects = true;
        sink.block = request.block;
        if (sink.block)
            sink.block->clear();
        break;
    case RequestKind::GetFile:
        if (!request.file) {
            result.transport = CURLE_BAD_FUNCTION_ARGUMENT;
            return result;
        }
        sink.file = request.file;
        break;
    case RequestKind::Post:
        setopt(curl, CURLOPT_POST, 1L);
        setopt(curl, CURLOPT_READFUNCTION, Read_Callback);
        setopt(curl, CURLOPT_READDATA, &cursor);
        setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
        sink.text = request.reply;
        break;
    case RequestKind::Put:
        // An upload without a size: the body goes out in chunks, at once: no "Expect: 100-continue",
        // which small embedded servers often leave unanswered.
        noExpect.reset(lib->slist_append(nullptr, "Expect:"));
        setopt(curl, CURLOPT_HTTPHEADER, noExpect.get());
        setopt(curl, CURLOPT_UPLOAD, 1L);
        setopt(curl, CURLOPT_READFUNCTION, Read_Callback);
        setopt(curl, CURLOPT_READDATA, &cursor);
        sink.text = request.reply;
        break;
    case RequestKind::Delete:
        setopt(curl, CURLOPT_CUSTOMREQUEST, "DELETE");
        break;
    }
    if (sink.text)
        sink.textStart = sink.text->size();

    std::string url = request.url;
    for (int redirects = 0;; ++redirects) {
        setopt(curl, CURLOPT_URL, url.c_str());
        watch.restart();
        sink.restart();
        // The library's own total limit only backs up the watch's, which comes first.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(watch.deadline - Clock::now());
        setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, left.count()) + 1000));
        result.transport = lib->easy_perform(curl);
        if (sink.tooLarge || result.transport == CURLE_FILESIZE_EXCEEDED) {
            result.transport = CURLE_FILESIZE_EXCEEDED;
            result.limit = ExchangeLimit::ReplySize;
            result.limitValue = replyLimit.maxBytes;
        } else if (watch.headersTooLarge) {
            result.transport = CURLE_FILESIZE_EXCEEDED;
            result.limit = ExchangeLimit::HeaderSize;
            result.limitValue = limits.maxHeaderBytes;
        } else if ((result.transport == CURLE_ABORTED_BY_CALLBACK && watch.pastDeadline) ||
                   (result.transport == CURLE_OPERATION_TIMEDOUT && Clock::now() >= watch.deadline)) {
            result.transport = CURLE_OPERATION_TIMEDOUT;
            result.limit = ExchangeLimit::TotalTime;
            result.limitValue = static_cast<std::uint64_t>(replyLimit.totalSeconds);
        } else if (result.transport == CURLE_ABORTED_BY_CALLBACK && watch.expired) {
            result.transport = CURLE_OPERATION_TIMEDOUT;
            result.limit = ExchangeLimit::Inactivity;
        }
        result.fileError = sink.fileError;
        result.status = 0;
        lib->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
        result.contentType.clear();
        char* contentType = nullptr;
        if (lib->easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
            result.contentType = contentType;

        char* location = nullptr;
        if (!followsRedirects || !result.ok() || result.status < 300 || result.status > 399 ||
            lib->easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location ||
            !sameOrigin(*lib, request.url, location))
            break;
        if (redirects == kMaxRedirects) {
            result.transport = CURLE_TOO_MANY_REDIRECTS;
            break;
        }
        url = location;
    }
    return result;
}
