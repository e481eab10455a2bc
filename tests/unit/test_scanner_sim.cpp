// The scanner simulator seen from a client: libcurl and raw sockets against a simulator on a free loopback port.
#include "scanner_sim/ScannerSim.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qpdf/QPDF.hh>

#include "tests/shared/read_pdf.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;
using scanner_sim::Fault;
using scanner_sim::FaultMode;
using scanner_sim::ScannerSim;
using Clock = std::chrono::steady_clock;

namespace {

struct HttpResult
{
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string type;
    std::string body;
    long elapsedMs = 0;
};

struct HttpRequest
{
    std::string method = "GET";
    std::string path;
    std::string body;
    bool chunked = false;   // PUT without a length, as the client sends its configuration
    std::size_t piece = 7;  // bytes handed to libcurl per read call when chunked
    long timeoutMs = 5000;
};

struct Upload
{
    const std::string* body;
    std::size_t offset;
    std::size_t piece;
};

size_t collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

size_t feed(char* buffer, size_t size, size_t count, void* source)
{
    auto* up = static_cast<Upload*>(source);
    const size_t n = std::min({size * count, up->piece, up->body->size() - up->offset});
    std::copy_n(up->body->data() + up->offset, n, buffer);
    up->offset += n;
    return n;
}

// One exchange on `handle` (a fresh one when null), in the ways the client makes them.
HttpResult perform(const std::string& base, const HttpRequest& req, CURL* handle = nullptr)
{
    // A caller's handle is reused so its cached connections stay open between exchanges; a handle
    // made here is freed before returning, so every such call opens its own connection.
    CURL* curl = handle ? handle : curl_easy_init();
    // Clears options left by the previous exchange on a reused handle, such as upload mode or a
    // custom method. curl_easy_reset keeps the live connections, which the keep-alive tests rely
    // on.
    curl_easy_reset(curl);
    HttpResult result;
    const std::string url = base + req.path;
    // Lives on this frame for the whole of curl_easy_perform, so the read callback always sees a
    // valid cursor into req.body.
    Upload upload {&req.body, 0, req.piece};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, req.timeoutMs);
    // POST with a known size: libcurl sends Content-Length and, with no header set here, its
    // default form content type, which the session test expects to see recorded.
    if (req.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, feed);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(req.body.size()));
    } else if (req.method == "PUT") {
        // CURLOPT_UPLOAD makes libcurl send PUT. Without a size it uses chunked transfer encoding;
        // with one it sends Content-Length.
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, feed);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        if (!req.chunked)
            curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    } else if (req.method != "GET") {
        // Only the method name changes. No body is attached, so DELETE and OPTIONS go out empty.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    const auto began = Clock::now();
    // Transfer failures are kept in code rather than thrown, so the fault tests can compare
    // CURLE_GOT_NOTHING, CURLE_PARTIAL_FILE or CURLE_OPERATION_TIMEDOUT.
    result.code = curl_easy_perform(curl);
    result.elapsedMs =
        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count());
    // Stays 0 when no response line was parsed, as after a dropped connection or a timeout.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    const char* type = nullptr;
    // The pointer belongs to the handle and lasts only until the handle is reused or cleaned up,
    // so it is copied into a string here.
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        result.type = type;
    // Only handles made by perform are freed; a caller's handle stays with the caller, connections
    // included.
    if (!handle)
        curl_easy_cleanup(curl);
    return result;
}

// Big-endian 16-bit value at byte at; bytes 0x01 0x2C give 300. The caller must make sure two
// bytes exist, because operator[] does no bounds check.
unsigned be16(const std::string& s, std::size_t at)
{
    return (static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]);
}

// Big-endian 32-bit value built from two 16-bit halves; bytes 00 00 01 2C give 300.
std::uint32_t be32(const std::string& s, std::size_t at)
{
    return (std::uint32_t(be16(s, at)) << 16) | be16(s, at + 2);
}

// The JFIF APP0 segment's units and horizontal density; units 1 means dots per inch.
bool jfifDensity(const std::string& jpeg, int& units, int& x, int& y)
{
    // At least 18 bytes are needed so bytes 13 to 17 can be read. The marker and identifier checks
    // reject anything that does not open with a JFIF APP0 segment.
    if (jpeg.size() < 18 || jpeg.compare(0, 4, "\xFF\xD8\xFF\xE0") != 0 ||
        jpeg.compare(6, 5, std::string("JFIF\0", 5)) != 0)
        return false;
    // JFIF keeps the density units at byte 13 and the big-endian X and Y densities at bytes 14 and
    // 16, so 0x00 0xC8 at byte 14 reads as 200.
    units = static_cast<unsigned char>(jpeg[13]);
    x = static_cast<int>(be16(jpeg, 14));
    y = static_cast<int>(be16(jpeg, 16));
    return true;
}

// XResolution (as a whole number) and ResolutionUnit of a TIFF's first directory.
bool tiffResolution(const std::string& tiff, int& dpi, int& unit)
{
    // Eight bytes cover the byte-order mark, the magic number and the offset of the first
    // directory.
    if (tiff.size() < 8)
        return false;
    // The header sets the byte order: the little-endian mark sets little, the big-endian mark
    // leaves it false, and anything else is not a TIFF.
    const bool little = tiff.compare(0, 4, std::string("II*\0", 4)) == 0;
    if (!little && tiff.compare(0, 4, std::string("MM\0*", 4)) != 0)
        return false;
    // Reads go through at(), so an offset past the end throws std::out_of_range, which gtest
    // reports as a failure, instead of reading beyond the string.
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(tiff.at(at)), b = static_cast<unsigned char>(tiff.at(at + 1));
        return little ? (a | (b << 8)) : ((a << 8) | b);
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? (u16(at) | (u16(at + 2) << 16)) : ((u16(at) << 16) | u16(at + 2));
    };
    // Offset of the first image file directory, stored at byte 4.
    const std::uint32_t ifd = u32(4);
    // The directory opens with a 16-bit entry count. Each 12-byte entry then holds tag, type,
    // count and a 4-byte value or offset.
    const std::uint32_t entries = u16(ifd);
    // Reset first, so a file that lacks either tag reports 0 for it.
    dpi = unit = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        // Entry i starts after the 2-byte count; with the directory at byte 8, entry 3 starts at 8
        // + 2 + 36 = 46.
        const std::size_t e = ifd + 2 + 12 * i;
        const std::uint32_t tag = u16(e);
        if (tag == 282) {  // XResolution, a rational stored elsewhere
            // The value field holds the offset of numerator and denominator. 300/1 and 600/2 both
            // give 300, and a fractional result is truncated by the integer division.
            const std::uint32_t at = u32(e + 8);
            dpi = static_cast<int>(u32(at) / u32(at + 4));
        } else if (tag == 296) {  // ResolutionUnit, a short stored in place
            // A short fits in the value field and sits in its first two bytes in either byte
            // order, so reading at e + 8 works for both.
            unit = static_cast<int>(u16(e + 8));
        }
    }
    // Success needs a positive XResolution; unit can still be 0 when that tag is missing.
    return dpi > 0;
}

// The keys a configuration read must carry, in sorted order. nlohmann::json objects keep their
// keys sorted, so comparing the collected list with this one checks the exact key set, with
// nothing missing and nothing extra.
const std::vector<std::string> kConfigurationKeys = {"AutoStart",
                                                     "BackgroundSmoothingAggressiveness",
                                                     "BackgroundSmoothingMode",
                                                     "BinarizationContrast",
                                                     "BinarizationMode",
                                                     "ColorAutoBrightnessMode",
                                                     "ColorBalanceAggressiveness",
                                                     "ColorBalanceBlue",
                                                     "ColorBalanceGreen",
                                                     "ColorBalanceMode",
                                                     "ColorBalanceRed",
                                                     "ColorDropOut",
                                                     "ColorDropOutAggressiveness",
                                                     "ColorMode",
                                                     "DPI",
                                                     "ForegroundBoldnessAggressiveness",
                                                     "ForegroundBoldnessMode",
                                                     "MaxDocumentLength",
                                                     "OutputType",
                                                     "ScanSide",
                                                     "SkipBlankPages"};

