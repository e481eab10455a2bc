/*
 * Simulates a network scanner's HTTP API for tests, with misbehaviour that can be injected. Every
 * request, whatever its method, reaches Impl::handle(). handle() records the request, takes the
 * first matching Fault, and then either misbehaves at the connection (holding it, dropping it,
 * dripping bytes or sending endless output) or asks route() for the scanner's normal answer. One
 * mutex in Impl guards the scanner state: an optional session whose batch counts pages from the
 * steady clock, the configuration, the log, and the recorded requests and connections. start()
 * binds the server and runs it on its own thread; stop() raises the stopping flag, wakes every
 * wait and joins that thread.
 */
#include "ScannerSim.h"

#include "ConnectionServer.h"
#include "Documents.h"
#include "ScanConfiguration.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

namespace scanner_sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kJson = "application/json";
constexpr const char* kText = "text/plain";
// addLog() keeps only the newest 200 lines and drops the oldest one each time the limit is passed.
constexpr std::size_t kLogLines = 200;

// This is the simulator's answer before it is handed to httplib. handle() writes an untyped reply
// by hand, because httplib would add a Content-Type header.
struct Reply
{
    int status = 200;
    std::string body;
    std::string type = kText;
    bool untyped = false;  // sent without a Content-Type header
};

Reply text(int status, std::string body) { return Reply {status, std::move(body), kText}; }

Reply json(const nlohmann::json& doc) { return Reply {200, doc.dump(), kJson}; }

Reply ok() { return json({{"Result", "OK"}}); }

Reply notFound() { return text(404, "Not Found"); }

// Each char is cast to unsigned char before std::tolower, since passing it a negative value is
// undefined.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Log lines end in CRLF, so nothing a client sent may bring its own line breaks into them.
std::string printable(std::string s)
{
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return s;
}

// localtime_r fills a caller-owned struct instead of shared static storage. The 19-character
// "YYYY-MM-DD HH:MM:SS" fits the 32-byte buffer.
std::string timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// A page number as the client writes it: decimal digits only.
bool parsePageNumber(const std::string& s, int& number)
{
    // At most nine digits keeps std::stoi within int: 999999999 is the largest input. Leading
    // zeros are accepted, so "007" is page 7. An empty string, a sign or any other character is
    // refused.
    if (s.empty() || s.size() > 9)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    number = std::stoi(s);
    return true;
}

// Raw value of `key` in a query string, compared without any decoding as the client sends ids unescaped.
std::optional<std::string> queryValue(const std::string& query, const std::string& key)
{
    // The loop uses <= so that an empty last item (after a trailing '&') is still looked at. begin
    // then passes size() and the loop ends. For "a=1&SessionId=ab" the value is "ab". A bare
    // "SessionId" yields an empty string, not nullopt. The first match wins.
    std::size_t begin = 0;
    while (begin <= query.size()) {
        std::size_t end = query.find('&', begin);
        if (end == std::string::npos)
            end = query.size();
        const std::string item = query.substr(begin, end - begin);
        const std::size_t eq = item.find('=');
        if (item.substr(0, eq) == key)
            return eq == std::string::npos ? std::string() : item.substr(eq + 1);
        begin = end + 1;
    }
    return std::nullopt;
}

// The result is empty when config is not an object, lacks the key, or holds a non-string there.
// page() then falls through to its JPEG default.
std::string textOf(const nlohmann::json& config, const char* key)
{
    if (config.is_object()) {
        const auto it = config.find(key);
        if (it != config.end() && it->is_string())
            return it->get<std::string>();
    }
    return {};
}

// Only the integer 200 gives 200. A missing key, the string "200" or any other number gives 300,
// the same split jpegPage() and tiffPage() make.
int dpiOf(const nlohmann::json& config)
{
    if (config.is_object()) {
        const auto it = config.find("DPI");
        if (it != config.end() && it->is_number_integer() && it->get<long long>() == 200)
            return 200;
    }
    return 300;
}

