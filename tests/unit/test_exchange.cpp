// The exchange with the scanner: URLs, callbacks, status texts, reply readers, and real exchanges with
// the in-process scanner simulator.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/globals.h"
#include "lang/lang_tables.h"
#include "scanner/http_exchange.h"
#include "scanner/page_batch.h"
#include "scanner/session_json.h"
#include "scanner/status_messages.h"
#include "scanner_sim/ScannerSim.h"
#include "tests/shared/stdout_to_file.h"
#include "tests/shared/stop_sim_after.h"

using scanner_sim::ConnectionRecord;
using scanner_sim::Fault;
using scanner_sim::FaultMode;
using scanner_sim::RecordedRequest;
using scanner_sim::ScannerSim;

// ---- URLs ----

TEST(ScannerUrl, SessionIdIsAppendedUnescapedOnlyToSessionPaths)
{
    struct Case
    {
        // A pointer to the global path string, so the failure message can print the path the case
        // uses.
        const std::string* path;
        const char* expected;
    };
    // Only paths that name a session get the id, after the "?SessionId=" they already end with;
    // the status, log and scanner-picture paths come back without it. The id "a b&c%41" stays
    // exactly as given, space, ampersand and percent included.
    const Case cases[] = {
        {&s_scannerstatus, "http://10.1.2.3:8080/api/scanner/status"},
        {&s_session, "http://10.1.2.3:8080/api/session"},
        {&s_sessionid, "http://10.1.2.3:8080/api/session?SessionId=a b&c%41"},
        {&s_startscan, "http://10.1.2.3:8080/api/session/StartScan?SessionId=a b&c%41"},
        {&s_stopscan, "http://10.1.2.3:8080/api/session/StopScan?SessionId=a b&c%41"},
        {&s_configuration, "http://10.1.2.3:8080/api/session/configuration?SessionId=a b&c%41"},
        {&s_scannerlog, "http://10.1.2.3:8080/api/scanner/log"},
        {&s_scannerimage, "http://10.1.2.3:8080/api/config/Image?Scanner"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scannerUrl("10.1.2.3:8080", *c.path, "a b&c%41"), c.expected) << *c.path;
}

TEST(ScannerUrl, ImageMarkerIsReplacedWholeByTheDecimalNumber)
{
    // The marker in s_image is replaced whole whatever the number's width: one, two and three
    // digits all leave the path around it unchanged.
    EXPECT_EQ(imagePath(s_image, 7), "/api/session/image/7?SessionId=");
    EXPECT_EQ(imagePath(s_image, 12), "/api/session/image/12?SessionId=");
    EXPECT_EQ(imagePath(s_image, 100), "/api/session/image/100?SessionId=");
    // The image path already ends in "?SessionId=", so scannerUrl only adds the id.
    EXPECT_EQ(scannerUrl("scanner", imagePath(s_image, 12), "S1"), "http://scanner/api/session/image/12?SessionId=S1");
}

// ---- callbacks ----

TEST(Callbacks, WriteAppendsToTheReplyString)
{
    std::string reply = "ab";
    char data[] = "cdefgh";
    // size 2 times count 3 gives 6 bytes appended and 6 returned; libcurl treats a return below
    // the bytes offered as an error that ends the transfer.
    EXPECT_EQ(Write_Callback(data, 2, 3, &reply), 6u);
    EXPECT_EQ(reply, "abcdefgh");
}

TEST(Callbacks, MemoryBlockGrowsAndStaysZeroTerminated)
{
    MemoryBlock block;
    // The embedded zero byte is counted like any other: size follows the byte counts, not a string
    // length.
    EXPECT_EQ(WriteMemory_Callback("\x01\x02\x00\x03", 1, 4, &block), 4u);
    EXPECT_EQ(WriteMemory_Callback("xyz", 3, 1, &block), 3u);
    ASSERT_EQ(block.size, 7u);
    EXPECT_EQ(std::string(block.memory, 7), std::string("\x01\x02\x00\x03xyz", 7));
    // A zero is kept one byte past size, so the block can be read as a C string.
    EXPECT_EQ(block.memory[7], 0);
    // clear frees the memory and resets both fields, leaving the block like a fresh one.
    block.clear();
    EXPECT_EQ(block.memory, nullptr);
    EXPECT_EQ(block.size, 0u);
}

TEST(Callbacks, ReadHandsOutTheBodyInPiecesThenEnds)
{
    const std::string body = "0123456789";
    BodyCursor cursor {body.data(), body.size()};
    char buffer[8];
    std::string sent;
    size_t n;
    std::vector<size_t> pieces;
    // size 2 times count 2 offers 4 bytes a call, so 10 bytes go out as 4, 4 and 2; a return of 0
    // tells libcurl the body has ended.
    while ((n = Read_Callback(buffer, 2, 2, &cursor)) > 0) {  // room for 4 bytes a call
        pieces.push_back(n);
        sent.append(buffer, n);
    }
    EXPECT_EQ(sent, body);
    EXPECT_EQ(pieces, (std::vector<size_t> {4, 4, 2}));
    EXPECT_EQ(cursor.left, 0u);
    // Once the cursor is empty it keeps returning 0, whatever room is offered.
    EXPECT_EQ(Read_Callback(buffer, 1, 8, &cursor), 0u);
}

TEST(Callbacks, FileWriteReportsAShortWrite)
{
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    // The returned count is the number of bytes written to the file.
    EXPECT_EQ(WriteFile_Callback("page", 1, 4, file), 4u);
    rewind(file);
    char back[5] = {};
    ASSERT_EQ(fread(back, 1, 4, file), 4u);
    EXPECT_STREQ(back, "page");
    fclose(file);

    // A full disk: an unbuffered write fails at once, and the short count aborts the transfer.
    FILE* full = fopen("/dev/full", "wb");
    // /dev/full exists on Linux, where every write to it fails for want of space; elsewhere the
    // rest is skipped.
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_LT(WriteFile_Callback("page", 1, 4, full), 4u);
    fclose(full);
}

// ---- status texts ----

TEST(StatusMessages, EachStatusHasItsSlotAndOthersAreEmpty)
{
    // The test compares addresses, so httpStatusMessage must return a reference to the language
    // global itself; a copy with the same text would fail.
    struct Case
    {
        long status;
        const wxString* slot;  // null: the empty text
    };
    // 404 and 420 share the image-deleted text; 401, 500, 302, 200 and 0 have no text of their own
    // and get the empty one.
    const Case cases[] = {
        {400, &ss_bad_request},
        {403, &ss_forbidden},
        {404, &ss_image_deleted},
        {406, &ss_parameter_invalid},
        {408, &ss_scanner_wakeup},
        {420, &ss_image_deleted},
        {423, &ss_locked},
        {520, &ss_unknown_error},
        {401, nullptr},
        {500, nullptr},
        {302, nullptr},
        {200, nullptr},
        {0, nullptr},
    };
    for (const auto& c : cases) {
        // Held by reference, since its address is what is compared.
        const wxString& text = httpStatusMessage(c.status, "");
        if (c.slot)
            EXPECT_EQ(&text, c.slot) << c.status;
        else
            EXPECT_TRUE(text.empty()) << c.status;
    }
}

TEST(StatusMessages, Phrases405AreSearchedInOrderCaseSensitively)
{
    struct Case
    {
        const char* body;
        const wxString* slot;
    };
    // The mixed bodies fix the search order: with both phrases present, "Scanning already Active"
    // wins over "Fix error" and "Invalid setting" over "Session must". Lower- and upper-case
    // variants match nothing and fall back to the plain 405 text, as an empty body does.
    const Case cases[] = {
        {"", &ss_method_not_allow},
        {"Invalid setting: DPI", &ss_invalid_setting},
        {"error: Session must first be created", &ss_session_create},
        {"Scanning already Active", &ss_Scanning_Active},
        {"Fix error on the feeder", &ss_fix_error},
        {"Fix error, and Scanning already Active", &ss_Scanning_Active},
        {"Session must ... Invalid setting", &ss_invalid_setting},
        {"invalid setting", &ss_method_not_allow},
        {"SESSION MUST", &ss_method_not_allow},
        {"Method Not Allowed", &ss_method_not_allow},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(&message405(c.body), c.slot) << c.body;
        // httpStatusMessage gives the same slot for 405, so it hands the body to the same search.
        EXPECT_EQ(&httpStatusMessage(405, c.body), c.slot) << c.body;
    }
}

TEST(StatusMessages, EnglishTexts)
{
    // Switches the globals to English so the texts themselves, not only the slots, can be
    // compared.
    ASSERT_TRUE(applyLanguage(kEnglish, "/img/"));
    // Each text carries its status code in parentheses except the image-deleted one, which 404 and
    // 420 share.
    EXPECT_EQ(httpStatusMessage(423, ""), "Locked (423)");
    EXPECT_EQ(httpStatusMessage(404, ""), "Image(s) Deleted");
    EXPECT_EQ(httpStatusMessage(420, ""), "Image(s) Deleted");
    EXPECT_EQ(httpStatusMessage(520, ""), "Unknown Error (520)");
    EXPECT_EQ(httpStatusMessage(405, ""), "Method not allowed (405)");
    EXPECT_EQ(httpStatusMessage(405, "Invalid setting: ColorMode"), "Invalid Setting (405)");
    // The phrase may sit anywhere in the body, with text on both sides.
    EXPECT_EQ(message405("x Session must y"), "Session must first be created (405)");
}

// ---- JSON of the session exchanges ----

TEST(SessionJson, RequestBodyIsCompactAndSurvivesOddNames)
{
    // Compact JSON with no spaces; an empty name is still sent as an empty string.
    EXPECT_EQ(sessionRequestBody("jdoe"), R"({"OCPUserName":"jdoe"})");
    EXPECT_EQ(sessionRequestBody(""), R"({"OCPUserName":""})");
    // A quote in the name is escaped in the body rather than ending the string.
    EXPECT_EQ(sessionRequestBody("a\"b"), R"({"OCPUserName":"a\"b"})");
    // Bytes that are not UTF-8 are replaced instead of throwing.
    EXPECT_EQ(sessionRequestBody("x\xff"), "{\"OCPUserName\":\"x\xEF\xBF\xBD\"}");
}