// Each test gets its own started simulator and a base URL for it. openSession stores the session
// id in id, so q() can append it to later paths.
class ScannerSimTest : public ::testing::Test
{
protected:
    // libcurl's global setup runs once for the suite, before any handle is made.
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_ALL); }

    void SetUp() override
    {
        // start returns the bound port, and a non-positive value counts as failure; the ASSERT
        // ends the test before any request is sent.
        port = sim.start();
        ASSERT_GT(port, 0);
        // address() gives host and port; the recorded Host header is later compared with it.
        base = "http://" + sim.address();
    }

    HttpResult get(const std::string& path, long timeoutMs = 5000)
    {
        HttpRequest r;
        r.path = path;
        r.timeoutMs = timeoutMs;
        // Each helper sends on a fresh handle, so every call opens its own connection.
        return perform(base, r);
    }
    HttpResult post(const std::string& path, const std::string& body = {})
    {
        HttpRequest r;
        r.method = "POST";
        r.path = path;
        r.body = body;
        return perform(base, r);
    }
    HttpResult put(const std::string& path, const std::string& body)
    {
        HttpRequest r;
        r.method = "PUT";
        r.path = path;
        r.body = body;
        // PUT always goes without a length, the way the client sends its configuration.
        r.chunked = true;
        return perform(base, r);
    }
    HttpResult del(const std::string& path)
    {
        HttpRequest r;
        r.method = "DELETE";
        r.path = path;
        return perform(base, r);
    }

    // Opens a session as user tester and stores its id. On a reply without SessionId it returns
    // empty and leaves id as it was.
    std::string openSession()
    {
        const HttpResult r = post("/api/session", R"({"OCPUserName":"tester"})");
        EXPECT_EQ(r.status, 200) << r.body;
        // Parsing without exceptions turns a non-JSON reply into a discarded value that later
        // checks fail on, instead of a throw.
        const auto doc = json::parse(r.body, nullptr, false);
        if (doc.is_discarded() || !doc.contains("SessionId"))
            return {};
        id = doc["SessionId"].get<std::string>();
        return id;
    }

    // Query string for the current id; before any session is opened, the value is empty.
    std::string q() const { return "?SessionId=" + id; }

    json sessionStatus()
    {
        const HttpResult r = get("/api/session" + q());
        EXPECT_EQ(r.status, 200) << r.body;
        return json::parse(r.body, nullptr, false);
    }

    // ScannerState from the scanner status, which needs no session. "<bad json>" makes a parse
    // failure show up in the compared value.
    std::string scannerState()
    {
        const auto doc = json::parse(get("/api/scanner/status").body, nullptr, false);
        return doc.is_discarded() ? "<bad json>" : doc["Status"]["ScannerState"].get<std::string>();
    }

    // A finished batch of `pages` pages in a fresh session.
    void scanBatch(int pages)
    {
        // A fresh session and a 60-second scan that cannot finish on its own during the test, so
        // finishScan, not timing, decides when the batch completes.
        openSession();
        sim.setPages(pages);
        sim.setScanDuration(60000);
        ASSERT_EQ(post("/api/session/StartScan" + q()).status, 200);
        sim.finishScan();
        ASSERT_EQ(sim.sessionState(), "Done Scanning");
    }

    ScannerSim sim;
    int port = 0;
    std::string base;
    std::string id;
};

// ---------------------------------------------------------------- session and scanner status

TEST_F(ScannerSimTest, ScannerStateFollowsTheSession)
{
    // With no session, the scanner reports Idle and the simulator's model name.
    const auto doc = json::parse(get("/api/scanner/status").body);
    EXPECT_EQ(doc["Status"]["Mdl"], "DS-Sim 900");
    EXPECT_EQ(doc["Status"]["ScannerState"], "Idle");

    openSession();
    // Opening a session makes the scanner Ready; a running scan makes it Scanning, and a finished
    // batch makes it Ready again.
    EXPECT_EQ(scannerState(), "Ready");
    sim.setScanDuration(60000);
    ASSERT_EQ(post("/api/session/StartScan" + q()).status, 200);
    EXPECT_EQ(scannerState(), "Scanning");
    sim.finishScan();
    EXPECT_EQ(scannerState(), "Ready");

    // A forced state overrides the derived one without closing the session; nullopt goes back to
    // the state the session implies.
    sim.setScannerState("Idle");
    EXPECT_EQ(scannerState(), "Idle");
    EXPECT_TRUE(sim.sessionOpen());
    sim.setScannerState(std::nullopt);
    EXPECT_EQ(scannerState(), "Ready");

    ASSERT_EQ(del("/api/session" + q()).status, 200);
    // Ending the session makes the scanner Idle again.
    EXPECT_EQ(scannerState(), "Idle");
}