// False when the connection broke first.
bool sendAll(int sock, const std::string& bytes)
{
    // MSG_NOSIGNAL makes a write to a peer that has gone away fail with an error instead of
    // raising SIGPIPE, which would end the process. Partial sends loop, EINTR retries, and zero or
    // any other error returns false.
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(sock, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// `count` bytes of `pattern` repeated, starting at `offset` into the repetition.
std::string repeated(const std::string& pattern, std::size_t offset, std::size_t count)
{
    // The pattern must not be empty; the EndlessBody path substitutes "x" for an empty body. With
    // pattern "abc", offset 4 and count 5, the result starts at index 1: "bcabc".
    std::string piece;
    piece.reserve(count);
    while (piece.size() < count)
        piece += pattern[(offset + piece.size()) % pattern.size()];
    return piece;
}

}  // namespace

bool RecordedRequest::hasHeader(const std::string& name) const
{
    const std::string wanted = lower(name);
    for (const auto& [key, value] : headers)
        if (lower(key) == wanted)
            return true;
    return false;
}

// The name is compared case-insensitively and the first match wins. An absent header and an empty
// one both return "", so use hasHeader() to tell them apart.
std::string RecordedRequest::header(const std::string& name) const
{
    const std::string wanted = lower(name);
    for (const auto& [key, value] : headers)
        if (lower(key) == wanted)
            return value;
    return {};
}

// A Reply fault replaces route()'s answer with this status, body and type. handle() sends
// text/plain when the type is empty.
Fault Fault::reply(int status, std::string body, std::string type)
{
    Fault f;
    f.kind = Kind::Reply;
    f.status = status;
    f.body = std::move(body);
    f.type = std::move(type);
    return f;
}

Fault Fault::okBody(std::string body, std::string type) { return reply(200, std::move(body), std::move(type)); }

// The 200 body stops in the middle of a JSON object, so any JSON parser fails on it.
Fault Fault::malformedJson() { return okBody("{\"Status\":{\"ScannerState\":"); }

// Only delayMs is set here. handle() waits it out before doing whatever the fault's kind calls
// for, and drops the connection if stop() interrupts the wait.
Fault Fault::delayed(int ms)
{
    Fault f;
    f.delayMs = ms;
    return f;
}

// handle() puts this type on whatever answer goes out, including the normal routed one, so a
// correct body can arrive under a wrong type.
Fault Fault::withContentType(std::string type)
{
    Fault f;
    f.type = std::move(type);
    return f;
}

Fault Fault::neverAnswer()
{
    Fault f;
    f.kind = Kind::NeverAnswer;
    return f;
}

Fault Fault::closeWithoutReply()
{
    Fault f;
    f.kind = Kind::CloseWithoutReply;
    return f;
}

Fault Fault::truncatedBody()
{
    Fault f;
    f.kind = Kind::TruncatedBody;
    return f;
}

Fault Fault::drip(int everyMs)
{
    Fault f;
    f.kind = Kind::Drip;
    f.dripEveryMs = everyMs;
    return f;
}

namespace {

// pieceBytes is clamped to at least 1, so every round of the endless writers sends at least one
// byte.
Fault endless(Fault::Kind kind, std::size_t pieceBytes, int everyMs)
{
    Fault f;
    f.kind = kind;
    f.pieceBytes = std::max<std::size_t>(1, pieceBytes);
    f.dripEveryMs = everyMs;
    return f;
}

}  // namespace

Fault Fault::endlessBody(std::size_t pieceBytes, int everyMs)
{
    return endless(Kind::EndlessBody, pieceBytes, everyMs);
}

Fault Fault::endlessHeaders(std::size_t pieceBytes, int everyMs)
{
    return endless(Kind::EndlessHeaders, pieceBytes, everyMs);
}

// This is a Reply fault with a Location header added; handle() sets that header whenever location
// is non-empty.
Fault Fault::redirect(std::string location, int status)
{
    Fault f = reply(status, "Moved");
    f.location = std::move(location);
    return f;
}

struct ScannerSim::Impl
{
    // A batch of pages: they arrive evenly over `durationMs`, computed from the clock at each look.
    struct Batch
    {
        bool started = false;
        Clock::time_point start;
        int total = 0;
        int durationMs = 0;
        bool done = false;
        int count = 0;  // pages arrived so far
    };

    struct Session
    {
        std::string id;
        Batch batch;
        // These are the page numbers deleted from the current batch; startScan() clears them.
        std::set<int> deleted;
    };

    // A rule matches on exact method and path pattern. A OneShot rule is removed by takeFault() on
    // its first match; any other mode stays until clearFaults().
    struct FaultEntry
    {
        std::string method;
        std::string path;
        Fault fault;
        FaultMode mode;
    };

    // The mutex is mutable so that const accessors can lock it.
    mutable std::mutex mutex;
    std::condition_variable wake;  // stop() ends delays and held connections
    // This is atomic because wait predicates and the content-provider lambdas read it without
    // holding the mutex.
    std::atomic<bool> stopping {false};
    bool withholdContinue = false;  // never send "100 Continue", as some small embedded servers do
    std::unique_ptr<ConnectionServer> server;
    std::thread thread;
    std::string host;
    // The port is -1 whenever the server is not running.
    int port = -1;

    // Everything below is guarded by `mutex`.
    std::optional<Session> session;
    nlohmann::json config = scanner_sim::defaultConfiguration();
    // pages and scanMs shape only the next startScan(); a running batch keeps the values it
    // copied.
    int pages = 3;
    int scanMs = 3000;
    // When set, this value replaces the derived scanner state, even when no session is open.
    std::optional<std::string> scannerStateOverride;
    std::vector<std::string> log;
    std::vector<RecordedRequest> requests;
    std::vector<ConnectionRecord> connections;
    std::vector<FaultEntry> faults;
    // page() looks here first, then at everyPage, and only then generates a document.
    std::map<int, PageContent> pageContents;
    std::optional<PageContent> everyPage;
    // The generator is seeded once per simulator and feeds newSessionId().
    std::mt19937_64 random {std::random_device {}()};

    Impl()
    {
        addLog("INFO", std::string(kModel) + " firmware 3.2.0 (build 2417) starting");
        addLog("INFO", "Self test passed: feeder, imaging unit, memory");
        addLog("INFO", "Network ready");
    }

    // The caller must hold the mutex. start() takes it explicitly before its own addLog() call.
    void addLog(const char* level, const std::string& message)
    {
        log.push_back(timestamp() + " [" + level + "] " + printable(message));
        if (log.size() > kLogLines)
            log.erase(log.begin());
    }

    // Brings the running batch up to the clock.
    void refresh()
    {
        if (!session || !session->batch.started || session->batch.done)
            return;
        Batch& b = session->batch;
        // Example: with 3 pages over 3000 ms and 1500 ms elapsed, count is 1500 * 3 / 3000 = 1.
        // Integer division means a page counts only once its full share of time has passed.
        const long long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - b.start).count();
        // A duration of zero or less delivers the whole batch at once; finishScan() relies on
        // this.
        b.count = b.durationMs <= 0 ? b.total
                                    : static_cast<int>(std::min<long long>(b.total, elapsed * b.total / b.durationMs));
        // Setting done makes later calls return early, so the completion line is logged only once.
        if (b.count >= b.total) {
            b.done = true;
            addLog("INFO", "Batch complete: " + std::to_string(b.count) + " page(s) scanned");
        }
    }

    bool scanning()
    {
        refresh();
        return session && session->batch.started && !session->batch.done;
    }

    // The state is empty with no session, "Ready" before the first StartScan, and then "Scanning"
    // or "Done Scanning".
    std::string sessionState()
    {
        if (!session)
            return {};
        if (!session->batch.started)
            return "Ready";
        return scanning() ? "Scanning" : "Done Scanning";
    }

    std::string scannerState()
    {
        if (scannerStateOverride)
            return *scannerStateOverride;
        if (!session)
            return "Idle";
        return scanning() ? "Scanning" : "Ready";
    }

    int scannedCount()
    {
        refresh();
        return session ? session->batch.count : 0;
    }

    // Page numbers start at 1. Pages that have not arrived yet, or that were deleted, do not
    // exist.
    bool pageExists(int number)
    {
        return session && number >= 1 && number <= scannedCount() && session->deleted.count(number) == 0;
    }

    // A fault's path matches itself, or, when it ends in "*", every path that starts with the rest.
    static bool pathMatches(const std::string& pattern, const std::string& path)
    {
        if (!pattern.empty() && pattern.back() == '*')
            return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
        return pattern == path;
    }

    // A client that asks for "100 Continue" before sending its body gets no interim reply either when the
    // request is to be dropped or held; libcurl then sends the body after its own wait (one second).
    bool silentFaultPending(const std::string& method, const std::string& path)
    {
        // Only the first entry matching the method and path is examined, which is the same one
        // takeFault() would return.
        for (const auto& f : faults)
            if (f.method == method && pathMatches(f.path, path))
                return f.fault.kind == Fault::Kind::NeverAnswer || f.fault.kind == Fault::Kind::CloseWithoutReply;
        return false;
    }

    std::optional<Fault> takeFault(const std::string& method, const std::string& path)
    {
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->method == method && pathMatches(it->path, path)) {
                // The fault is copied before erase(), which invalidates it.
                Fault f = it->fault;
                if (it->mode == FaultMode::OneShot)
                    faults.erase(it);
                return f;
            }
        }
        return std::nullopt;
    }

    // A missing session or a wrong id refuses every request that carries "?SessionId=".
    std::optional<Reply> refuseSession(const RecordedRequest& r)
    {
        // The id is compared raw with the session's. A missing session, a missing SessionId or a
        // different id all get the same 405.
        const auto id = queryValue(r.query, "SessionId");
        if (!session || !id || *id != session->id)
            return text(405, "Session must first be created");
        return std::nullopt;
    }

    std::string newSessionId()
    {
        static const char digits[] = "0123456789abcdef";
        std::string id;
        // The 16 hex digits come from one 64-bit draw, taken lowest nibble first.
        std::uint64_t n = random();
        for (int i = 0; i < 16; ++i, n >>= 4)
            id += digits[n & 0xf];
        return id;
    }

    Reply openSession(const std::string& body)
    {
        // Only one session can be open; a second POST is refused until DELETE /api/session.
        if (session)
            return text(423, "Locked: a session is already open");
        const auto doc = nlohmann::json::parse(body, nullptr, false);
        if (doc.is_discarded() || !doc.is_object() || !doc.contains("OCPUserName") || !doc["OCPUserName"].is_string())
            return text(400, "Bad Request: expected {\"OCPUserName\":\"<name>\"}");
        // The new batch is not started, so sessionState() reports "Ready" until StartScan.
        session = Session {newSessionId(), Batch {}, {}};
        addLog("INFO", "Session " + session->id + " opened by " + doc["OCPUserName"].get<std::string>());
        return json({{"SessionId", session->id}});
    }

    // route() calls this only after refuseSession() has passed, so session is set.
    Reply closeSession()
    {
        addLog("INFO", "Session " + session->id + " closed");
        session.reset();
        // The session's settings end with it.
        config = scanner_sim::defaultConfiguration();
        return ok();
    }

    Reply sessionStatus()
    {
        const int scanned = scannedCount();
        const int stored = scanned - static_cast<int>(session->deleted.size());
        const bool feeding = scanning();
        return json({{"Status",
                      {{"State", sessionState()},
                       {"NumImagesScanned", scanned},
                       {"NumImagesStored", stored},
                       {"PercentAvailable", std::max(0, 100 - 2 * stored)},
                       {"PaperDetected", feeding ? "1" : "0"},
                       {"LastError", "None"}}}});
    }

    Reply startScan()
    {
        // A finished batch does not block a new one. Starting again resets the count and the
        // deleted set, so page numbers restart at 1.
        if (scanning())
            return text(405, "Scanning already Active");
        Batch& b = session->batch;
        b = Batch {};
        b.started = true;
        b.start = Clock::now();
        b.total = pages;
        b.durationMs = scanMs;
        session->deleted.clear();
        addLog("INFO", "Scan started: " + std::to_string(pages) + " page(s) in the feeder");
        // With a scan duration of 0, this refresh completes the batch before the reply is sent.
        refresh();
        return ok();
    }

    Reply stopScan()
    {
        if (scanning()) {
            Batch& b = session->batch;
            b.done = true;
            // total is lowered to the pages already counted, so the stopped batch reads as
            // complete. StopScan answers OK even when nothing is running.
            b.total = b.count;
            addLog("WARN", "Scan stopped after " + std::to_string(b.count) + " page(s)");
        }
        return ok();
    }

    Reply putConfiguration(const std::string& body)
    {
        const ConfigurationCheck check = checkConfigurationDocument(body);
        if (!check.wellFormed)
            return text(400, "Bad Request: expected {\"Configuration\":{...}}");
        // One bad key refuses the whole PUT, and none of the other settings are applied.
        if (!check.invalidKey.empty()) {
            addLog("WARN", "Configuration refused: invalid setting " + check.invalidKey);
            return text(405, "Invalid setting: " + check.invalidKey);
        }
        // checkConfigurationDocument() has already parsed this body, so this throwing parse cannot
        // fail.
        const auto doc = nlohmann::json::parse(body);
        // setConfiguration() accepts any JSON value, and nlohmann's operator[] with a string key
        // throws on a non-null non-object, so a non-object is replaced first.
        if (!config.is_object())
            config = nlohmann::json::object();
        // Sent keys overwrite their current values; keys that were not sent keep theirs.
        for (const auto& [key, value] : doc["Configuration"].items())
            config[key] = value;
        addLog("INFO", "Configuration updated: " + std::to_string(doc["Configuration"].size()) + " setting(s)");
        return ok();
    }

    // page() does not check that the page exists; image() does that before calling it, while
    // pageBody() calls it directly.
    Reply page(int number)
    {
        const auto own = pageContents.find(number);
        const PageContent* content = own != pageContents.end() ? &own->second : everyPage ? &*everyPage : nullptr;
        // A PageContent without a type is marked untyped, and handle() then writes it with no
        // Content-Type header.
        if (content)
            return Reply {200, content->body, content->type.value_or(""), !content->type.has_value()};
        // The PDF output type takes precedence over ColorMode; otherwise BW gives a TIFF and every
        // other mode a JPEG, at the dpi from dpiOf().
        if (textOf(config, "OutputType") == "SinglePageColorPDFPlus2TIFs")
            return Reply {200, pdfPage(number), "application/pdf"};
        if (textOf(config, "ColorMode") == "BW")
            return Reply {200, tiffPage(dpiOf(config)), "image/tiff"};
        return Reply {200, jpegPage(dpiOf(config)), "image/jpeg"};
    }

    Reply image(const RecordedRequest& r, const std::string& numberText)
    {
        int number = 0;
        // Text such as "1a", "-1" or "" gets 404 before any session check is made on the page.
        if (!parsePageNumber(numberText, number))
            return notFound();
        // A page that was scanned and then deleted is answered "Image(s) Deleted".
        if (session && number >= 1 && number <= scannedCount() && session->deleted.count(number))
            return text(420, "Image Deleted");
        // Pages numbered beyond those scanned so far get 404 even while the batch is still
        // running.
        if (!pageExists(number))
            return notFound();
        // A DELETE of a page that is already deleted was answered 420 above, so no number is
        // deleted twice.
        if (r.method == "DELETE") {
            session->deleted.insert(number);
            addLog("INFO", "Page " + std::to_string(number) + " deleted");
            return ok();
        }
        return page(number);
    }

    Reply logText()
    {
        std::string body;
        for (const auto& line : log)
            body += line + "\r\n";
        return Reply {200, body, kText};
    }

    // The caller holds the mutex. Endpoints that need no session are answered first. The known
    // check runs before refuseSession(), so an unknown path or method gets 404 even when the
    // session id is wrong.
    Reply route(const RecordedRequest& r)
    {
        const std::string& m = r.method;
        const std::string& p = r.path;
        static const std::string imagePrefix = "/api/session/image/";

        if (p == "/api/scanner/status" && m == "GET")
            return json({{"Status", {{"ScannerState", scannerState()}, {"Mdl", kModel}}}});
        if (p == "/api/scanner/log" && m == "GET")
            return logText();
        // The query must be exactly "Scanner"; any added parameter gives 404.
        if (p == "/api/config/Image" && m == "GET" && r.query == "Scanner")
            return Reply {200, scannerPicture(), "image/png"};
        if (p == "/api/session" && m == "POST")
            return openSession(r.body);

        // The image prefix accepts any suffix, including an empty one; image() validates the
        // number.
        const bool known = (p == "/api/session" && (m == "GET" || m == "DELETE")) ||
            ((p == "/api/session/StartScan" || p == "/api/session/StopScan") && m == "POST") ||
            (p == "/api/session/configuration" && (m == "GET" || m == "PUT")) ||
            (p.compare(0, imagePrefix.size(), imagePrefix) == 0 && (m == "GET" || m == "DELETE"));
        if (!known)
            return notFound();
        if (auto refusal = refuseSession(r))
            return *refusal;

        if (p == "/api/session")
            return m == "GET" ? sessionStatus() : closeSession();
        if (p == "/api/session/StartScan")
            return startScan();
        if (p == "/api/session/StopScan")
            return stopScan();
        if (p == "/api/session/configuration")
            return m == "GET" ? json({{"Configuration", config}}) : putConfiguration(r.body);
        return image(r, p.substr(imagePrefix.size()));
    }

    // The query is the raw text after '?' in the target, kept undecoded to match queryValue().
    static RecordedRequest record(const httplib::Request& req)
    {
        RecordedRequest r;
        r.method = req.method;
        r.path = req.path;
        const std::size_t q = req.target.find('?');
        if (q != std::string::npos)
            r.query = req.target.substr(q + 1);
        for (const auto& [key, value] : req.headers) {
            // httplib adds the connection's addresses as pseudo headers; they were not sent.
            if (key == "REMOTE_ADDR" || key == "REMOTE_PORT" || key == "LOCAL_ADDR" || key == "LOCAL_PORT")
                continue;
            r.headers.emplace_back(key, value);
        }
        r.body = req.body;
        // Transfer-Encoding is read case-insensitively, and any value containing "chunked" marks
        // the body as chunked.
        r.chunked = lower(r.header("Transfer-Encoding")).find("chunked") != std::string::npos;
        r.clientPort = req.remote_port;
        return r;
    }

    // False when the simulator stops during the wait.
    bool pause(int ms)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // wait_for with a predicate returns that predicate's value, so a true result means
        // stopping was seen.
        return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
    }

    // Waits `ms` (for ever when negative) in short slices; false when the client left or stop() came first.
    bool waitWhileConnected(const Connection* conn, int ms)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return stopping.load(); }))
                    return false;
            }
            if (!conn || conn->peerGone())
                return false;
            if (ms >= 0 && Clock::now() >= until)
                return true;
        }
    }

    void hold(const Connection* conn) { waitWhileConnected(conn, -1); }

    // A status line, then header lines that never end, written by hand since httplib sends its headers whole.
    void sendEndlessHeaders(const Connection* conn, const Fault& fault)
    {
        const std::string start = "HTTP/1.1 200 OK\r\n";
        const std::string line = "X-Padding: 0123456789abcdef\r\n";
        std::size_t sent = 0;
        for (;;) {
            std::string bytes;
            if (sent < start.size())
                bytes = start.substr(sent, fault.pieceBytes);
            if (bytes.size() < fault.pieceBytes)
                bytes += repeated(line, sent + bytes.size() - start.size(), fault.pieceBytes - bytes.size());
            if (!sendAll(conn->socket(), bytes))
                return;
            sent += bytes.size();
            // With no drip interval it writes as fast as the socket takes the bytes, checking only
            // for stop and a departed peer between pieces.
            if (fault.dripEveryMs > 0 ? !waitWhileConnected(conn, fault.dripEveryMs) : stopping || conn->peerGone())
                return;
        }
    }

    // An open event appends a record. A close event marks the newest still-open record for that
    // client port, since ports can recur; a close that matches no record is ignored.
    void connectionSeen(int clientPort, bool closed, bool closedByClient)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!closed) {
            connections.push_back(ConnectionRecord {clientPort, true, false});
            return;
        }
        for (auto it = connections.rbegin(); it != connections.rend(); ++it) {
            if (it->clientPort == clientPort && it->open) {
                it->open = false;
                it->closedByClient = closedByClient;
                return;
            }
        }
    }

    void handle(const httplib::Request& req, httplib::Response& res)
    {
        const RecordedRequest r = record(req);
        std::optional<Fault> fault;
        {
            // The request is recorded before any fault acts, so even a dropped request appears in
            // requests().
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(r);
            fault = takeFault(r.method, r.path);
        }
        Connection* conn = currentConnection();
        // This clears any mute(true) that the 100-continue handler set on this connection.
        if (conn)
            conn->mute(false);
        const bool needsConnection = fault &&
            (fault->kind == Fault::Kind::NeverAnswer || fault->kind == Fault::Kind::CloseWithoutReply ||
             fault->kind == Fault::Kind::Drip || fault->kind == Fault::Kind::EndlessBody ||
             fault->kind == Fault::Kind::EndlessHeaders);
        // These kinds write to or close the socket themselves, which needs the Connection.
        if (needsConnection && !conn)
            throw std::logic_error("connection faults need the simulator's own server loop");

        // The delay runs without the mutex held. If stop() interrupts it, the request ends with
        // the connection dropped and no reply.
        if (fault && fault->delayMs > 0 && !pause(fault->delayMs)) {
            if (conn)
                conn->drop();
            return;
        }
        if (fault) {
            switch (fault->kind) {
            case Fault::Kind::Reply:
                res.status = fault->status;
                if (!fault->location.empty())
                    res.set_header("Location", fault->location);
                res.set_content(fault->body, fault->type.empty() ? kText : fault->type);
                return;
            case Fault::Kind::NeverAnswer:
                // The client waits until it leaves or until stop(); the connection is dropped
                // without a reply either way.
                hold(conn);
                conn->drop();
                return;
            case Fault::Kind::CloseWithoutReply:
                conn->drop();
                return;
            case Fault::Kind::EndlessHeaders:
                sendEndlessHeaders(conn, *fault);
                conn->drop();
                return;
            case Fault::Kind::EndlessBody:
            case Fault::Kind::Normal:
            case Fault::Kind::TruncatedBody:
            case Fault::Kind::Drip:
                break;
            }
        }

        // The normal answer is computed only after any delay, so it reflects the state at the
        // moment of sending.
        Reply reply;
        {
            std::lock_guard<std::mutex> lock(mutex);
            reply = route(r);
        }
        if (fault && !fault->type.empty())
            reply.type = fault->type;
        res.status = reply.status;

        if (fault && fault->kind == Fault::Kind::TruncatedBody) {
            // The provider sends half the body and then fails, which makes httplib close the connection.
            auto body = std::make_shared<std::string>(std::move(reply.body));
            // Example: a 40-byte body is announced as 40 bytes, 20 are sent, and then the provider
            // returns false. An empty body is announced as 16 bytes with none sent.
            const std::size_t announced = std::max<std::size_t>(body->size(), 16);
            const std::size_t sent = body->size() / 2;
            res.set_content_provider(announced, reply.type,
                                     [body, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset < sent)
                                             sink.write(body->data() + offset, sent - offset);
                                         return false;
                                     });
            return;
        }
        if (fault && fault->kind == Fault::Kind::Drip) {
            auto body = std::make_shared<std::string>(std::move(reply.body));
            // The interval is at least 1 ms.
            const int everyMs = std::max(1, fault->dripEveryMs);
            res.set_content_provider(
                body->size(), reply.type,
                [this, body, conn, everyMs](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    // Each call writes one byte. Returning true on the last byte ends the body
                    // normally, while a failed write, stop() or a departed client ends it early.
                    if (offset >= body->size() || !sink.write(body->data() + offset, 1))
                        return false;
                    return offset + 1 == body->size() || waitWhileConnected(conn, everyMs);
                });
            return;
        }
        if (fault && fault->kind == Fault::Kind::EndlessBody) {
            auto pattern = std::make_shared<std::string>(reply.body.empty() ? std::string("x") : reply.body);
            const std::size_t piece = fault->pieceBytes;
            const int everyMs = fault->dripEveryMs;
            res.set_chunked_content_provider(
                reply.type, [this, pattern, conn, piece, everyMs](std::size_t offset, httplib::DataSink& sink) {
                    // The chunk picks up the pattern at the stream offset, so the repetition
                    // continues without a seam across chunks.
                    const std::string bytes = repeated(*pattern, offset, piece);
                    if (!sink.write(bytes.data(), bytes.size()))
                        return false;
                    return everyMs > 0 ? waitWhileConnected(conn, everyMs) : !stopping && !conn->peerGone();
                });
            return;
        }
        if (reply.untyped && conn) {
            // httplib always names a content type, so this reply is written by hand; the connection
            // then closes, as its header says.
            const std::string head = "HTTP/1.1 " + std::to_string(reply.status) +
                " OK\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
            sendAll(conn->socket(), head + reply.body);
            conn->drop();
            return;
        }
        res.set_content(reply.body, reply.type);
    }
};