TEST(SessionJson, SessionOpenedReply)
{
    // Keys other than SessionId are ignored.
    auto good = readSessionOpened(R"({"SessionId":"ab12","Other":1})");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->sessionId, "ab12");
    // Rejected: text that is not JSON, a top level that is not an object, a missing SessionId, one
    // that is a number or null, the key in another case, and a cut-off document.
    for (const char* bad : {"", "not json", "[]", "\"ab12\"", "{}", R"({"SessionId":12})", R"({"SessionId":null})",
                            R"({"sessionid":"x"})", R"({"SessionId":"ab)"})
        EXPECT_FALSE(readSessionOpened(bad)) << bad;
}

TEST(SessionJson, ScannerStatusReply)
{
    // Both ScannerState and Mdl must be strings inside a Status object; Mdl is returned as model.
    auto good = readScannerStatus(R"({"Status":{"ScannerState":"Idle","Mdl":"DS-1"}})");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->scannerState, "Idle");
    EXPECT_EQ(good->model, "DS-1");
    // A page that is not JSON, a Status that is a string, either key missing or of another type,
    // and a ScannerState at the top level are all rejected.
    for (const char* bad : {"<html>", R"({"Status":"Idle"})", R"({"Status":{"ScannerState":"Idle"}})",
                            R"({"Status":{"Mdl":"DS-1"}})", R"({"Status":{"ScannerState":1,"Mdl":"DS-1"}})",
                            R"({"Status":{"ScannerState":"Idle","Mdl":["DS-1"]}})", R"({"ScannerState":"Idle"})"})
        EXPECT_FALSE(readScannerStatus(bad)) << bad;
}

TEST(SessionJson, SessionStateReply)
{
    // value_or turns a rejected reply into "?", so a failure shows as a plain mismatch.
    EXPECT_EQ(readSessionState(R"({"Status":{"State":"Ready"}})").value_or("?"), "Ready");
    for (const char* bad : {"{", R"({"Status":{}})", R"({"Status":{"State":0}})", R"({"State":"Ready"})"})
        EXPECT_FALSE(readSessionState(bad)) << bad;
}

namespace {
// A status poll whose six keys all have the types readSessionStatus accepts; PaperDetected is the
// string "0", not a number. The tests change one key at a time on a fresh copy.
nlohmann::json goodPoll()
{
    return nlohmann::json::parse(R"({"Status":{"NumImagesScanned":3,"NumImagesStored":2,"PercentAvailable":42,
        "PaperDetected":"0","LastError":"None","State":"Scanning"}})");
}
}  // namespace

TEST(SessionJson, SessionStatusRenderings)
{
    // The renderings are texts for display: counts as their JSON text, the free memory with a
    // percent sign, and the paper string "0" as "No".
    auto status = readSessionStatus(goodPoll().dump());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->imagesScanned, "3");
    // imagesScannedCount holds the same count as a number.
    EXPECT_EQ(status->imagesScannedCount, 3);
    EXPECT_EQ(status->imagesStored, "2");
    EXPECT_EQ(status->memory, "42%");
    EXPECT_EQ(status->paperDetected, "No");
    EXPECT_EQ(status->lastError, "None");
    EXPECT_EQ(status->state, "Scanning");

    // Any other paper string is "Yes"; numbers keep their compact JSON text.
    auto doc = goodPoll();
    doc["Status"]["PaperDetected"] = "1";
    // 2.5 is accepted for the stored count, while 3.5 for the scanned count is rejected further
    // down.
    doc["Status"]["NumImagesStored"] = 2.5;
    // A large number keeps all its digits, with no separators or exponent.
    doc["Status"]["PercentAvailable"] = 1234567;
    status = readSessionStatus(doc.dump());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->paperDetected, "Yes");
    EXPECT_EQ(status->imagesStored, "2.5");
    EXPECT_EQ(status->memory, "1234567%");
    // An empty string is not "0" either, so it also reads "Yes".
    doc["Status"]["PaperDetected"] = "";
    EXPECT_EQ(readSessionStatus(doc.dump())->paperDetected, "Yes");
}

// The stored count bounds the image loops: whole pages up to INT_MAX, whatever number is sent; a count
// below 0 cannot be true and is unknown.
TEST(SessionJson, StoredCountInWholePages)
{
    EXPECT_EQ(readSessionStatus(goodPoll().dump())->imagesStoredCount, 2);
    // Fractions are cut toward zero (2.999 gives 2), and anything above 2147483647 gives
    // 2147483647, 1e300 and the largest unsigned 64-bit value included. Any value below zero is
    // unknown, -0.5 among them although cutting it would give 0, so the sign is tested before the
    // cut; -0.0 is not below zero and gives 0.
    const struct
    {
        nlohmann::json sent;
        int count;
    } cases[] = {
        {0, 0},
        {2.5, 2},
        {2.999, 2},
        {-3, kUnknownCount},
        {-5, kUnknownCount},
        {-0.5, kUnknownCount},
        {-0.0, 0},
        {2147483647, 2147483647},
        {2147483648LL, 2147483647},
        {5000000000LL, 2147483647},
        {18446744073709551615ULL, 2147483647},
        {-9223372036854775807LL, kUnknownCount},
        {1e300, 2147483647},
        {-1e300, kUnknownCount},
    };
    for (const auto& c : cases) {
        auto doc = goodPoll();
        doc["Status"]["NumImagesStored"] = c.sent;
        const auto status = readSessionStatus(doc.dump());
        ASSERT_TRUE(status) << c.sent.dump();
        EXPECT_EQ(status->imagesStoredCount, c.count) << c.sent.dump();
        // The text keeps the number as sent, so the clamp and the cut change only the count.
        EXPECT_EQ(status->imagesStored, c.sent.dump());
    }
}