TEST_F(ScannerSimTest, SessionOpensOnceAndEndsWithItsPages)
{
    const std::string first = openSession();
    // Session ids are expected to be 16 lowercase hex characters.
    ASSERT_EQ(first.size(), 16u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(sim.sessionOpen());
    EXPECT_EQ(sim.sessionId(), first);

    // A second session while one is open is refused with 423 and a non-empty reason, and the first
    // id stays in place.
    const HttpResult locked = post("/api/session", R"({"OCPUserName":"someone else"})");
    EXPECT_EQ(locked.status, 423);
    EXPECT_FALSE(locked.body.empty());
    EXPECT_EQ(sim.sessionId(), first);

    const json status = sessionStatus();
    const json& s = status["Status"];
    EXPECT_EQ(s["State"], "Ready");
    // Types matter as well as values: the counts are JSON integers, while PaperDetected and
    // LastError are strings, so the test compares with "0" rather than 0.
    EXPECT_TRUE(s["NumImagesScanned"].is_number_integer());
    EXPECT_TRUE(s["NumImagesStored"].is_number_integer());
    EXPECT_TRUE(s["PercentAvailable"].is_number_integer());
    EXPECT_TRUE(s["PaperDetected"].is_string());
    EXPECT_TRUE(s["LastError"].is_string());
    EXPECT_EQ(s["NumImagesScanned"], 0);
    EXPECT_EQ(s["PaperDetected"], "0");

    sim.setPages(2);
    // A duration of 0 makes both pages exist as soon as StartScan returns.
    sim.setScanDuration(0);
    ASSERT_EQ(post("/api/session/StartScan" + q()).status, 200);
    EXPECT_TRUE(sim.hasPage(2));

    EXPECT_EQ(del("/api/session" + q()).status, 200);
    EXPECT_FALSE(sim.sessionOpen());
    // Deleting the session drops its pages along with it.
    EXPECT_EQ(sim.pageCount(), 0);
    const HttpResult gone = get("/api/session" + q());
    // The old id is now unknown, which gives 405 with the session message rather than 404.
    EXPECT_EQ(gone.status, 405);
    EXPECT_EQ(gone.body.rfind("Session must first be created", 0), 0u) << gone.body;

    // Every opened session gets a new id.
    EXPECT_NE(openSession(), first);
}

TEST_F(ScannerSimTest, SessionRequestNeedsTheUserObject)
{
    // Each body fails in its own way: empty, form-encoded, broken JSON, an array, a bare string,
    // an object without the key, a non-string or null user, or a differently named key. All must
    // give 400 and open nothing.
    for (const std::string body : {"", "OCPUserName=tester", "{", "[]", "\"tester\"", "{}", R"({"OCPUserName":5})",
                                   R"({"OCPUserName":null})", R"({"User":"tester"})"}) {
        const HttpResult r = post("/api/session", body);
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_FALSE(sim.sessionOpen()) << body;
    }
    // The client's POST carries libcurl's form content type; the JSON body still counts.
    openSession();
    // requests() returns a copy; its last entry is the POST that openSession just made.
    const auto recorded = sim.requests().back();
    EXPECT_EQ(recorded.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(recorded.body, R"({"OCPUserName":"tester"})");
}

TEST_F(ScannerSimTest, EverySessionEndpointChecksTheId)
{
    // Every session endpoint, using page 1 for the image ones.
    const std::vector<std::pair<std::string, std::string>> endpoints = {
        {"GET", "/api/session"},
        {"DELETE", "/api/session"},
        {"POST", "/api/session/StartScan"},
        {"POST", "/api/session/StopScan"},
        {"GET", "/api/session/configuration"},
        {"PUT", "/api/session/configuration"},
        {"GET", "/api/session/image/1"},
        {"DELETE", "/api/session/image/1"},
    };
    // PUT carries a valid chunked configuration, so only the id can be the reason for a refusal.
    auto send = [&](const std::string& method, const std::string& path) {
        HttpRequest r;
        r.method = method;
        r.path = path;
        if (method == "PUT") {
            r.body = R"({"Configuration":{"DPI":200}})";
            r.chunked = true;
        }
        return perform(base, r);
    };
    auto expectRefused = [](const HttpResult& r, const std::string& what) {
        EXPECT_EQ(r.status, 405) << what;
        EXPECT_EQ(r.body.rfind("Session must first be created", 0), 0u) << what << ": " << r.body;
    };

    // With no session at all, even a well-formed id is refused.
    for (const auto& [method, path] : endpoints)
        expectRefused(send(method, path + "?SessionId=0123456789abcdef"), "no session: " + method + " " + path);

    scanBatch(1);
    for (const auto& [method, path] : endpoints) {
        // Three bad forms against a live session: the id plus one extra character, an empty value,
        // and no query at all.
        expectRefused(send(method, path + "?SessionId=" + id + "0"), "wrong id: " + method + " " + path);
        expectRefused(send(method, path + "?SessionId="), "empty id: " + method + " " + path);
        expectRefused(send(method, path), "no query: " + method + " " + path);
    }
    // None of the refused requests changed anything.
    EXPECT_TRUE(sim.sessionOpen());
    EXPECT_TRUE(sim.hasPage(1));
    // 300 stays stored although every refused PUT asked for 200.
    EXPECT_EQ(sim.configuration()["DPI"], 300);
    EXPECT_EQ(sim.sessionState(), "Done Scanning");
}

// ---------------------------------------------------------------- scanning

TEST_F(ScannerSimTest, PagesArriveOverTimeUntilDoneScanning)
{
    openSession();
    sim.setPages(3);
    // Three pages over 300 ms, so the first status read is expected mid-batch with fewer than
    // three pages.
    sim.setScanDuration(300);
    ASSERT_EQ(post("/api/session/StartScan" + q()).status, 200);

    json s = sessionStatus()["Status"];
    EXPECT_EQ(s["State"], "Scanning");
    EXPECT_EQ(s["PaperDetected"], "1");
    EXPECT_LT(s["NumImagesScanned"].get<int>(), 3);

    // Polls every 20 ms for up to 3 s; the scanned count must never go down from one read to the
    // next.
    int last = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (s["State"] != "Done Scanning" && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s = sessionStatus()["Status"];
        EXPECT_GE(s["NumImagesScanned"].get<int>(), last);
        last = s["NumImagesScanned"].get<int>();
    }
    EXPECT_EQ(s["State"], "Done Scanning");
    EXPECT_EQ(s["NumImagesScanned"], 3);
    EXPECT_EQ(s["NumImagesStored"], 3);
    EXPECT_EQ(s["PaperDetected"], "0");
    // Stored pages use up space, so PercentAvailable falls below 100.
    EXPECT_LT(s["PercentAvailable"].get<int>(), 100);
}

TEST_F(ScannerSimTest, StartScanWhileScanningIsRefusedAndStopScanEndsTheBatch)
{
    openSession();
    sim.setPages(5);
    sim.setScanDuration(50000);  // a page every 10 s
    ASSERT_EQ(post("/api/session/StartScan" + q()).status, 200);
    // Advancing 20.5 s of simulated time passes the page marks at 10 s and 20 s but not the one at
    // 30 s, so exactly two pages exist.
    sim.advanceScan(20500);
    EXPECT_EQ(sim.pageCount(), 2);

    const HttpResult again = post("/api/session/StartScan" + q());
    // A second StartScan during a scan is refused with 405, and the reply says why.
    EXPECT_EQ(again.status, 405);
    EXPECT_NE(again.body.find("Scanning already Active"), std::string::npos) << again.body;

    // StopScan ends the batch at the pages already made: page 2 exists, and page 3 never will.
    EXPECT_EQ(post("/api/session/StopScan" + q()).status, 200);
    json s = sessionStatus()["Status"];
    EXPECT_EQ(s["State"], "Done Scanning");
    EXPECT_EQ(s["NumImagesScanned"], 2);
    EXPECT_EQ(get("/api/session/image/2" + q()).status, 200);
    EXPECT_EQ(get("/api/session/image/3" + q()).status, 404);

    // A new batch drops the pages of the last one.
    ASSERT_EQ(post("/api/session/StartScan" + q()).status, 200);
    // StartScan again clears the previous batch at once, so page 1 is gone while the new scan
    // runs.
    EXPECT_EQ(sessionStatus()["Status"]["State"], "Scanning");
    EXPECT_EQ(get("/api/session/image/1" + q()).status, 404);
    sim.finishScan();
    s = sessionStatus()["Status"];
    EXPECT_EQ(s["State"], "Done Scanning");
    // finishScan completes all five pages set earlier.
    EXPECT_EQ(s["NumImagesScanned"], 5);
}

// ---------------------------------------------------------------- configuration

TEST_F(ScannerSimTest, ConfigurationReadsBackAllKeys)
{
    openSession();
    const HttpResult r = get("/api/session/configuration" + q());
    ASSERT_EQ(r.status, 200);
    // The content type is compared whole, so any added parameter such as a charset would fail.
    EXPECT_EQ(r.type, "application/json");
    const json doc = json::parse(r.body);
    ASSERT_TRUE(doc["Configuration"].is_object());
    std::vector<std::string> keys;
    // items() on a nlohmann::json object walks the keys in sorted order.
    for (const auto& [key, value] : doc["Configuration"].items())
        keys.push_back(key);
    EXPECT_EQ(keys, kConfigurationKeys);
    EXPECT_EQ(doc["Configuration"], ScannerSim::defaultConfiguration());
}

TEST_F(ScannerSimTest, ChunkedConfigurationIsReadWholeAndMerged)
{
    openSession();
    // The client's full set: compact, keys in order, sent without a length.
    const json sent = {{"Configuration",
                        {{"AutoStart", 1},
                         {"BackgroundSmoothingAggressiveness", -10},
                         {"BackgroundSmoothingMode", "AutomaticAdvanced"},
                         {"BinarizationMode", "None"},
                         {"ColorAutoBrightnessMode", "Automatic"},
                         {"ColorBalanceBlue", -50},
                         {"ColorBalanceGreen", 50},
                         {"ColorBalanceMode", "Manual"},
                         {"ColorBalanceRed", 7},
                         {"ColorDropOut", "OrangeAndRed"},
                         {"ColorDropOutAggressiveness", 10},
                         {"ColorMode", "Color_BW"},
                         {"DPI", 200},
                         {"ForegroundBoldnessMode", "None"},
                         {"MaxDocumentLength", 25},
                         {"OutputType", "SinglePageColorPDFPlus2TIFs"},
                         {"ScanSide", "Simplex"},
                         {"SkipBlankPages", 1}}}};
    // dump() with no indent gives compact text with keys in sorted order, which is how the client
    // sends it.
    const std::string body = sent.dump();
    const HttpResult r = put("/api/session/configuration" + q(), body);
    ASSERT_EQ(r.code, CURLE_OK);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(json::parse(r.body, nullptr, false).is_object()) << r.body;

    // The recorded request shows how the body arrived: chunked, with no Content-Length, and
    // reassembled to exactly what was sent.
    const auto recorded = sim.requests().back();
    EXPECT_EQ(recorded.method, "PUT");
    EXPECT_TRUE(recorded.chunked);
    EXPECT_FALSE(recorded.hasHeader("Content-Length"));
    EXPECT_EQ(recorded.body, body);

    // The expected result is the defaults with each sent key replaced; keys that were not sent
    // keep their defaults.
    json expected = ScannerSim::defaultConfiguration();
    for (const auto& [key, value] : sent["Configuration"].items())
        expected[key] = value;
    EXPECT_EQ(json::parse(get("/api/session/configuration" + q()).body)["Configuration"], expected);
    EXPECT_EQ(sim.configuration(), expected);

    // The short set changes only its two keys.
    ASSERT_EQ(
        put("/api/session/configuration" + q(), R"({"Configuration":{"AutoStart":0,"MaxDocumentLength":400}})").status,
        200);
    // Only the two keys sent change; everything else keeps what the first PUT stored.
    expected["AutoStart"] = 0;
    expected["MaxDocumentLength"] = 400;
    EXPECT_EQ(sim.configuration(), expected);

    // A new session starts from the defaults again.
    ASSERT_EQ(del("/api/session" + q()).status, 200);
    openSession();
    // Configuration belongs to the session, so a new session starts from the defaults.
    EXPECT_EQ(sim.configuration(), ScannerSim::defaultConfiguration());
}

TEST_F(ScannerSimTest, InvalidSettingRefusesTheWholeDocument)
{
    openSession();
    // Each case pairs a key with a value that must be refused: numbers off the allowed steps or
    // out of range, the wrong JSON type for numbers and flags, enum names in the wrong case or
    // spelling, null, and a key the scanner does not know.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"DPI", "250"},
        {"DPI", "\"300\""},
        {"DPI", "300.0"},
        {"AutoStart", "true"},
        {"AutoStart", "2"},
        {"SkipBlankPages", "-1"},
        {"MaxDocumentLength", "24"},
        {"MaxDocumentLength", "401"},
        {"ColorBalanceRed", "51"},
        {"BinarizationContrast", "-51"},
        {"ColorBalanceAggressiveness", "-3"},
        {"ColorDropOutAggressiveness", "11"},
        {"ForegroundBoldnessAggressiveness", "18446744073709551615"},
        {"ColorMode", "\"color\""},
        {"ColorMode", "\"Colour\""},
        {"ColorMode", "1"},
        {"OutputType", "\"PDF\""},
        {"BinarizationMode", "\"Thresholding\""},
        {"ScanSide", "null"},
        {"Brightness", "3"},
    };
    for (const auto& [key, value] : cases) {
        // A valid key beside the bad one must not be stored either.
        const std::string valid = key == "AutoStart" ? R"("ScanSide":"Simplex")" : R"("AutoStart":1)";
        // For DPI 250 this builds {"Configuration":{"AutoStart":1,"DPI":250}}.
        const std::string body = "{\"Configuration\":{" + valid + ",\"" + key + "\":" + value + "}}";
        const HttpResult r = put("/api/session/configuration" + q(), body);
        EXPECT_EQ(r.status, 405) << body;
        // The reply must start with "Invalid setting" and name the offending key somewhere.
        EXPECT_EQ(r.body.rfind("Invalid setting", 0), 0u) << body << " -> " << r.body;
        EXPECT_NE(r.body.find(key), std::string::npos) << body << " -> " << r.body;
        // Nothing from the document may be kept, the valid companion included, so the stored
        // configuration is still the defaults after every case.
        EXPECT_EQ(sim.configuration(), ScannerSim::defaultConfiguration()) << key << "=" << value;
    }

    // Values at the edges of their ranges and less common enum names are accepted, and so is an
    // empty Configuration object.
    const std::vector<std::string> accepted = {R"({"MaxDocumentLength":25})",
                                               R"({"MaxDocumentLength":400})",
                                               R"({"ColorBalanceRed":-50})",
                                               R"({"ColorDropOutAggressiveness":10})",
                                               R"({"ColorMode":"Color_BW"})",
                                               R"({"ColorDropOut":"Predominant"})",
                                               R"({"BinarizationMode":"iThresholding"})",
                                               R"({"ColorBalanceMode":"AutomaticAdvanced"})",
                                               R"({})"};
    for (const auto& c : accepted)
        EXPECT_EQ(put("/api/session/configuration" + q(), "{\"Configuration\":" + c + "}").status, 200) << c;

    // Malformed documents get 400, not the 405 of a bad value: not JSON, not an object, a
    // Configuration that is not an object, or settings without the Configuration wrapper.
    for (const std::string bad : {"", "{", "[]", R"({"Configuration":5})", R"({"Configuration":[]})", R"({"DPI":200})"})
        EXPECT_EQ(put("/api/session/configuration" + q(), bad).status, 400) << bad;
}

// ---------------------------------------------------------------- pages

TEST_F(ScannerSimTest, PageFormatFollowsTheStoredConfiguration)
{
    scanBatch(2);
    // A case holds the settings to merge, the expected Content-Type and the expected resolution.
    struct Case
    {
        json settings;
        std::string type;
        int dpi;  // 0 for PDF
    };
    // Settings add up across cases, because each PUT merges into what is stored, so order matters:
    // the PDF case still carries DPI 200 and BW from the case before it.
    const std::vector<Case> cases = {
        {json::object(), "image/jpeg", 300},
        {{{"DPI", 200}}, "image/jpeg", 200},
        {{{"DPI", 200}, {"ColorMode", "Gray"}}, "image/jpeg", 200},
        {{{"DPI", 300}, {"ColorMode", "Color_BW"}}, "image/jpeg", 300},
        {{{"DPI", 300}, {"ColorMode", "BW"}}, "image/tiff", 300},
        {{{"DPI", 200}, {"ColorMode", "BW"}}, "image/tiff", 200},
        {{{"OutputType", "SinglePageColorPDFPlus2TIFs"}}, "application/pdf", 0},
    };
    for (const auto& c : cases) {
        // Page 2 of the same stored batch is fetched after each change, so a page's format follows
        // the configuration at the time it is served.
        ASSERT_EQ(put("/api/session/configuration" + q(), json {{"Configuration", c.settings}}.dump()).status, 200);
        const HttpResult r = get("/api/session/image/2" + q());
        ASSERT_EQ(r.status, 200) << c.settings;
        EXPECT_EQ(r.type, c.type) << c.settings;
        // Every generated page must stay under 64 KiB.
        EXPECT_LT(r.body.size(), 64u * 1024) << c.settings;
        int units = 0, x = 0, y = 0;
        if (c.type == "image/jpeg") {
            ASSERT_TRUE(jfifDensity(r.body, units, x, y)) << c.settings;
            EXPECT_EQ(units, 1) << c.settings;
            EXPECT_EQ(x, c.dpi) << c.settings;
            EXPECT_EQ(y, c.dpi) << c.settings;
        } else if (c.type == "image/tiff") {
            // tiffResolution writes the resolution into x and the unit into units.
            ASSERT_TRUE(tiffResolution(r.body, x, units)) << c.settings;
            EXPECT_EQ(x, c.dpi) << c.settings;
            EXPECT_EQ(units, 2) << c.settings;  // inches
        } else {
            // For PDF only the header is checked here; the next test looks inside the file.
            EXPECT_EQ(r.body.rfind("%PDF-", 0), 0u);
        }
    }
}

TEST_F(ScannerSimTest, PdfPageHasExactOffsetsAndLoads)
{
    scanBatch(3);
    ASSERT_EQ(
        put("/api/session/configuration" + q(), R"({"Configuration":{"OutputType":"SinglePageColorPDFPlus2TIFs"}})")
            .status,
        200);
    const HttpResult r = get("/api/session/image/2" + q());
    ASSERT_EQ(r.type, "application/pdf");
    const std::string& pdf = r.body;
    ASSERT_EQ(pdf.rfind("%PDF-1.", 0), 0u);

    // startxref points at the table, and every entry at its object's header.
    const std::size_t sx = pdf.rfind("startxref\n");
    ASSERT_NE(sx, std::string::npos);
    const std::size_t table = std::stoul(pdf.substr(sx + 10));
    ASSERT_EQ(pdf.compare(table, 5, "xref\n"), 0);
    // Skips the subsection header line, such as "0 5", to reach the first 20-byte entry.
    std::size_t line = pdf.find('\n', table + 5) + 1;
    // The number after the first space in the header line is the entry count, free entry 0
    // included.
    const int count = std::stoi(pdf.substr(pdf.find(' ', table + 5) + 1));
    ASSERT_GE(count, 4);
    // Entries are fixed at 20 bytes, so line advances by 20 each time; an entry such as
    // "0000000015 00000 n \n" points at byte 15.
    for (int objNo = 0; objNo < count; ++objNo, line += 20) {
        const std::string entry = pdf.substr(line, 20);
        ASSERT_EQ(entry.size(), 20u);
        // Every entry must end in a space and a line feed to keep its 20-byte width.
        ASSERT_EQ(entry.substr(18), " \n") << entry;
        if (objNo == 0) {
            // Entry 0 is the head of the free list.
            EXPECT_EQ(entry, "0000000000 65535 f \n");
            continue;
        }
        const std::size_t at = std::stoul(entry.substr(0, 10));
        const std::string head = std::to_string(objNo) + " 0 obj";
        // The offset must land exactly on "N 0 obj", not merely near it.
        EXPECT_EQ(pdf.compare(at, head.size(), head), 0) << "object " << objNo;
    }
    EXPECT_NE(pdf.find("(Page 2) Tj"), std::string::npos);

    // Another PDF library reads it as one page with that text, without repairing anything.
    QPDF doc;
    // With recovery off, QPDF throws on a broken cross-reference table instead of rebuilding it,
    // and it may not issue any warning either.
    doc.setSuppressWarnings(true);
    doc.setAttemptRecovery(false);
    ASSERT_NO_THROW(doc.processMemoryFile("page", pdf.data(), pdf.size()));
    ASSERT_EQ(read_pdf::pageTexts(doc), std::vector<std::string> {"Page 2"});
    EXPECT_EQ(doc.numWarnings(), 0u);
}

TEST_F(ScannerSimTest, MissingPagesAre404DeletedPages420AndDeleteRemovesAPageOnce)
{
    scanBatch(3);
    // Each must give 404 for both GET and DELETE: zero, a number past the 3 pages, non-numeric
    // text, trailing junk, a sign, empty, and a number too large for an int.
    for (const std::string n : {"0", "4", "abc", "1x", "-1", "+1", "", "99999999999"}) {
        EXPECT_EQ(get("/api/session/image/" + n + q()).status, 404) << n;
        EXPECT_EQ(del("/api/session/image/" + n + q()).status, 404) << n;
    }
    EXPECT_EQ(del("/api/session/image/2" + q()).status, 200);
    // A deleted page is answered "Image(s) Deleted".
    EXPECT_EQ(get("/api/session/image/2" + q()).status, 420);
    // A second delete of the same page answers 420 as well, not 200 or 404.
    EXPECT_EQ(del("/api/session/image/2" + q()).status, 420);
    EXPECT_EQ(get("/api/session/image/1" + q()).status, 200);
    EXPECT_EQ(get("/api/session/image/3" + q()).status, 200);
    EXPECT_FALSE(sim.hasPage(2));
    // The scanned count stays at 3 while the stored count drops to 2, and the session status
    // reports the same split.
    EXPECT_EQ(sim.pageCount(), 3);
    EXPECT_EQ(sim.storedPageCount(), 2);
    const json s = sessionStatus()["Status"];
    EXPECT_EQ(s["NumImagesScanned"], 3);
    EXPECT_EQ(s["NumImagesStored"], 2);
}

TEST_F(ScannerSimTest, PagesServeChosenBytesUnderAChosenContentTypeOrNone)
{
    scanBatch(4);
    // The generated first page, kept to compare with once the chosen contents are cleared.
    const std::string jpeg = get("/api/session/image/1" + q()).body;
    ASSERT_EQ(sim.pageBody(1), jpeg);

    // Eleven bytes with embedded zeros and a CR LF; the explicit length keeps the zeros from
    // cutting the string short.
    const std::string binary("\x00\x01\xFF\r\n\x00 bytes", 11);
    // A content type with path characters must come back verbatim; page 3 is given no content type
    // at all.
    sim.setPageContent(2, {binary, std::string("image/../../x")});
    sim.setPageContent(3, {"%PDF-1.4 no type", std::nullopt});
    // The every-page content applies only where no page-specific content is set, so pages 1 and 4
    // take it while pages 2 and 3 keep their own.
    sim.setEveryPageContent({"every other page", std::string("image/png")});
    EXPECT_EQ(sim.pageBody(2), binary);

    struct Case
    {
        int page;
        std::string body;
        std::string type;
    };
    const std::vector<Case> cases = {
        {2, binary, "image/../../x"},
        {3, "%PDF-1.4 no type", ""},
        {1, "every other page", "image/png"},
        {4, "every other page", "image/png"},
    };
    // One handle throughout: the page sent without a content type closes its connection, and the next
    // request opens another.
    CURL* curl = curl_easy_init();
    for (const auto& c : cases) {
        HttpRequest req;
        req.path = "/api/session/image/" + std::to_string(c.page) + q();
        const HttpResult r = perform(base, req, curl);
        EXPECT_EQ(r.code, CURLE_OK) << c.page;
        EXPECT_EQ(r.status, 200) << c.page;
        EXPECT_TRUE(r.body == c.body) << c.page;
        EXPECT_EQ(r.type, c.type) << c.page;
    }
    // "None" means no Content-Type header at all, not an empty one.
    std::string headers, body;
    // Raw header bytes are needed because HttpResult.type is empty both when the header is absent
    // and when it is empty.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, (base + "/api/session/image/3" + q()).c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    EXPECT_EQ(body, "%PDF-1.4 no type");
    EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u) << headers;
    std::string lowered = headers;
    // Header names are case-insensitive, so the search runs on a lowercased copy.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(lowered.find("content-type"), std::string::npos) << headers;
    curl_easy_cleanup(curl);

    // The chosen bytes last into the next batch; deleting still works on them.
    ASSERT_EQ(post("/api/session/StartScan" + q()).status, 200);
    // The chosen contents are tied to page numbers, so they apply to the pages of the new batch as
    // well.
    sim.finishScan();
    EXPECT_EQ(get("/api/session/image/2" + q()).body, binary);
    EXPECT_EQ(del("/api/session/image/2" + q()).status, 200);
    EXPECT_EQ(get("/api/session/image/2" + q()).status, 420);

    // With the chosen contents cleared, page 3 comes back as a generated JPEG equal to the page 1
    // saved earlier.
    sim.clearPageContents();
    const HttpResult back = get("/api/session/image/3" + q());
    EXPECT_EQ(back.type, "image/jpeg");
    EXPECT_TRUE(back.body == jpeg);
}