ScannerSim::ScannerSim() : impl_(std::make_unique<Impl>()) {}

ScannerSim::~ScannerSim() { stop(); }

// Port 0 asks for any free port. The result is the bound port, or -1 when binding fails. It calls
// stop() first, so start() also restarts a running simulator.
int ScannerSim::start(int port, const std::string& host)
{
    stop();
    impl_->stopping = false;
    auto server =
        std::make_unique<ConnectionServer>(impl_->stopping, [this](int clientPort, bool closed, bool closedByClient) {
            impl_->connectionSeen(clientPort, closed, closedByClient);
        });
    // A client may fetch a whole batch of pages over one connection.
    server->set_keep_alive_max_count(1000);
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
    // Every path under each of these methods goes to handle(), which does all the routing itself.
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Delete(".*", handler);
    server->Patch(".*", handler);
    server->Options(".*", handler);
    // This runs under the mutex. It mutes the connection when continues are withheld or when the
    // pending fault would drop or hold the request, and it always returns 100.
    server->set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        Connection* conn = currentConnection();
        if (conn && (impl_->withholdContinue || impl_->silentFaultPending(req.method, req.path)))
            conn->mute(true);
        return 100;
    });

    // The library lets a second server share a taken port (SO_REUSEPORT), and the requests would then be
    // split between two scanners: only a port in TIME_WAIT may be taken again.
    server->set_socket_options([](auto sock) {
        // Only SO_REUSEADDR is set here.
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    int bound = -1;
    if (port == 0)
        bound = server->bind_to_any_port(host);
    else if (server->bind_to_port(host, port))
        bound = port;
    // On failure the unbound server is destroyed when this function returns.
    if (bound <= 0)
        return -1;

    // If listen_after_bind() returns without the server ever running, finished ends the wait
    // below, which would otherwise spin for ever.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The thread gets the raw pointer; moving the unique_ptr into impl_ below leaves the object in
    // place until stop() resets it after join().
    impl_->thread = std::thread([s = server.get(), finished] {
        s->listen_after_bind();
        *finished = true;
    });
    // stop() can only end a server that has entered its accept loop.
    while (!server->is_running() && !*finished)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    impl_->server = std::move(server);
    impl_->host = host;
    impl_->port = bound;
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->addLog("INFO", "HTTP service listening on " + host + ":" + std::to_string(bound));
    return bound;
}

void ScannerSim::stop()
{
    if (!impl_->server)
        return;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // stopping is set under the mutex so that a waiter between checking its predicate and
        // blocking cannot miss the notify_all() below.
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    // The server is stopped only after the waits are woken, so the handlers still held in delays
    // or holds can return and let the listen thread finish.
    impl_->server->stop();
    if (impl_->thread.joinable())
        impl_->thread.join();
    impl_->server.reset();
    impl_->port = -1;
}

bool ScannerSim::running() const { return impl_->server && impl_->server->is_running(); }

int ScannerSim::port() const { return impl_->port; }

std::string ScannerSim::address() const { return impl_->host + ":" + std::to_string(impl_->port); }

std::vector<RecordedRequest> ScannerSim::requests() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

void ScannerSim::clearRequests()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->requests.clear();
}