TEST(SessionJson, SessionStatusRejectsEveryWrongShape)
{
    struct Case
    {
        const char* key;
        nlohmann::json value;  // null: the key is removed
    };
    // NumImagesScanned must be a whole number that fits: "3", 3.5, 1e12 and 5000000000 are
    // rejected, where the stored count would accept or clamp the last three. Counts and
    // PercentAvailable must be numbers, the other three keys strings, and every key must be
    // present.
    const Case cases[] = {
        {"NumImagesScanned", nullptr}, {"NumImagesScanned", "3"},           {"NumImagesScanned", 3.5},
        {"NumImagesScanned", 1e12},    {"NumImagesScanned", 5000000000LL},  {"NumImagesStored", "2"},
        {"NumImagesStored", nullptr},  {"PercentAvailable", "42%"},         {"PercentAvailable", nullptr},
        {"PaperDetected", 0},          {"PaperDetected", nullptr},          {"LastError", false},
        {"LastError", nullptr},        {"State", nlohmann::json::object()}, {"State", nullptr},
    };
    for (const auto& c : cases) {
        auto doc = goodPoll();
        if (c.value.is_null())
            doc["Status"].erase(c.key);
        else
            doc["Status"][c.key] = c.value;
        EXPECT_FALSE(readSessionStatus(doc.dump())) << c.key << " = " << c.value.dump();
    }
    // Bad documents as a whole: empty text, a Status array and a cut-off document.
    for (const char* bad : {"", R"({"Status":[]})", R"({"Status":{"NumImagesScanned":3)"})
        EXPECT_FALSE(readSessionStatus(bad)) << bad;
}

// ---- exchanges with the simulator ----

class ExchangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a simulator of its own, started on a port it returns.
        ASSERT_GT(sim.start(), 0);
        // exchangeLimits() returns a reference to limits shared by every exchange, so the old
        // values are saved here and put back in TearDown.
        saved = exchangeLimits();
        // Short limits keep the timing tests within seconds: a silent exchange ends after about
        // one.
        exchangeLimits().connectSeconds = 2;
        exchangeLimits().inactivitySeconds = 1;
    }
    void TearDown() override
    {
        // Restored whatever the test did to them, so no test sees another's limits.
        exchangeLimits() = saved;
        sim.stop();
    }

    std::string url(const std::string& path, const std::string& id = "") const
    {
        return scannerUrl(sim.address(), path, id);
    }
    // reply may be null when the test does not keep the answer.
    HttpResult post(const std::string& path, const std::string& body, std::string* reply, const std::string& id = "")
    {
        HttpRequest r;
        r.kind = RequestKind::Post;
        r.url = url(path, id);
        r.body = body;
        r.reply = reply;
        return httpExchange(r);
    }
    HttpResult get(const std::string& path, std::string& reply, const std::string& id = "")
    {
        HttpRequest r;
        r.kind = RequestKind::GetString;
        r.url = url(path, id);
        r.reply = &reply;
        return httpExchange(r);
    }
    // On a failed open the EXPECT records the failure and an empty id comes back, so the test goes
    // on and fails at its own checks.
    std::string openSession()
    {
        std::string reply;
        const HttpResult res = post(s_session, R"({"OCPUserName":"t"})", &reply);
        EXPECT_EQ(res.status, 200);
        return readSessionOpened(reply).value_or(SessionOpened {}).sessionId;
    }
    // A session with a finished batch of `pages` pages; its id.
    std::string sessionWithPages(int pages)
    {
        const std::string id = openSession();
        // The page count is set before StartScan so the scan produces them; finishScan then
        // completes the batch so the pages can be fetched at once.
        sim.setPages(pages);
        EXPECT_EQ(post(s_startscan, "", nullptr, id).status, 200);
        sim.finishScan();
        return id;
    }
    static std::string methodOf(RequestKind kind)
    {
        // GetString, GetMemory and GetFile all fall to the default: faults and recorded requests
        // are keyed by the method the simulator sees.
        switch (kind) {
        case RequestKind::Post:
            return "POST";
        case RequestKind::Put:
            return "PUT";
        case RequestKind::Delete:
            return "DELETE";
        default:
            return "GET";
        }
    }
    // What one exchange gave, with every sink offered: a reply string (unless `withText` is false), a
    // memory block and a scratch file.
    struct Collected
    {
        HttpResult result;
        // Measured around httpExchange alone, so opening the scratch file is not counted.
        std::chrono::steady_clock::duration took {};
        std::string text;
        // Read while the string lives, to check that no storage was reserved beyond the ceiling.
        size_t textCapacity = 0;
        size_t blockBytes = 0;
        // -1 when no scratch file could be opened.
        long fileBytes = 0;
    };
    Collected exchangeOf(RequestKind kind, ReplyKind replyKind, const std::string& path, const std::string& id,
                         bool withText = true)
    {
        Collected got;
        MemoryBlock block;
        FILE* file = tmpfile();
        HttpRequest r;
        r.kind = kind;
        r.replyKind = replyKind;
        r.url = url(path, id);
        // Only a PUT carries a body, a minimal configuration document.
        r.body = kind == RequestKind::Put ? R"({"Configuration":{"AutoStart":0}})" : "";
        // With withText false no string is offered, as for requests whose reply is dropped.
        r.reply = withText ? &got.text : nullptr;
        r.block = &block;
        r.file = file;
        // globalInit is left true for every kind except GetMemory and GetFile.
        r.globalInit = kind != RequestKind::GetMemory && kind != RequestKind::GetFile;
        const auto started = std::chrono::steady_clock::now();
        // Without a scratch file nothing is exchanged, and the default result makes the test's
        // checks fail.
        got.result = file ? httpExchange(r) : HttpResult {};
        got.took = std::chrono::steady_clock::now() - started;
        got.textCapacity = got.text.capacity();
        got.blockBytes = block.size;
        // The scratch file starts empty, so the position is the number of bytes written.
        got.fileBytes = file ? ftell(file) : -1;
        if (file)
            fclose(file);
        return got;
    }
    // Page `number` into `file` (a scratch file when null).
    HttpResult getPage(int number, const std::string& id, bool keepConnection, FILE* file = nullptr)
    {
        // A scratch file is made only when the caller gives none, and only that one is closed
        // here.
        FILE* scratch = file ? nullptr : tmpfile();
        HttpRequest page;
        page.kind = RequestKind::GetFile;
        page.url = url(imagePath(s_image, number), id);
        page.file = file ? file : scratch;
        page.globalInit = false;
        // Decides whether the page may use the connection of an ExchangeBatch in scope.
        page.keepConnection = keepConnection;
        const HttpResult result = httpExchange(page);
        if (scratch)
            fclose(scratch);
        return result;
    }
    // Whether the connection from `clientPort` is closed by the client within `ms`.
    bool closedByClientSoon(int clientPort, int ms = 1000) const
    {
        // Polls the simulator's connection records every 10 ms until the deadline. The first
        // closed record for the port gives the answer, true only if the client closed it; a
        // connection still open at the deadline gives false. The do-while looks at least once even
        // for a zero wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            for (const ConnectionRecord& c : sim.connections())
                if (c.clientPort == clientPort && !c.open)
                    return c.closedByClient;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }
    RecordedRequest last() const
    {
        auto all = sim.requests();
        // An empty record when nothing was recorded, so field checks fail instead of calling
        // back() on an empty vector.
        return all.empty() ? RecordedRequest {} : all.back();
    }

    ScannerSim sim;
    ExchangeLimits saved;
};

TEST_F(ExchangeTest, SessionPostAnnouncesItsLengthAndSendsTheExactBytes)
{
    const std::string body = sessionRequestBody("operator7");
    std::string reply;
    const HttpResult res = post(s_session, body, &reply);
    ASSERT_TRUE(res.ok()) << res.errorText();
    EXPECT_EQ(res.status, 200);
    // The reply's content type is read back into the result.
    EXPECT_EQ(res.contentType, "application/json");
    EXPECT_EQ(readSessionOpened(reply).value_or(SessionOpened {}).sessionId, sim.sessionId());

    const RecordedRequest r = last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/session");
    EXPECT_EQ(r.query, "");
    EXPECT_EQ(r.body, R"({"OCPUserName":"operator7"})");
    // Content-Length is the byte count of the body, which therefore goes in one piece rather than
    // chunked, unlike a PUT.
    EXPECT_EQ(r.header("Content-Length"), std::to_string(body.size()));
    EXPECT_FALSE(r.chunked);
    // No content type of our own: the library's default for a POST body.
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(ExchangeTest, EmptyPostsCarryLengthZeroAndTheSessionIdUnescaped)
{
    const std::string id = openSession();
    std::string reply;
    ASSERT_EQ(post(s_startscan, "", nullptr, id).status, 200);
    ASSERT_EQ(post(s_stopscan, "", &reply, id).status, 200);
    const auto all = sim.requests();
    // The open, the start and the stop; only the last two are checked in the loop.
    ASSERT_EQ(all.size(), 3u);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(all[i].method, "POST");
        // The query holds the id as is, with no escaping added.
        EXPECT_EQ(all[i].query, "SessionId=" + id);
        EXPECT_EQ(all[i].body, "");
        // An empty body is still announced, with length zero.
        EXPECT_EQ(all[i].header("Content-Length"), "0");
    }
    EXPECT_EQ(all[1].path, "/api/session/StartScan");
    EXPECT_EQ(all[2].path, "/api/session/StopScan");
    EXPECT_FALSE(reply.empty());
}