TEST_F(ScannerSimTest, RedirectFaultSendsTheLocation)
{
    scanBatch(3);
    const std::string to = "/api/session/image/3" + q();
    // Two one-shot faults on the same method and path are used in the order added: the first reply
    // is the default 302, the second 307.
    sim.addFault("GET", "/api/session/image/1", Fault::redirect(to));
    sim.addFault("GET", "/api/session/image/1", Fault::redirect(to, 307));
    for (long status : {302L, 307L}) {
        const HttpResult r = get("/api/session/image/1" + q());
        EXPECT_EQ(r.status, status);
        // The request is recorded under the path asked for, not under the redirect target.
        const auto recorded = sim.requests().back();
        EXPECT_EQ(recorded.path, "/api/session/image/1");
    }
    // Followed, it leads to the page named.
    sim.addFault("GET", "/api/session/image/1", Fault::redirect(to));
    // perform does not follow redirects, so a separate handle with CURLOPT_FOLLOWLOCATION shows
    // where the Location header leads.
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, (base + "/api/session/image/1" + q()).c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    std::string body;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(body == sim.pageBody(3));
    // The last recorded request is the follow-up to page 3.
    EXPECT_EQ(sim.requests().back().path, "/api/session/image/3");
}

// ---------------------------------------------------------------- log, picture, unknown paths