std::vector<ConnectionRecord> ScannerSim::connections() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->connections;
}

// The fault is appended, so an earlier rule for the same method and path keeps taking precedence.
void ScannerSim::addFault(const std::string& method, const std::string& path, Fault fault, FaultMode mode)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.push_back(Impl::FaultEntry {method, path, std::move(fault), mode});
}

void ScannerSim::clearFaults()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.clear();
}

void ScannerSim::setWithholdContinue(bool withhold)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->withholdContinue = withhold;
}

bool ScannerSim::sessionOpen() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->session.has_value();
}

std::string ScannerSim::sessionId() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->session ? impl_->session->id : std::string();
}

std::string ScannerSim::sessionState() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->sessionState();
}

nlohmann::json ScannerSim::configuration() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->config;
}

// The value is not validated; textOf(), dpiOf() and putConfiguration() each cope with a
// non-object.
void ScannerSim::setConfiguration(const nlohmann::json& configuration)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->config = configuration;
}

nlohmann::json ScannerSim::defaultConfiguration() { return scanner_sim::defaultConfiguration(); }

void ScannerSim::setPages(int pages)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Negative counts become 0, and the value applies from the next StartScan on.
    impl_->pages = std::max(0, pages);
}

void ScannerSim::setScanDuration(int ms)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->scanMs = std::max(0, ms);
}