// Requests whose reply nobody keeps, with replies short, hostile and endless: each is read and dropped,
// and not a byte reaches the process's standard output.
TEST_F(ExchangeTest, NoReplyEverReachesStandardOutput)
{
    // A small document ceiling so each endless reply is abandoned quickly.
    exchangeLimits().document.maxBytes = 64 * 1024;
    const std::string id = openSession();
    sim.setPages(3);
    // Redirected before the scan starts, so every exchange below, the StartScan included, runs
    // with standard output going to a file.
    StdoutToFile out;
    ASSERT_TRUE(out.redirected());
    ASSERT_EQ(post(s_startscan, "", nullptr, id).status, 200);
    sim.finishScan();
    // The body of the 405 and 423 replies below; if any code printed it, it would show in the
    // captured output.
    const std::string terminalCodes = "\x1b[2J\x1b]0;owned\x07Locked";
    struct Case
    {
        const char* name;
        RequestKind kind;
        std::string path;
        std::optional<Fault> fault;
        long status;  // 0: abandoned at the ceiling
    };
    // No reply field is set on any of these requests; libcurl writes a body to standard output
    // when no write callback is set, which the capture would show.
    const Case cases[] = {
        {"page delete", RequestKind::Delete, imagePath(s_image, 1), std::nullopt, 200},
        {"page delete, endless", RequestKind::Delete, imagePath(s_image, 2), Fault::endlessBody(), 0},
        {"configuration sent", RequestKind::Put, s_configuration, Fault::reply(405, terminalCodes), 405},
        {"status, endless", RequestKind::GetString, s_scannerstatus, Fault::endlessBody(), 0},
        {"stop scan", RequestKind::Post, s_stopscan, std::nullopt, 200},
        {"start scan refused", RequestKind::Post, s_startscan, Fault::reply(423, terminalCodes), 423},
        {"start scan, endless", RequestKind::Post, s_startscan, Fault::endlessBody(), 0},
        {"end session, endless", RequestKind::Delete, s_sessionid, Fault::endlessBody(), 0},
    };
    // Nothing is checked while standard output is redirected: the test's own messages would go there.
    struct Seen
    {
        HttpResult result;
        std::vector<RecordedRequest> requests;
        std::string method, path;
    };
    std::vector<Seen> seen;
    const StopSimAfter watchdog(sim, std::chrono::seconds(20));
    for (const Case& c : cases) {
        const std::string method = methodOf(c.kind);
        // Faults and recorded requests use the path without its query, so the query is cut off
        // here.
        const std::string path = c.path.substr(0, c.path.find('?'));
        if (c.fault)
            sim.addFault(method, path, *c.fault);
        // Cleared each time so that each Seen holds only its own request, and the count of one
        // below shows there was no retry.
        sim.clearRequests();
        HttpRequest r;
        r.kind = c.kind;
        r.url = url(c.path, id);
        if (c.kind == RequestKind::Put)
            r.body = R"({"Configuration":{"AutoStart":0}})";
        const HttpResult result = httpExchange(r);
        // Results are only stored while output is redirected.
        seen.push_back(Seen {result, sim.requests(), method, path});
    }
    // Read before restoring; the last case ends the session, which must be closed although its
    // reply never ends.
    const bool sessionLeft = sim.sessionOpen();
    const std::string written = out.written();
    // Restored before any check, so failure messages reach the real output.
    out.restore();

    // Shows the first 200 bytes of anything captured.
    EXPECT_EQ(written.size(), 0u) << written.substr(0, 200);
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const HttpResult& res = seen[i].result;
        if (cases[i].status == 0) {
            // A request with no sink still ends at the document ceiling rather than reading
            // forever.
            EXPECT_EQ(res.limit, ExchangeLimit::ReplySize) << res.errorText();
        } else {
            EXPECT_TRUE(res.ok()) << res.errorText();
            EXPECT_EQ(res.status, cases[i].status);
        }
        ASSERT_EQ(seen[i].requests.size(), 1u);
        EXPECT_EQ(seen[i].requests[0].method, seen[i].method);
        EXPECT_EQ(seen[i].requests[0].path, seen[i].path);
    }
    EXPECT_FALSE(sessionLeft);
}

// Each request with its reply kind, against a reply that never ends: abandoned once its reply passes the
// ceiling of its kind (each given a ceiling of its own here), with never more than that collected.
TEST_F(ExchangeTest, AnEndlessReplyIsAbandonedAtTheCeilingOfItsKind)
{
    ExchangeLimits& limits = exchangeLimits();
    // Four different ceilings, so the size an exchange stops at and the size in its message show
    // which kind was applied.
    limits.document.maxBytes = 64 * 1024;
    limits.picture.maxBytes = 96 * 1024;
    limits.log.maxBytes = 128 * 1024;
    limits.page.maxBytes = 160 * 1024;
    // Two pages: page 1 for the delete and the preview, page 2 for the download.
    const std::string id = sessionWithPages(2);

    enum class Sink
    {
        Text,
        Memory,
        File,
        None
    };
    struct Case
    {
        const char* name;
        RequestKind kind;
        ReplyKind replyKind;
        std::string path;
        Sink sink;
        const char* ceiling;
    };
    const Case cases[] = {
        {"scanner status", RequestKind::GetString, ReplyKind::Document, s_scannerstatus, Sink::Text, "64 KiB"},
        {"session status", RequestKind::GetString, ReplyKind::Document, s_sessionid, Sink::Text, "64 KiB"},
        {"configuration", RequestKind::GetString, ReplyKind::Document, s_configuration, Sink::Text, "64 KiB"},
        {"open session", RequestKind::Post, ReplyKind::Document, s_session, Sink::Text, "64 KiB"},
        {"configuration sent", RequestKind::Put, ReplyKind::Document, s_configuration, Sink::Text, "64 KiB"},
        {"start scan", RequestKind::Post, ReplyKind::Document, s_startscan, Sink::None, "64 KiB"},
        {"page delete", RequestKind::Delete, ReplyKind::Document, imagePath(s_image, 1), Sink::None, "64 KiB"},
        {"preview", RequestKind::GetMemory, ReplyKind::Picture, imagePath(s_image, 1), Sink::Memory, "96 KiB"},
        {"scanner picture", RequestKind::GetMemory, ReplyKind::Picture, s_scannerimage, Sink::Memory, "96 KiB"},
        {"scanner log", RequestKind::GetString, ReplyKind::Log, s_scannerlog, Sink::Text, "128 KiB"},
        {"page", RequestKind::GetFile, ReplyKind::Page, imagePath(s_image, 2), Sink::File, "160 KiB"},
    };
    const StopSimAfter watchdog(sim, std::chrono::seconds(30));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault is keyed by this case's method and its path without the query.
        sim.addFault(methodOf(c.kind), c.path.substr(0, c.path.find('?')), Fault::endlessBody());
        const Collected got = exchangeOf(c.kind, c.replyKind, c.path, id, c.sink == Sink::Text);
        const HttpResult& res = got.result;

        // The ceiling of the case's reply kind, read back as the exchange saw it.
        const std::uint64_t ceiling = exchangeLimits().of(c.replyKind).maxBytes;
        EXPECT_FALSE(res.ok());
        EXPECT_EQ(res.transport, CURLE_FILESIZE_EXCEEDED);
        EXPECT_EQ(res.limit, ExchangeLimit::ReplySize);
        EXPECT_EQ(res.limitValue, ceiling);
        // The ceiling in the message is in KiB: 64 * 1024 bytes reads "64 KiB".
        EXPECT_EQ(res.errorText(),
                  std::string("The scanner's reply is larger than ") + c.ceiling +
                      ", the most this request takes; it was abandoned");
        // Well under five seconds, so the ceiling, not a timeout, ended the exchange.
        EXPECT_LT(got.took, std::chrono::seconds(5));
        // Collected up to the ceiling, less than one piece of the library short of it, and never beyond.
        const std::uint64_t collected = c.sink == Sink::Text ? got.text.size()
            : c.sink == Sink::Memory                         ? got.blockBytes
            : c.sink == Sink::File                           ? static_cast<std::uint64_t>(got.fileBytes)
                                                             : ceiling;
        EXPECT_LE(collected, ceiling);
        // libcurl hands data over in pieces of at most CURL_MAX_WRITE_SIZE bytes, so collecting
        // stops within one piece of the ceiling: for 64 KiB with the usual 16 KiB piece, more than
        // 48 KiB.
        EXPECT_GT(collected, ceiling - CURL_MAX_WRITE_SIZE);
        // The text string never reserved room beyond the ceiling, so an endless reply cannot grow
        // memory past it.
        EXPECT_LE(got.textCapacity, ceiling);
        // Sinks the case does not use stay empty, though each was offered.
        if (c.sink != Sink::Text) {
            EXPECT_EQ(got.text.size(), 0u);
        }
        if (c.sink != Sink::Memory) {
            EXPECT_EQ(got.blockBytes, 0u);
        }
        if (c.sink != Sink::File) {
            EXPECT_EQ(got.fileBytes, 0L);
        }
    }
}