TEST_F(ScannerSimTest, LogIsPlainTextWithCrlfLines)
{
    openSession();
    const HttpResult r = get("/api/scanner/log");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.type, "text/plain");
    ASSERT_GE(r.body.size(), 2u);
    // The log must end with a CRLF, so its last line is terminated too.
    EXPECT_EQ(r.body.substr(r.body.size() - 2), "\r\n");
    int lines = 0;
    // Every line feed must come right after a carriage return, and every carriage return right
    // before a line feed; counting line feeds gives the number of lines.
    for (std::size_t i = 0; i < r.body.size(); ++i) {
        if (r.body[i] == '\n') {
            ++lines;
            EXPECT_TRUE(i > 0 && r.body[i - 1] == '\r') << "bare line feed at " << i;
        } else if (r.body[i] == '\r') {
            EXPECT_TRUE(i + 1 < r.body.size() && r.body[i + 1] == '\n') << "bare carriage return at " << i;
        }
    }
    EXPECT_GE(lines, 3);
    EXPECT_NE(r.body.find(id), std::string::npos) << "the log tells of the session";
}

TEST_F(ScannerSimTest, ScannerPictureIsAPng)
{
    const HttpResult r = get("/api/config/Image?Scanner");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.type, "image/png");
    ASSERT_GT(r.body.size(), 24u);
    EXPECT_EQ(r.body.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    // IHDR must be the first chunk: its type sits at byte 12, after the 8-byte signature and the
    // 4-byte chunk length.
    EXPECT_EQ(r.body.compare(12, 4, "IHDR"), 0);
    // IHDR holds the big-endian width at byte 16 and the height at byte 20, here 300 by 200.
    EXPECT_EQ(be32(r.body, 16), 300u);
    EXPECT_EQ(be32(r.body, 20), 200u);
    // Only the Scanner query is served; another name or no query gives 404.
    EXPECT_EQ(get("/api/config/Image?Logo").status, 404);
    EXPECT_EQ(get("/api/config/Image").status, 404);
}