void ScannerSim::finishScan()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // A zero duration makes the refresh below deliver every remaining page at once.
    if (impl_->scanning())
        impl_->session->batch.durationMs = 0;
    impl_->refresh();
}

void ScannerSim::advanceScan(int ms)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Moving the start back lengthens the elapsed time. With 3 pages over 3000 ms,
    // advanceScan(2000) right after StartScan makes 2 pages available.
    if (impl_->scanning())
        impl_->session->batch.start -= std::chrono::milliseconds(ms);
    impl_->refresh();
}

void ScannerSim::setScannerState(std::optional<std::string> state)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Passing nullopt restores the state derived from the session.
    impl_->scannerStateOverride = std::move(state);
}

int ScannerSim::pageCount() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->scannedCount();
}

int ScannerSim::storedPageCount() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Without a session this is 0; otherwise it is the pages scanned so far minus those deleted.
    return impl_->session ? impl_->scannedCount() - static_cast<int>(impl_->session->deleted.size()) : 0;
}

bool ScannerSim::hasPage(int number) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->pageExists(number);
}

void ScannerSim::setPageContent(int number, PageContent content)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->pageContents[number] = std::move(content);
}

void ScannerSim::setEveryPageContent(PageContent content)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->everyPage = std::move(content);
}

void ScannerSim::clearPageContents()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->pageContents.clear();
    impl_->everyPage.reset();
}

std::string ScannerSim::pageBody(int number) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // This returns what GET would serve for that number, even when the page has not been scanned
    // or was deleted.
    return impl_->page(number).body;
}

}  // namespace scanner_sim