// The ceiling holds over a batch's kept connection too, and a length announced beyond it is refused
// before a byte of the body is kept; a reply of exactly the ceiling is whole.
TEST_F(ExchangeTest, APageCeilingHoldsOnTheKeptConnectionAndForAnAnnouncedLength)
{
    exchangeLimits().page.maxBytes = 160 * 1024;
    const std::string id = sessionWithPages(4);
    // Page 3 is one byte over the 160 KiB ceiling and page 4 exactly at it.
    sim.setPageContent(3, {std::string(160 * 1024 + 1, 'p'), std::string("image/jpeg")});
    sim.setPageContent(4, {std::string(160 * 1024, 'q'), std::string("image/jpeg")});
    // Page 2's body never ends.
    sim.addFault("GET", "/api/session/image/2", Fault::endlessBody());
    sim.clearRequests();
    const StopSimAfter watchdog(sim, std::chrono::seconds(20));
    // The batch lives for the whole loop, so the pages that keep their connection share one.
    const ExchangeBatch batch;
    std::vector<HttpResult> results;
    std::vector<long> sizes;
    for (int number = 1; number <= 4; ++number) {
        FILE* file = tmpfile();
        ASSERT_NE(file, nullptr);
        HttpRequest page;
        page.kind = RequestKind::GetFile;
        page.replyKind = ReplyKind::Page;
        page.url = url(imagePath(s_image, number), id);
        page.file = file;
        page.globalInit = false;
        page.keepConnection = true;
        results.push_back(httpExchange(page));
        // Bytes written to each page's file, read before it is closed.
        sizes.push_back(ftell(file));
        fclose(file);
    }
    EXPECT_TRUE(results[0].ok());
    EXPECT_EQ(sizes[0], static_cast<long>(sim.pageBody(1).size()));
    for (int i : {1, 2}) {
        // Pages 2 and 3 both end on the size limit, the endless one after collecting up to the
        // ceiling, the announced one before collecting anything.
        EXPECT_EQ(results[i].limit, ExchangeLimit::ReplySize) << i;
        EXPECT_LE(sizes[i], 160 * 1024) << i;
    }
    EXPECT_EQ(sizes[2], 0L) << "refused on its announced length";
    EXPECT_TRUE(results[3].ok()) << results[3].errorText();
    // A reply of exactly 160 * 1024 bytes is not over the ceiling and arrives whole.
    EXPECT_EQ(sizes[3], 160 * 1024);
    const auto sent = sim.requests();
    ASSERT_EQ(sent.size(), 4u);
    // Only page 2's connection is checked; after an abandoned transfer a later page may use
    // another.
    EXPECT_EQ(sent[1].clientPort, sent[0].clientPort) << "page 2 went over the kept connection";
}

// Headers without end are cut off at their own ceiling, whatever the reply kind.
TEST_F(ExchangeTest, HeadersWithoutEndAreCutOff)
{
    // Headers have a ceiling of their own, apart from the body ceilings of the reply kinds.
    exchangeLimits().maxHeaderBytes = 32 * 1024;
    const StopSimAfter watchdog(sim, std::chrono::seconds(20));
    for (const ReplyKind kind : {ReplyKind::Document, ReplyKind::Log}) {
        // Added again on each pass, for the one request of that pass.
        sim.addFault("GET", "/api/scanner/log", Fault::endlessHeaders());
        std::string reply;
        HttpRequest r;
        r.url = url(s_scannerlog);
        r.replyKind = kind;
        r.reply = &reply;
        const auto started = std::chrono::steady_clock::now();
        const HttpResult res = httpExchange(r);
        // Well under five seconds: the headers stopped at their ceiling, not at a timeout.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(res.limit, ExchangeLimit::HeaderSize) << res.errorText();
        EXPECT_EQ(res.errorText(), "The scanner's reply headers are larger than 32 KiB; the request was abandoned");
        // No header byte reaches the reply string.
        EXPECT_EQ(reply, "");
    }
}

// A drip of headers or of a body at 2 bytes a second stays above every floor but a page's, yet each
// request ends at the total limit of its kind. The inactivity limit is long here so that only the total
// limit can end them.
TEST_F(ExchangeTest, ADripOfHeadersOrBodyEndsAtTheTotalLimitOfItsKind)
{
    ExchangeLimits& limits = exchangeLimits();
    // With a 30-second inactivity limit the drips below are never silent long enough, so only the
    // total limits can end them.
    limits.inactivitySeconds = 30;
    // One second for most kinds and two for the log, so the message is checked in both its
    // singular and plural wording.
    limits.document.totalSeconds = 1;
    limits.picture.totalSeconds = 1;
    limits.page.totalSeconds = 1;
    limits.log.totalSeconds = 2;
    // One page for the page delete, preview and page download cases.
    const std::string id = sessionWithPages(1);
    struct Case
    {
        const char* name;
        RequestKind kind;
        ReplyKind replyKind;
        std::string path;
        Fault fault;
    };
    const Case cases[] = {
        {"status, body", RequestKind::GetString, ReplyKind::Document, s_scannerstatus, Fault::endlessBody(2, 1000)},
        {"status, headers", RequestKind::GetString, ReplyKind::Document, s_scannerstatus,
         Fault::endlessHeaders(2, 1000)},
        {"configuration, headers", RequestKind::GetString, ReplyKind::Document, s_configuration,
         Fault::endlessHeaders(2, 1000)},
        {"configuration, announced body", RequestKind::GetString, ReplyKind::Document, s_configuration,
         Fault::drip(500)},
        {"configuration sent, body", RequestKind::Put, ReplyKind::Document, s_configuration,
         Fault::endlessBody(2, 1000)},
        {"page delete, headers", RequestKind::Delete, ReplyKind::Document, imagePath(s_image, 1),
         Fault::endlessHeaders(2, 1000)},
        {"preview, body", RequestKind::GetMemory, ReplyKind::Picture, imagePath(s_image, 1),
         Fault::endlessBody(2, 1000)},
        {"page, headers", RequestKind::GetFile, ReplyKind::Page, imagePath(s_image, 1), Fault::endlessHeaders(2, 1000)},
        {"log, body", RequestKind::GetString, ReplyKind::Log, s_scannerlog, Fault::endlessBody(2, 1000)},
    };
    const StopSimAfter watchdog(sim, std::chrono::seconds(40));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.addFault(methodOf(c.kind), c.path.substr(0, c.path.find('?')), c.fault);
        const Collected got = exchangeOf(c.kind, c.replyKind, c.path, id);
        const HttpResult& res = got.result;
        const auto took = got.took;

        // The total limit of the case's reply kind, which the result and the message must name.
        const long total = exchangeLimits().of(c.replyKind).totalSeconds;
        EXPECT_EQ(res.transport, CURLE_OPERATION_TIMEDOUT) << res.errorText();
        EXPECT_EQ(res.limit, ExchangeLimit::TotalTime);
        EXPECT_EQ(res.limitValue, static_cast<std::uint64_t>(total));
        EXPECT_EQ(res.errorText(),
                  "The scanner did not complete its reply within " + std::to_string(total) +
                      (total == 1 ? " second" : " seconds") + ", the most this request takes; it was abandoned");
        // Ended at the total limit: no more than 50 ms early and less than 1.2 s late.
        EXPECT_GE(took, std::chrono::seconds(total) - std::chrono::milliseconds(50));
        EXPECT_LT(took, std::chrono::seconds(total) + std::chrono::milliseconds(1200));
    }
}

