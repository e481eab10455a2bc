// A simulated network document scanner: the scanner side of every HTTP endpoint the client uses.
// Tests start it in-process on a free loopback port; the scanner-sim program serves it for manual runs.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace scanner_sim {

// One request as the simulator received it.
struct RecordedRequest
{
    std::string method;
    std::string path;                                          // without the query
    std::string query;                                         // raw, without the "?"
    std::vector<std::pair<std::string, std::string>> headers;  // every header sent, names as sent
    std::string body;                                          // whole, after de-chunking
    bool chunked = false;                                      // the body came with Transfer-Encoding: chunked
    int clientPort = 0;  // the client's port: requests over one connection share it

    // Header lookup ignores the case of the name; empty when absent.
    bool hasHeader(const std::string& name) const;
    std::string header(const std::string& name) const;
};

// A way for one endpoint to misbehave. Every kind waits `delayMs` first.
struct Fault
{
    enum class Kind
    {
        Normal,             // the normal reply; with `type` set, under that content type
        Reply,              // `status` with `body` under `type` instead of the normal reply; nothing changes
        NeverAnswer,        // the request is read and nothing is ever sent, until the client leaves or stop()
        CloseWithoutReply,  // the connection is closed before a single reply byte; nothing changes
        TruncatedBody,      // the normal reply announces its whole length, sends half of its body and closes
        Drip,               // the normal reply announces its whole length, then sends its body one byte every
                            // `dripEveryMs`, until the body is out, the client leaves or stop()
        EndlessBody,        // the normal reply's status and type with a chunked body that never ends:
                            // `pieceBytes` bytes (the normal body over and over) every `dripEveryMs`,
                            // until the client leaves or stop()
        EndlessHeaders,     // a status line "200 OK", then header lines without end, `pieceBytes` bytes
                            // every `dripEveryMs`, until the client leaves or stop()
    };

    Kind kind = Kind::Normal;
    int status = 200;
    std::string body;
    std::string type;  // content type; empty keeps the normal one
    int delayMs = 0;
    int dripEveryMs = 0;         // Drip, EndlessBody, EndlessHeaders
    std::size_t pieceBytes = 1;  // EndlessBody, EndlessHeaders

    static Fault reply(int status, std::string body, std::string type = "text/plain");
    static Fault okBody(std::string body, std::string type = "application/json");  // any 200 body, e.g. wrong key types
    static Fault malformedJson();  // 200 with a status document cut off mid-way
    static Fault delayed(int ms);
    static Fault withContentType(std::string type);
    static Fault neverAnswer();
    static Fault closeWithoutReply();
    static Fault truncatedBody();
    static Fault drip(int everyMs);
    // At full speed with the defaults; endlessBody(2, 1000) drips 2 bytes a second.
    static Fault endlessBody(std::size_t pieceBytes = 64 * 1024, int everyMs = 0);
    static Fault endlessHeaders(std::size_t pieceBytes = 4096, int everyMs = 0);
    // `status` (a redirection, 302 by default) with a Location header naming `location`; nothing changes.
    static Fault redirect(std::string location, int status = 302);

    std::string location;  // Reply: sent as the Location header when not empty
};

// What a page is served as, in place of the page the configuration would give.
struct PageContent
{
    std::string body;
    std::optional<std::string> type;  // nullopt: the reply carries no Content-Type header at all
};

// One connection a client made, as the simulator saw it.
struct ConnectionRecord
{
    int clientPort = 0;           // as RecordedRequest::clientPort of the requests it carried
    bool open = true;             // not closed yet
    bool closedByClient = false;  // closed because the client closed its side, not the simulator
};

enum class FaultMode
{
    OneShot,
    Persistent
};

class ScannerSim
{
public:
    static constexpr const char* kModel = "DS-Sim 900";

    ScannerSim();
    ~ScannerSim();
    ScannerSim(const ScannerSim&) = delete;
    ScannerSim& operator=(const ScannerSim&) = delete;

    // Binds host:port (0 picks a free port) and serves on a background thread; the port, or -1 when binding failed.
    // A port that another server listens on is refused, whatever that server's socket options.
    int start(int port = 0, const std::string& host = "127.0.0.1");
    // Returns promptly, also while a connection is held by a NeverAnswer fault.
    void stop();
    bool running() const;
    int port() const;
    std::string address() const;  // "host:port"

    std::vector<RecordedRequest> requests() const;
    void clearRequests();
    // Every connection accepted since start(), in order; clearRequests() leaves them.
    std::vector<ConnectionRecord> connections() const;

    // `path` is matched without the query, `method` exactly ("GET", "PUT", ...); a path ending in "*"
    // matches every path that starts with the rest ("/api/session/image/*": every page). The first
    // matching fault applies.
    void addFault(const std::string& method, const std::string& path, Fault fault, FaultMode mode = FaultMode::OneShot);
    void clearFaults();

    // Never answer "Expect: 100-continue" with an interim reply; the body is still read when it comes.
    void setWithholdContinue(bool withhold);

    bool sessionOpen() const;
    std::string sessionId() const;     // empty without a session
    std::string sessionState() const;  // "Ready", "Scanning" or "Done Scanning"; empty without a session
    // The stored configuration: the object of 21 keys that GET returns inside "Configuration".
    nlohmann::json configuration() const;
    // Replaces the stored configuration as given, unchecked (a test may leave keys out or store odd values).
    void setConfiguration(const nlohmann::json& configuration);
    static nlohmann::json defaultConfiguration();

    // Scan batches: `pages` pages arrive one by one, evenly over `ms`; both take effect at the next Start Scan.
    void setPages(int pages);
    void setScanDuration(int ms);
    void finishScan();         // the running batch completes at once with all its pages
    void advanceScan(int ms);  // the running batch behaves as if it had started `ms` earlier
    // Reported as "ScannerState" instead of the state that follows from the session; nullopt ends the override.
    void setScannerState(std::optional<std::string> state);

    int pageCount() const;        // pages scanned in the current batch ("NumImagesScanned")
    int storedPageCount() const;  // those not deleted ("NumImagesStored")
    bool hasPage(int number) const;

    // Page `number` is served with these bytes and content type (or none), from now on and in every
    // later batch, until clearPageContents(). setEveryPageContent covers the pages without their own.
    void setPageContent(int number, PageContent content);
    void setEveryPageContent(PageContent content);
    void clearPageContents();
    // The bytes GET of page `number` returns while the page is there.
    std::string pageBody(int number) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace scanner_sim