TEST_F(ScannerSimTest, AnythingElseIs404)
{
    openSession();
    // Unknown paths, a near-miss name, known paths with the wrong method, and a plural typo each
    // get 404.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"GET", "/"},
        {"GET", "/api"},
        {"GET", "/api/scanner/state"},
        {"PUT", "/api/scanner/status"},
        {"POST", "/api/scanner/log"},
        {"GET", "/api/session/StartScan" + q()},
        {"OPTIONS", "/api/session" + q()},
        {"POST", "/api/session/configuration" + q()},
        {"GET", "/api/session/images/1" + q()},
    };
    for (const auto& [method, path] : cases) {
        HttpRequest r;
        r.method = method;
        r.path = path;
        EXPECT_EQ(perform(base, r).status, 404) << method << " " << path;
    }
    // None of these requests, the OPTIONS on the session included, closed the session.
    EXPECT_TRUE(sim.sessionOpen());
}

// ---------------------------------------------------------------- recording and connections

TEST_F(ScannerSimTest, RequestsAreRecordedAsReceived)
{
    openSession();
    get("/api/session/configuration" + q());
    del("/api/session/image/7" + q());
    const auto recorded = sim.requests();
    // Exactly the three requests sent since the fixture started.
    ASSERT_EQ(recorded.size(), 3u);

    EXPECT_EQ(recorded[0].method, "POST");
    EXPECT_EQ(recorded[0].path, "/api/session");
    EXPECT_EQ(recorded[0].query, "");
    EXPECT_EQ(recorded[0].body, R"({"OCPUserName":"tester"})");
    // Header lookup ignores case; 24 is the length of {"OCPUserName":"tester"}.
    EXPECT_EQ(recorded[0].header("content-length"), "24");
    EXPECT_FALSE(recorded[0].chunked);

    EXPECT_EQ(recorded[1].method, "GET");
    EXPECT_EQ(recorded[1].path, "/api/session/configuration");
    // The query is stored without its leading question mark.
    EXPECT_EQ(recorded[1].query, "SessionId=" + id);
    EXPECT_EQ(recorded[1].header("HOST"), sim.address());
    EXPECT_TRUE(recorded[1].body.empty());
    // Only headers the client sent are recorded; names that describe the connection from the
    // server's side must not appear.
    for (const auto& [name, value] : recorded[1].headers)
        EXPECT_TRUE(name != "REMOTE_ADDR" && name != "LOCAL_PORT") << name << " was not sent by the client";

    EXPECT_EQ(recorded[2].method, "DELETE");
    EXPECT_EQ(recorded[2].path, "/api/session/image/7");

    sim.clearRequests();
    EXPECT_TRUE(sim.requests().empty());
}

TEST_F(ScannerSimTest, KeptAliveConnectionServesRequestAfterRequest)
{
    openSession();
    CURL* curl = curl_easy_init();
    HttpRequest putReq;
    putReq.method = "PUT";
    putReq.path = "/api/session/configuration" + q();
    putReq.body = R"({"Configuration":{"DPI":200}})";
    putReq.chunked = true;
    HttpRequest getReq;
    getReq.path = "/api/session/configuration" + q();
    // Two rounds of PUT then GET on one handle; only the very first transfer may open a
    // connection.
    for (int round = 0; round < 2; ++round) {
        long connects = -1;
        EXPECT_EQ(perform(base, putReq, curl).status, 200);
        // CURLINFO_NUM_CONNECTS counts the connections the last transfer had to open: 1 for the
        // first, 0 when an existing one is reused.
        curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
        // A reused connection after the chunked PUT shows its body was read to the end, leaving
        // the connection ready for the next request.
        EXPECT_EQ(connects, round == 0 ? 1 : 0) << "round " << round;
        const HttpResult r = perform(base, getReq, curl);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(json::parse(r.body)["Configuration"]["DPI"], 200);
        curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
        EXPECT_EQ(connects, 0) << "round " << round;
    }
    // A whole batch of pages fits on one connection.
    sim.setPages(200);
    sim.setScanDuration(0);
    ASSERT_EQ(post("/api/session/StartScan" + q()).status, 200);
    long total = 0;
    for (int page = 1; page <= 200; ++page) {
        HttpRequest pageReq;
        pageReq.path = "/api/session/image/" + std::to_string(page) + q();
        EXPECT_EQ(perform(base, pageReq, curl).status, 200);
        long connects = 0;
        curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &connects);
        total += connects;
    }
    // New connections summed over 200 page fetches must be 0, so the connection from the first
    // round carries every page.
    EXPECT_EQ(total, 0);
    curl_easy_cleanup(curl);
}

// ---------------------------------------------------------------- faults

struct FaultCase
{
    // The case name is shown through SCOPED_TRACE on any failure.
    std::string name;
    std::string method;
    std::string path;
    // The fault to install, then the libcurl code and status the client should see, plus an
    // optional extra check.
    Fault fault;
    CURLcode code;
    long status;
    // Left empty when code and status already say enough.
    std::function<void(const HttpResult&)> check;
};