// A page download must keep up a rate that any working scanner far exceeds, over every stretch of the
// inactivity limit; above it, only its total limit ends an endless page. The other requests keep the
// floor of a byte a second.
TEST_F(ExchangeTest, APageBelowItsRateFloorIsAbandonedAndOneAboveItRunsToItsTotalLimit)
{
    ExchangeLimits& limits = exchangeLimits();
    // A one-second window for the rate floor; the totals of three seconds tell the two endings
    // apart by time.
    limits.inactivitySeconds = 1;
    limits.page.totalSeconds = 3;
    limits.document.totalSeconds = 3;
    const std::string id = sessionWithPages(1);
    struct Case
    {
        const char* name;
        ReplyKind replyKind;
        Fault fault;
        ExchangeLimit ended;
        std::chrono::milliseconds after;
    };
    const Case cases[] = {
        {"page at 40 KiB/s", ReplyKind::Page, Fault::endlessBody(4096, 100), ExchangeLimit::Inactivity,
         std::chrono::milliseconds(1000)},
        {"page at 320 KiB/s", ReplyKind::Page, Fault::endlessBody(32768, 100), ExchangeLimit::TotalTime,
         std::chrono::milliseconds(3000)},
        {"document at 40 KiB/s", ReplyKind::Document, Fault::endlessBody(4096, 100), ExchangeLimit::TotalTime,
         std::chrono::milliseconds(3000)},
    };
    const StopSimAfter watchdog(sim, std::chrono::seconds(30));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.addFault("GET", "/api/session/image/1", c.fault);
        FILE* file = tmpfile();
        ASSERT_NE(file, nullptr);
        HttpRequest page;
        page.kind = RequestKind::GetFile;
        // The reply kind comes from the case while the request kind stays GetFile, so the floor
        // follows the reply kind: a document at 40 KiB/s runs to its total.
        page.replyKind = c.replyKind;
        page.url = url(imagePath(s_image, 1), id);
        page.file = file;
        const auto started = std::chrono::steady_clock::now();
        const HttpResult res = httpExchange(page);
        const auto took = std::chrono::steady_clock::now() - started;
        fclose(file);
        EXPECT_EQ(res.transport, CURLE_OPERATION_TIMEDOUT);
        EXPECT_EQ(res.limit, c.ended) << res.errorText();
        if (c.ended == ExchangeLimit::Inactivity) {
            // An ending at the inactivity limit carries the library's own text, not a message
            // naming a limit.
            EXPECT_EQ(res.errorText(), "Timeout was reached");
        }
        EXPECT_GE(took, c.after - std::chrono::milliseconds(50));
        EXPECT_LT(took, c.after + std::chrono::milliseconds(1200));
    }
}

TEST_F(ExchangeTest, PutArrivesChunkedAndWhole)
{
    const std::string id = openSession();
    // Large enough to take many calls of the read callback.
    nlohmann::json doc = {{"Configuration", {{"Padding", std::string(300000, 'p')}}}};
    const std::string body = doc.dump();
    std::string reply;
    HttpRequest put;
    put.kind = RequestKind::Put;
    put.url = url(s_configuration, id);
    put.body = body;
    put.reply = &reply;
    const HttpResult res = httpExchange(put);
    ASSERT_TRUE(res.ok()) << res.errorText();

    const RecordedRequest r = last();
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.path, "/api/session/configuration");
    EXPECT_EQ(r.query, "SessionId=" + id);
    // The PUT body goes chunked, with no Content-Length and no Expect header.
    EXPECT_TRUE(r.chunked);
    EXPECT_FALSE(r.hasHeader("Content-Length"));
    EXPECT_FALSE(r.hasHeader("Expect"));
    EXPECT_EQ(r.body.size(), body.size());
    // EXPECT_TRUE on the comparison keeps a failure from printing both 300 KB strings.
    EXPECT_TRUE(r.body == body);
    EXPECT_FALSE(reply.empty());
}

TEST_F(ExchangeTest, GetsIntoStringMemoryAndFile)
{
    const std::string id = openSession();
    std::string reply;
    // A GET of the session with its id returns a status document readSessionStatus accepts.
    HttpResult res = get(s_sessionid, reply, id);
    ASSERT_EQ(res.status, 200);
    EXPECT_TRUE(readSessionStatus(reply));
    EXPECT_EQ(last().query, "SessionId=" + id);
    // A GET sends no body.
    EXPECT_EQ(last().body, "");

    MemoryBlock block;
    ASSERT_EQ(WriteMemory_Callback("stale", 1, 5, &block), 5u);  // emptied before the exchange
    HttpRequest picture;
    picture.kind = RequestKind::GetMemory;
    picture.url = url(s_scannerimage);
    picture.block = &block;
    picture.globalInit = false;
    res = httpExchange(picture);
    ASSERT_EQ(res.status, 200);
    // The scanner picture comes as PNG.
    EXPECT_EQ(res.contentType, "image/png");
    ASSERT_GT(block.size, 8u);
    // The first four bytes of the PNG file signature.
    EXPECT_EQ(std::memcmp(block.memory, "\x89PNG", 4), 0);
    // The block keeps its zero past the last byte after a real transfer too.
    EXPECT_EQ(block.memory[block.size], 0);

    sim.setPages(1);
    ASSERT_EQ(post(s_startscan, "", nullptr, id).status, 200);
    sim.finishScan();
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    HttpRequest page;
    page.kind = RequestKind::GetFile;
    page.url = url(imagePath(s_image, 1), id);
    page.file = file;
    page.globalInit = false;
    res = httpExchange(page);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(last().path, "/api/session/image/1");
    // rfind from position 0 tests that the content type starts with "image/".
    EXPECT_EQ(res.contentType.rfind("image/", 0), 0u) << res.contentType;
    EXPECT_GT(ftell(file), 100L);
    fclose(file);
}

TEST_F(ExchangeTest, InABatchTheRequestsThatKeepTheConnectionGoOverOne)
{
    const std::string id = sessionWithPages(4);
    sim.clearRequests();
    std::vector<RecordedRequest> sent;
    {
        // Destroyed at the end of this block; the closing check after it depends on that.
        const ExchangeBatch batch;
        // Those that keep the connection share the batch's; the others each open their own.
        for (bool keep : {true, true, true, false, false})
            EXPECT_EQ(getPage(2, id, keep).status, 200);
        sent = sim.requests();
        ASSERT_EQ(sent.size(), 5u);
        EXPECT_GT(sent[0].clientPort, 0);
        EXPECT_EQ(sent[1].clientPort, sent[0].clientPort);
        EXPECT_EQ(sent[2].clientPort, sent[0].clientPort);
        EXPECT_NE(sent[3].clientPort, sent[0].clientPort);
        // The two that do not keep the connection each open a new one.
        EXPECT_NE(sent[4].clientPort, sent[3].clientPort);
        // The others' connections close with their requests; the batch's stays open while it lives.
        EXPECT_TRUE(closedByClientSoon(sent[3].clientPort));
        EXPECT_TRUE(closedByClientSoon(sent[4].clientPort));
        // A short wait, since the expected answer is false and the whole wait would be spent.
        EXPECT_FALSE(closedByClientSoon(sent[0].clientPort, 300));
    }
    // Ending the batch closes its connection from the client side.
    EXPECT_TRUE(closedByClientSoon(sent[0].clientPort));

    // Without a batch, a request that keeps its connection has one of its own too.
    sim.clearRequests();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(getPage(1, id, true).status, 200);
    sent = sim.requests();
    ASSERT_EQ(sent.size(), 2u);
    // Without a batch, two keeping requests still use two connections, each closed when its
    // request ends.
    EXPECT_NE(sent[1].clientPort, sent[0].clientPort);
    EXPECT_TRUE(closedByClientSoon(sent[0].clientPort));
    EXPECT_TRUE(closedByClientSoon(sent[1].clientPort));

    // A batch connection that the scanner has closed meanwhile is not an error: the next page opens another.
    {
        const ExchangeBatch batch;
        EXPECT_EQ(getPage(1, id, true).status, 200);
        // Restarting on the same port drops the batch's connection from the scanner's side while
        // the batch still holds it.
        const int port = sim.port();
        sim.stop();
        ASSERT_EQ(sim.start(port), port);
        // The next page over the batch reconnects and succeeds.
        const HttpResult res = getPage(1, id, true);
        EXPECT_TRUE(res.ok()) << res.errorText();
        EXPECT_EQ(res.status, 200);
    }
}

TEST_F(ExchangeTest, EachRequestOverTheBatchHandleHasOnlyItsOwnOptions)
{
    const std::string id = sessionWithPages(3);
    sim.clearRequests();
    const ExchangeBatch batch;
    HttpRequest del;
    del.kind = RequestKind::Delete;
    del.url = url(imagePath(s_image, 1), id);
    del.keepConnection = true;
    // The batch's first request is a DELETE over the kept connection.
    EXPECT_EQ(httpExchange(del).status, 200);
    // The page after a delete is fetched with GET, whole, into its own file.
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    HttpRequest page;
    page.kind = RequestKind::GetFile;
    page.url = url(imagePath(s_image, 2), id);
    page.file = file;
    page.globalInit = false;
    page.keepConnection = true;
    const HttpResult res = httpExchange(page);
    EXPECT_EQ(res.status, 200);
    // The GET after the delete reports the page's own content type and writes its whole body, so
    // nothing of the DELETE carried over on the shared handle.
    EXPECT_EQ(res.contentType, "image/jpeg");
    EXPECT_EQ(ftell(file), static_cast<long>(sim.pageBody(2).size()));
    fclose(file);
    // A page the scanner no longer has: its status and no content type of the page before.
    const HttpResult gone = getPage(1, id, true);
    EXPECT_EQ(gone.status, 420);
    EXPECT_EQ(gone.contentType, "text/plain");

    const auto sent = sim.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].method, "DELETE");
    EXPECT_EQ(sent[1].method, "GET");
    EXPECT_EQ(sent[1].path, "/api/session/image/2");
    EXPECT_EQ(sent[2].method, "GET");
    EXPECT_EQ(sent[1].clientPort, sent[0].clientPort);
    // All three requests went over the one kept connection.
    EXPECT_EQ(sent[2].clientPort, sent[0].clientPort);
}

TEST_F(ExchangeTest, ASilentPageOverTheBatchConnectionIsAbandonedAfterTheInactivityLimit)
{
    const std::string id = sessionWithPages(3);
    sim.clearRequests();
    // Page 2 gets no reply at all.
    sim.addFault("GET", "/api/session/image/2", Fault::neverAnswer());
    const StopSimAfter watchdog(sim, std::chrono::seconds(10));
    const ExchangeBatch batch;
    EXPECT_EQ(getPage(1, id, true).status, 200);
    const auto started = std::chrono::steady_clock::now();
    // With the one-second inactivity limit from SetUp, the silent page ends after about a second.
    const HttpResult silent = getPage(2, id, true);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(silent.transport, CURLE_OPERATION_TIMEDOUT) << silent.errorText();
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
    // A page after the timeout still succeeds within the same batch.
    EXPECT_EQ(getPage(3, id, true).status, 200);
    const auto sent = sim.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].clientPort, sent[0].clientPort) << "page 2 went over the kept connection";
}

TEST_F(ExchangeTest, ADripIsAbandonedAfterAboutTheInactivityLimitAndASteadyTrickleIsNot)
{
    exchangeLimits().inactivitySeconds = 3;
    const std::string id = sessionWithPages(2);
    const std::string body(20, 'p');
    // Every page has the same 20-byte body.
    sim.setEveryPageContent({body, std::string("image/jpeg")});
    struct Case
    {
        const char* name;
        int everyMs;
        bool whole;
    };
    // A byte every 1.5 s is never silent for 3 s, but brings fewer than 3 bytes in any 3 s: the 20
    // bytes would take 30 s. A byte every 200 ms (5 a second) takes 4 s, past the limit, and is waited for.
    const Case cases[] = {{"drip", 1500, false}, {"steady trickle", 200, true}};
    const StopSimAfter watchdog(sim, std::chrono::seconds(20));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.addFault("GET", "/api/session/image/1", Fault::drip(c.everyMs));
        FILE* file = tmpfile();
        ASSERT_NE(file, nullptr);
        const auto started = std::chrono::steady_clock::now();
        // keepConnection false and a file of the test's own, so the bytes received can be counted.
        const HttpResult res = getPage(1, id, false, file);
        const auto elapsed = std::chrono::steady_clock::now() - started;
        const long got = ftell(file);
        fclose(file);
        if (c.whole) {
            EXPECT_TRUE(res.ok()) << res.errorText();
            EXPECT_EQ(got, static_cast<long>(body.size()));
            // About 20 × 200 ms = 4 s of body; at least 3.5 s shows the exchange ran past the
            // 3-second limit.
            EXPECT_GE(elapsed, std::chrono::milliseconds(3500));
        } else {
            EXPECT_EQ(res.transport, CURLE_OPERATION_TIMEDOUT) << res.errorText();
            EXPECT_EQ(res.errorText(), "Timeout was reached");
            EXPECT_GE(elapsed, std::chrono::milliseconds(2900));
            EXPECT_LT(elapsed, std::chrono::milliseconds(5000));
            // At one byte per 1.5 s, the roughly 3 s before the exchange is abandoned bring one to
            // four bytes.
            EXPECT_GT(got, 0L);
            EXPECT_LT(got, 5L);
        }
    }
}

TEST_F(ExchangeTest, RedirectsAreFollowedOnlyToTheSameSchemeHostAndPort)
{
    ScannerSim elsewhere;
    ASSERT_GT(elsewhere.start(), 0);
    // The scanner's own scheme, host and port, used below as a full URL; a bare path and a
    // capitalised scheme reach the same place.
    const std::string here = "http://" + sim.address();
    const std::string otherPort = "http://" + elsewhere.address();
    const std::string byName = "http://localhost:" + std::to_string(sim.port());
    struct Case
    {
        std::string location;
        bool followed;
    };
    // Followed only when scheme, host and port match the scanner's as written, the scheme compared
    // without regard to case; another port, https, localhost, a scheme-relative URL to the other
    // simulator and ftp are all refused.
    const Case cases[] = {
        {"/api/config/Image?Scanner", true},
        {here + "/api/config/Image?Scanner", true},
        {"HTTP://127.0.0.1:" + std::to_string(sim.port()) + "/api/config/Image?Scanner", true},
        {otherPort + "/api/config/Image?Scanner", false},
        {"https://" + sim.address() + "/api/config/Image?Scanner", false},
        {byName + "/api/config/Image?Scanner", false},
        {"//" + elsewhere.address() + "/api/config/Image?Scanner", false},
        {"ftp://127.0.0.1/picture", false},
    };
    // Both the string and the memory sink are checked against every location.
    for (const RequestKind kind : {RequestKind::GetString, RequestKind::GetMemory}) {
        for (const Case& c : cases) {
            SCOPED_TRACE((kind == RequestKind::GetString ? "string " : "memory ") + c.location);
            sim.clearRequests();
            // Every location points at the scanner-picture path, which answers with a PNG when
            // followed.
            sim.addFault("GET", "/api/scanner/log", Fault::redirect(c.location));
            std::string reply;
            MemoryBlock block;
            HttpRequest r;
            r.kind = kind;
            r.url = url(s_scannerlog);
            r.reply = &reply;
            // Both sinks are offered; the request kind decides which one receives the body.
            r.block = &block;
            const HttpResult res = httpExchange(r);
            ASSERT_TRUE(res.ok()) << res.errorText();
            const std::string body = kind == RequestKind::GetString ? reply : std::string(block.memory, block.size);
            if (c.followed) {
                EXPECT_EQ(res.status, 200);
                EXPECT_EQ(res.contentType, "image/png");
                EXPECT_EQ(body.compare(0, 4, "\x89PNG"), 0) << "only the last reply's body";
                // The original request and the followed one.
                EXPECT_EQ(sim.requests().size(), 2u);
            } else {
                // The redirect itself is the reply, for the operation to report.
                EXPECT_EQ(res.status, 302);
                // The body of the 302 reply itself is kept.
                EXPECT_EQ(body.substr(0, 8), "Moved");
                // Only the first request; nothing was followed.
                EXPECT_EQ(sim.requests().size(), 1u);
            }
        }
    }
    // The other simulator never saw a request or even a connection.
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_TRUE(elsewhere.connections().empty());

    // A loop of redirects on the scanner itself ends as a failure.
    sim.clearRequests();
    // Persistent keeps the redirect on every request to the log, so it points back at itself each
    // time.
    sim.addFault("GET", "/api/scanner/log", Fault::redirect("/api/scanner/log"), FaultMode::Persistent);
    std::string reply;
    const HttpResult looped = get(s_scannerlog, reply);
    EXPECT_EQ(looped.transport, CURLE_TOO_MANY_REDIRECTS);
    // The first request plus kMaxRedirects followed ones, after which the exchange fails.
    EXPECT_EQ(sim.requests().size(), static_cast<size_t>(kMaxRedirects + 1));
}