TEST_F(ScannerSimTest, EachFaultLooksToTheClientAsNamed)
{
    scanBatch(1);
    const std::string image = "/api/session/image/1";
    const std::string fullImage = get(image + q()).body;
    const std::string kPutBody = R"({"Configuration":{"DPI":300}})";  // the stored value, so pages stay the same
    const std::vector<FaultCase> cases = {
        {"status with body", "GET", "/api/scanner/status", Fault::reply(500, "boom"), CURLE_OK, 500,
         [](const HttpResult& r) {
             EXPECT_EQ(r.body, "boom");
             EXPECT_EQ(r.type, "text/plain");
         }},
        {"status with content type", "PUT", "/api/session/configuration",
         Fault::reply(405, "Invalid setting: DPI", "text/html"), CURLE_OK, 405,
         [](const HttpResult& r) {
             EXPECT_EQ(r.body, "Invalid setting: DPI");
             EXPECT_EQ(r.type, "text/html");
         }},
        {"malformed json", "GET", "/api/scanner/status", Fault::malformedJson(), CURLE_OK, 200,
         [](const HttpResult& r) {
             // Cut off inside the object, so the body does not parse.
             EXPECT_EQ(r.body, R"({"Status":{"ScannerState":)");
             EXPECT_TRUE(json::parse(r.body, nullptr, false).is_discarded());
         }},
        {"wrong-typed keys", "GET", "/api/session", Fault::okBody(R"({"Status":{"NumImagesScanned":"3"}})"), CURLE_OK,
         200, [](const HttpResult& r) { EXPECT_EQ(r.body, R"({"Status":{"NumImagesScanned":"3"}})"); }},
        {"chosen content type", "GET", image, Fault::withContentType("image/png"), CURLE_OK, 200,
         [&](const HttpResult& r) {
             EXPECT_EQ(r.type, "image/png");
             EXPECT_TRUE(r.body == fullImage);
         }},
        {"delay", "GET", "/api/scanner/status", Fault::delayed(250), CURLE_OK, 200,
         [](const HttpResult& r) {
             // Allows 10 ms under the 250 ms delay for timer granularity; the delayed reply is
             // still the real status.
             EXPECT_GE(r.elapsedMs, 240);
             EXPECT_EQ(json::parse(r.body)["Status"]["ScannerState"], "Ready");
         }},
        {"closed without reply", "GET", "/api/scanner/status", Fault::closeWithoutReply(), CURLE_GOT_NOTHING, 0,
         [](const HttpResult& r) { EXPECT_TRUE(r.body.empty()); }},
        {"closed without reply to a chunked PUT", "PUT", "/api/session/configuration", Fault::closeWithoutReply(),
         CURLE_GOT_NOTHING, 0,
         [&](const HttpResult& r) {
             EXPECT_TRUE(r.body.empty());
             EXPECT_EQ(sim.requests().back().body, kPutBody) << "the body was read whole";
         }},
        {"truncated page", "GET", image, Fault::truncatedBody(), CURLE_PARTIAL_FILE, 200,
         [&](const HttpResult& r) {
             EXPECT_FALSE(r.body.empty());
             EXPECT_LT(r.body.size(), fullImage.size());
             EXPECT_TRUE(fullImage.compare(0, r.body.size(), r.body) == 0);
         }},
        {"truncated status", "GET", "/api/scanner/status", Fault::truncatedBody(), CURLE_PARTIAL_FILE, 200, nullptr},
        {"never answers", "GET", "/api/session", Fault::neverAnswer(), CURLE_OPERATION_TIMEDOUT, 0,
         [](const HttpResult& r) { EXPECT_TRUE(r.body.empty()); }},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim.addFault(c.method, c.path, c.fault);
        HttpRequest req;
        req.method = c.method;
        req.path = c.path + q();
        // Only the never-answer case gets a short limit, so it ends in 300 ms rather than 5 s.
        req.timeoutMs = c.fault.kind == Fault::Kind::NeverAnswer ? 300 : 5000;
        if (c.method == "PUT") {
            req.body = kPutBody;
            req.chunked = true;
        }
        // A fresh handle each time, so the retry never lands on a connection the fault left held
        // or half-read.
        const HttpResult r = perform(base, req);
        EXPECT_EQ(r.code, c.code) << curl_easy_strerror(r.code);
        EXPECT_EQ(r.status, c.status);
        if (c.check)
            c.check(r);
        // Even a dropped or held request is recorded under its path.
        EXPECT_EQ(sim.requests().back().path, c.path) << "the faulted request was recorded";

        // One-shot: the next request gets the normal reply.
        req.timeoutMs = 5000;
        // The same request again must get the normal reply, which shows the fault was used up by
        // one request.
        const HttpResult next = perform(base, req);
        EXPECT_EQ(next.code, CURLE_OK);
        EXPECT_EQ(next.status, 200);
    }
}

TEST_F(ScannerSimTest, FaultsMatchMethodAndPathAndPersistUntilCleared)
{
    openSession();
    // Persistent keeps answering until clearFaults; the one-shot faults elsewhere answer a single
    // request.
    sim.addFault("GET", "/api/session", Fault::reply(423, "Locked"), FaultMode::Persistent);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(get("/api/session" + q()).status, 423);
    // The query plays no part in matching, so even a wrong id still gets the fault's reply.
    EXPECT_EQ(get("/api/session?SessionId=other").status, 423) << "the query plays no part";
    EXPECT_EQ(get("/api/scanner/status").status, 200) << "other paths are untouched";

    sim.clearFaults();
    // clearFaults removes persistent faults too.
    EXPECT_EQ(get("/api/session" + q()).status, 200);

    // A refused or dropped request changes nothing on the scanner; the method must match too.
    sim.addFault("DELETE", "/api/session", Fault::reply(500, "busy"));
    sim.addFault("DELETE", "/api/session", Fault::closeWithoutReply());
    EXPECT_EQ(del("/api/session" + q()).status, 500);
    EXPECT_EQ(del("/api/session" + q()).code, CURLE_GOT_NOTHING);
    EXPECT_TRUE(sim.sessionOpen());
    EXPECT_EQ(get("/api/session" + q()).status, 200);
    EXPECT_EQ(del("/api/session" + q()).status, 200);
    EXPECT_FALSE(sim.sessionOpen());

    sim.addFault("POST", "/api/session", Fault::reply(423, "Locked"));
    // A faulted POST opens no session.
    EXPECT_EQ(post("/api/session", R"({"OCPUserName":"tester"})").status, 423);
    EXPECT_FALSE(sim.sessionOpen());
}

// A scanner that answers every page number alike, whatever it stores: a path ending in "*" matches every
// path that starts with the rest, and only those.
TEST_F(ScannerSimTest, AFaultPathEndingInAStarMatchesEveryPathUnderIt)
{
    openSession();
    // Both faults are persistent, so they answer every page number in the loop.
    sim.addFault("GET", "/api/session/image/*", Fault::reply(420, "Image Deleted"), FaultMode::Persistent);
    sim.addFault("DELETE", "/api/session/image/*", Fault::reply(200, ""), FaultMode::Persistent);
    // The large numbers would give 404 without a fault, as the missing-page test shows for
    // 99999999999; here the fault answers them.
    for (const char* page : {"1", "7", "2147483647", "99999999999"}) {
        EXPECT_EQ(get(std::string("/api/session/image/") + page + q()).status, 420) << page;
        EXPECT_EQ(del(std::string("/api/session/image/") + page + q()).status, 200) << page;
    }
    EXPECT_EQ(sim.storedPageCount(), 0) << "a page answered by a fault is not deleted";
    EXPECT_EQ(get("/api/session/imag" + q()).status, 404) << "a shorter path is not under it";
    EXPECT_EQ(get("/api/session" + q()).status, 200);
}