TEST_F(ExchangeTest, StatusOtherThan200IsAReplyNotATransportFailure)
{
    sim.addFault("GET", "/api/scanner/status", Fault::reply(520, "Unknown"));
    std::string reply;
    const HttpResult res = get(s_scannerstatus, reply);
    // ok() speaks of the transport, so an answer with any status succeeds at this level; the
    // status, body and content type are passed up for the caller to judge.
    EXPECT_TRUE(res.ok());
    EXPECT_EQ(res.status, 520);
    EXPECT_EQ(reply, "Unknown");
    EXPECT_EQ(res.contentType, "text/plain");
}

TEST_F(ExchangeTest, TransportFailuresCarryTheLibrarysText)
{
    struct Case
    {
        Fault fault;
        CURLcode code;
    };
    // A connection closed with no reply and a body cut short of its length each give the library's
    // own code.
    const Case cases[] = {
        {Fault::closeWithoutReply(), CURLE_GOT_NOTHING},
        {Fault::truncatedBody(), CURLE_PARTIAL_FILE},
    };
    for (const auto& c : cases) {
        sim.addFault("GET", "/api/scanner/status", c.fault);
        std::string reply;
        const HttpResult res = get(s_scannerstatus, reply);
        EXPECT_EQ(res.transport, c.code);
        EXPECT_FALSE(res.ok());
        // The text is the library's description of that code.
        EXPECT_EQ(res.errorText(), curl_easy_strerror(c.code));
    }

    const std::string address = sim.address();
    sim.stop();  // nothing listens on the port any more
    HttpRequest r;
    // Built from the address saved before the stop.
    r.url = scannerUrl(address, s_scannerstatus);
    std::string reply;
    r.reply = &reply;
    const HttpResult refused = httpExchange(r);
    EXPECT_EQ(refused.transport, CURLE_COULDNT_CONNECT);
    // The refused connection fails with the library's text, not after a timeout.
    EXPECT_EQ(refused.errorText(), "Couldn't connect to server");
}

TEST_F(ExchangeTest, AScannerThatNeverAnswersIsAbandonedAfterTheInactivityLimit)
{
    // Both methods against the session path, each with a scanner that never answers.
    for (const char* method : {"GET", "POST"}) {
        sim.addFault(method, "/api/session", Fault::neverAnswer());
        std::string reply;
        const auto started = std::chrono::steady_clock::now();
        const HttpResult res =
            std::string(method) == "GET" ? get(s_session, reply) : post(s_session, sessionRequestBody("u"), &reply);
        const auto elapsed = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(res.transport, CURLE_OPERATION_TIMEDOUT) << method;
        EXPECT_EQ(res.errorText(), "Timeout was reached");
        // Abandoned between 0.9 and 2.5 s, around the one-second inactivity limit from SetUp.
        EXPECT_LT(elapsed, std::chrono::milliseconds(2500)) << method;
        EXPECT_GE(elapsed, std::chrono::milliseconds(900)) << method;
    }
}

TEST_F(ExchangeTest, ASlowButAnsweringScannerIsWaitedFor)
{
    // A reply that comes within the inactivity limit is not cut off.
    sim.addFault("GET", "/api/scanner/status", Fault::delayed(400));
    std::string reply;
    // A 400 ms delay stays under the one-second inactivity limit.
    const HttpResult res = get(s_scannerstatus, reply);
    EXPECT_TRUE(res.ok()) << res.errorText();
    EXPECT_TRUE(readScannerStatus(reply));
}

// A listening socket on a free loopback port, for a scanner played by hand; -1 when none can be made.
int listenOnLoopback(int& port)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0)
        return -1;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    // Bound to loopback with port 0, so the system picks a free port, read back by getsockname.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // A backlog of one is enough for the single connection each test accepts.
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // On any failure the socket is closed and -1 returned, with port left unchanged.
        close(listener);
        return -1;
    }
    // Converted from network byte order.
    port = ntohs(addr.sin_port);
    return listener;
}

TEST(ExchangeInactivity, HeadersCountAsActivityBetweenRequestAndBody)
{
    // A scanner that sends its headers after 1.2 s and its body 1.4 s later is never silent for the
    // 2-second limit, although no body byte arrives within the first two seconds.
    const ExchangeLimits saved = exchangeLimits();
    // Saved above and restored by hand, since this test has no fixture.
    exchangeLimits().inactivitySeconds = 2;

    int port = 0;
    const int listener = listenOnLoopback(port);
    ASSERT_GE(listener, 0);

    // A thread plays the scanner by hand, so the timing of headers and body can be set exactly.
    std::thread scanner([listener] {
        const int conn = accept(listener, nullptr, nullptr);
        if (conn < 0)
            return;
        char request[4096];
        (void)!recv(conn, request, sizeof request, 0);
        const std::string body = R"({"Status":{"ScannerState":"Idle","Mdl":"M"}})";
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n";
        // Each silence, 1.2 s and 1.4 s, is below the 2-second limit, while the whole reply takes
        // 2.6 s.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        (void)!send(conn, head.data(), head.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(1400));
        (void)!send(conn, body.data(), body.size(), MSG_NOSIGNAL);
        close(conn);
    });

    std::string reply;
    HttpRequest request;
    request.url = scannerUrl("127.0.0.1:" + std::to_string(port), s_scannerstatus);
    request.reply = &reply;
    const HttpResult result = httpExchange(request);
    // Joined before the checks, so the thread has finished whatever the result.
    scanner.join();
    close(listener);
    exchangeLimits() = saved;

    EXPECT_TRUE(result.ok()) << result.errorText();
    EXPECT_EQ(result.status, 200);
    EXPECT_TRUE(readScannerStatus(reply));
}

TEST(ExchangePut, TheBodyGoesAtOnceToAScannerThatNeverSends100Continue)
{
    // A scanner that reads the request and never sends an interim reply: the body must follow the
    // headers at once, not after the library's wait for "100 Continue".
    int port = 0;
    const int listener = listenOnLoopback(port);
    ASSERT_GE(listener, 0);

    std::string received;
    std::thread scanner([listener, &received] {
        const int conn = accept(listener, nullptr, nullptr);
        if (conn < 0)
            return;
        char buffer[4096];
        // Everything up to the last chunk, without a byte sent back.
        while (received.find("\r\n0\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(conn, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<size_t>(n));
        }
        // Sent only once the whole body has arrived, with no interim reply before it.
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK";
        (void)!send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(conn);
    });

    const std::string body = R"({"Configuration":{"AutoStart":0,"MaxDocumentLength":300}})";
    std::string reply;
    HttpRequest put;
    put.kind = RequestKind::Put;
    // s_configuration ends with the session query, so "id" becomes the session id.
    put.url = "http://127.0.0.1:" + std::to_string(port) + s_configuration + "id";
    put.body = body;
    put.reply = &reply;
    const auto started = std::chrono::steady_clock::now();
    const HttpResult result = httpExchange(put);
    const auto took = std::chrono::steady_clock::now() - started;
    scanner.join();
    close(listener);

    ASSERT_TRUE(result.ok()) << result.errorText();
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(reply, "OK");
    // No Expect header was sent, so the library had no interim reply to wait for.
    EXPECT_EQ(received.find("Expect:"), std::string::npos) << received;
    EXPECT_NE(received.find(body), std::string::npos) << received;
    // The library waits a whole second for an interim reply that never comes.
    EXPECT_LT(took, std::chrono::milliseconds(700));
}