TEST_F(ScannerSimTest, DripSendsTheAnnouncedBodyAByteAtATimeUntilTheClientLeaves)
{
    scanBatch(1);
    sim.setPageContent(1, {"abcdef", std::string("image/jpeg")});
    // One byte per 100 ms across the whole announced body.
    sim.addFault("GET", "/api/session/image/1", Fault::drip(100));
    const HttpResult whole = get("/api/session/image/1" + q());
    EXPECT_EQ(whole.code, CURLE_OK);
    EXPECT_EQ(whole.body, "abcdef");
    EXPECT_EQ(whole.type, "image/jpeg");
    // Six bytes 100 ms apart leave five gaps, so the exchange takes at least 500 ms.
    EXPECT_GE(whole.elapsedMs, 500);

    // A client that gives up mid-way: the simulator stops dripping and the connection ends at once.
    sim.addFault("GET", "/api/session/image/1", Fault::drip(1000));
    // Cleared so that the dripped request is entry 0.
    sim.clearRequests();
    // A 300 ms limit against a 1000 ms drip lets only the first byte arrive before libcurl gives
    // up.
    const HttpResult cut = get("/api/session/image/1" + q(), 300);
    EXPECT_EQ(cut.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(cut.body, "a");
    // The client port identifies which connection record belongs to this request.
    const int clientPort = sim.requests().at(0).clientPort;
    const auto until = Clock::now() + std::chrono::milliseconds(500);
    bool closed = false;
    // Polls the connection records for up to 500 ms until the one from that port shows it closed.
    while (!closed && Clock::now() < until) {
        for (const auto& c : sim.connections())
            closed = closed || (c.clientPort == clientPort && !c.open);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(closed);
}

TEST_F(ScannerSimTest, ConnectionsAreRecordedWithWhetherTheClientClosedThem)
{
    // Finds the record for a client port; with none found it returns a default record, whose
    // fields then fail the checks.
    const auto recordOf = [this](int clientPort) {
        for (const auto& c : sim.connections())
            if (c.clientPort == clientPort)
                return c;
        return scanner_sim::ConnectionRecord {};
    };
    // Gives the simulator time to notice opens and closes before its records are read.
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
    // Two requests over one kept connection: one record, open until the client closes it.
    CURL* curl = curl_easy_init();
    HttpRequest status;
    status.path = "/api/scanner/status";
    EXPECT_EQ(perform(base, status, curl).status, 200);
    EXPECT_EQ(perform(base, status, curl).status, 200);
    const auto sent = sim.requests();
    ASSERT_EQ(sent.size(), 2u);
    // Both requests share a client port, which shows the second reused the first connection.
    ASSERT_EQ(sent[0].clientPort, sent[1].clientPort);
    settle();
    EXPECT_EQ(sim.connections().size(), 1u);
    EXPECT_EQ(recordOf(sent[0].clientPort).clientPort, sent[0].clientPort);
    EXPECT_TRUE(recordOf(sent[0].clientPort).open);
    // cleanup closes the handle's cached connection from the client's side.
    curl_easy_cleanup(curl);
    settle();
    EXPECT_FALSE(recordOf(sent[0].clientPort).open);
    EXPECT_TRUE(recordOf(sent[0].clientPort).closedByClient);

    // Dropped by the simulator: closed, not by the client.
    sim.addFault("GET", "/api/scanner/status", Fault::closeWithoutReply());
    EXPECT_EQ(get("/api/scanner/status").code, CURLE_GOT_NOTHING);
    settle();
    // The record of the connection the fault dropped, found through the client port of the last
    // request.
    const auto dropped = recordOf(sim.requests().back().clientPort);
    EXPECT_FALSE(dropped.open);
    EXPECT_FALSE(dropped.closedByClient);
    // The kept connection and the dropped one make two records in all.
    EXPECT_EQ(sim.connections().size(), 2u);
}

// A raw client that sends one request and keeps the connection open.
int connectAndSend(int port, const std::string& request)
{
    // Blocking IPv4 TCP socket aimed at the loopback port.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On a failed connect, the socket is closed and -1 returned, which callers assert against.
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(s);
        return -1;
    }
    ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    return s;
}

// Everything the peer sends until it closes or `ms` pass; `closed` tells which.
std::string readUntilClosed(int s, int ms, bool& closed)
{
    std::string got;
    closed = false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        // Polls in 10 ms slices, so the deadline is checked between waits; a poll with no data
        // just loops.
        pollfd pfd {s, POLLIN, 0};
        if (::poll(&pfd, 1, 10) <= 0)
            continue;
        char buf[512];
        const ssize_t n = ::recv(s, buf, sizeof(buf), 0);
        // recv returns 0 when the peer closes in order; a negative result is treated as closed as
        // well.
        if (n <= 0) {
            closed = true;
            break;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

TEST_F(ScannerSimTest, HeldConnectionSeesNothingAndStopReleasesItPromptly)
{
    sim.addFault("GET", "/api/scanner/status", Fault::neverAnswer());
    // A raw socket instead of libcurl, so no client timeout ends the held connection from this
    // side.
    const int s = connectAndSend(port, "GET /api/scanner/status HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_GE(s, 0);
    bool closed = false;
    // 300 ms of silence on an open connection: the request is held, neither answered nor dropped.
    EXPECT_EQ(readUntilClosed(s, 300, closed), "");
    EXPECT_FALSE(closed) << "the connection stays open while held";
    ASSERT_EQ(sim.requests().size(), 1u);

    const auto began = Clock::now();
    // stop must not wait on the held request; it must finish within a second and close that
    // connection.
    sim.stop();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count(), 1000);
    EXPECT_FALSE(sim.running());
    EXPECT_EQ(readUntilClosed(s, 1000, closed), "");
    EXPECT_TRUE(closed);
    ::close(s);

    // The simulator starts again on a new port with its state kept.
    ASSERT_GT(sim.start(), 0);
    base = "http://" + sim.address();
    EXPECT_EQ(get("/api/scanner/status").status, 200);
}

TEST_F(ScannerSimTest, DestructorEndsIdleAndHalfSentConnections)
{
    auto other = std::make_unique<ScannerSim>();
    const int otherPort = other->start();
    ASSERT_GT(otherPort, 0);
    // One connection idle after a reply, one that sent only half a request.
    const int idle = connectAndSend(otherPort, "GET /api/scanner/status HTTP/1.1\r\nHost: x\r\n\r\n");
    // Without the final blank line this request is never complete, so the simulator is still
    // reading it.
    const int half = connectAndSend(otherPort, "PUT /api/session/configuration HTTP/1.1\r\nHost: x\r\n");
    ASSERT_GE(idle, 0);
    ASSERT_GE(half, 0);
    bool closed = false;
    // The idle connection gets a full reply and then stays open.
    EXPECT_NE(readUntilClosed(idle, 200, closed).find("200 OK"), std::string::npos);
    EXPECT_FALSE(closed);

    const auto began = Clock::now();
    // Destroying the simulator must end both connections within a second.
    other.reset();
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count(), 1000);
    readUntilClosed(idle, 500, closed);
    EXPECT_TRUE(closed);
    readUntilClosed(half, 500, closed);
    EXPECT_TRUE(closed);
    ::close(idle);
    ::close(half);
}

// A port that another server listens on is refused, so no two scanners split the requests of one port:
// whether that server is another simulator or a program that shares ports (SO_REUSEPORT). A port freed a
// moment ago can be taken again at once.
TEST(ScannerSimPort, ATakenPortIsRefused)
{
    ScannerSim first;
    const int taken = first.start();
    ASSERT_GT(taken, 0);
    ScannerSim second;
    // start with an explicit port returns -1 when that port is taken.
    EXPECT_EQ(second.start(taken), -1) << "a second simulator listens beside the first";

    // A listener that shares its port, as the server library's own default does.
    const int sharing = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(sharing, 0);
    int yes = 1;
    ASSERT_EQ(::setsockopt(sharing, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes)), 0);
    ASSERT_EQ(::setsockopt(sharing, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof(yes)), 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(sharing, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(sharing, 4), 0);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::getsockname(sharing, reinterpret_cast<sockaddr*>(&address), &length), 0);
    EXPECT_EQ(second.start(ntohs(address.sin_port)), -1) << "a simulator listens beside a port-sharing server";
    ::close(sharing);

    // Once the first has served a request and stopped, its port is free at once.
    const int client = connectAndSend(taken, "GET /api/scanner/status HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_GE(client, 0);
    bool closed = false;
    EXPECT_NE(readUntilClosed(client, 200, closed).find("200 OK"), std::string::npos);
    first.stop();
    ::close(client);
    // On success, start with an explicit port returns that same port.
    EXPECT_EQ(second.start(taken), taken);
}

}  // namespace
