// The exchange with the scanner: URLs, callbacks, status texts, reply readers, and real exchanges with
// the in-process scanner simulator.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/globals.h"
#include "lang/lang_tables.h"
#include "scanner/http_exchange.h"
#include "scanner/page_batch.h"
#include "scanner/session_json.h"
#include "scanner/status_messages.h"
#include "scanner_sim/ScannerSim.h"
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
        const std::string* path;
        const char* expected;
    };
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
    EXPECT_EQ(imagePath(s_image, 7), "/api/session/image/7?SessionId=");
    EXPECT_EQ(imagePath(s_image, 12), "/api/session/image/12?SessionId=");
    EXPECT_EQ(imagePath(s_image, 100), "/api/session/image/100?SessionId=");
    EXPECT_EQ(scannerUrl("scanner", imagePath(s_image, 12), "S1"), "http://scanner/api/session/image/12?SessionId=S1");
}

// ---- callbacks ----

TEST(Callbacks, WriteAppendsToTheReplyString)
{
    std::string reply = "ab";
    char data[] = "cdefgh";
    EXPECT_EQ(Write_Callback(data, 2, 3, &reply), 6u);
    EXPECT_EQ(reply, "abcdefgh");
}

TEST(Callbacks, MemoryBlockGrowsAndStaysZeroTerminated)
{
    MemoryBlock block;
    EXPECT_EQ(WriteMemory_Callback("\x01\x02\x00\x03", 1, 4, &block), 4u);
    EXPECT_EQ(WriteMemory_Callback("xyz", 3, 1, &block), 3u);
    ASSERT_EQ(block.size, 7u);
    EXPECT_EQ(std::string(block.memory, 7), std::string("\x01\x02\x00\x03xyz", 7));
    EXPECT_EQ(block.memory[7], 0);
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
    while ((n = Read_Callback(buffer, 2, 2, &cursor)) > 0) {  // room for 4 bytes a call
        pieces.push_back(n);
        sent.append(buffer, n);
    }
    EXPECT_EQ(sent, body);
    EXPECT_EQ(pieces, (std::vector<size_t> {4, 4, 2}));
    EXPECT_EQ(cursor.left, 0u);
    EXPECT_EQ(Read_Callback(buffer, 1, 8, &cursor), 0u);
}

TEST(Callbacks, FileWriteReportsAShortWrite)
{
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(WriteFile_Callback("page", 1, 4, file), 4u);
    rewind(file);
    char back[5] = {};
    ASSERT_EQ(fread(back, 1, 4, file), 4u);
    EXPECT_STREQ(back, "page");
    fclose(file);

    // A full disk: an unbuffered write fails at once, and the short count aborts the transfer.
    FILE* full = fopen("/dev/full", "wb");
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_LT(WriteFile_Callback("page", 1, 4, full), 4u);
    fclose(full);
}

// ---- status texts ----

TEST(StatusMessages, EachStatusHasItsSlotAndOthersAreEmpty)
{
    struct Case
    {
        long status;
        const wxString* slot;  // null: the empty text
    };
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
        EXPECT_EQ(&httpStatusMessage(405, c.body), c.slot) << c.body;
    }
}

TEST(StatusMessages, EnglishTexts)
{
    ASSERT_TRUE(applyLanguage(kEnglish, "/img/"));
    EXPECT_EQ(httpStatusMessage(423, ""), "Locked (423)");
    EXPECT_EQ(httpStatusMessage(404, ""), "Image(s) Deleted");
    EXPECT_EQ(httpStatusMessage(420, ""), "Image(s) Deleted");
    EXPECT_EQ(httpStatusMessage(520, ""), "Unknown Error (520)");
    EXPECT_EQ(httpStatusMessage(405, ""), "Method not allowed (405)");
    EXPECT_EQ(httpStatusMessage(405, "Invalid setting: ColorMode"), "Invalid Setting (405)");
    EXPECT_EQ(message405("x Session must y"), "Session must first be created (405)");
}

// ---- JSON of the session exchanges ----

TEST(SessionJson, RequestBodyIsCompactAndSurvivesOddNames)
{
    EXPECT_EQ(sessionRequestBody("jdoe"), R"({"OCPUserName":"jdoe"})");
    EXPECT_EQ(sessionRequestBody(""), R"({"OCPUserName":""})");
    EXPECT_EQ(sessionRequestBody("a\"b"), R"({"OCPUserName":"a\"b"})");
    // Bytes that are not UTF-8 are replaced instead of throwing.
    EXPECT_EQ(sessionRequestBody("x\xff"), "{\"OCPUserName\":\"x\xEF\xBF\xBD\"}");
}

TEST(SessionJson, SessionOpenedReply)
{
    auto good = readSessionOpened(R"({"SessionId":"ab12","Other":1})");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->sessionId, "ab12");
    for (const char* bad : {"", "not json", "[]", "\"ab12\"", "{}", R"({"SessionId":12})", R"({"SessionId":null})",
                            R"({"sessionid":"x"})", R"({"SessionId":"ab)"})
        EXPECT_FALSE(readSessionOpened(bad)) << bad;
}

TEST(SessionJson, ScannerStatusReply)
{
    auto good = readScannerStatus(R"({"Status":{"ScannerState":"Idle","Mdl":"DS-1"}})");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->scannerState, "Idle");
    EXPECT_EQ(good->model, "DS-1");
    for (const char* bad : {"<html>", R"({"Status":"Idle"})", R"({"Status":{"ScannerState":"Idle"}})",
                            R"({"Status":{"Mdl":"DS-1"}})", R"({"Status":{"ScannerState":1,"Mdl":"DS-1"}})",
                            R"({"Status":{"ScannerState":"Idle","Mdl":["DS-1"]}})", R"({"ScannerState":"Idle"})"})
        EXPECT_FALSE(readScannerStatus(bad)) << bad;
}

TEST(SessionJson, SessionStateReply)
{
    EXPECT_EQ(readSessionState(R"({"Status":{"State":"Ready"}})").value_or("?"), "Ready");
    for (const char* bad : {"{", R"({"Status":{}})", R"({"Status":{"State":0}})", R"({"State":"Ready"})"})
        EXPECT_FALSE(readSessionState(bad)) << bad;
}

namespace {
nlohmann::json goodPoll()
{
    return nlohmann::json::parse(R"({"Status":{"NumImagesScanned":3,"NumImagesStored":2,"PercentAvailable":42,
        "PaperDetected":"0","LastError":"None","State":"Scanning"}})");
}
}  // namespace

TEST(SessionJson, SessionStatusRenderings)
{
    auto status = readSessionStatus(goodPoll().dump());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->imagesScanned, "3");
    EXPECT_EQ(status->imagesScannedCount, 3);
    EXPECT_EQ(status->imagesStored, "2");
    EXPECT_EQ(status->memory, "42%");
    EXPECT_EQ(status->paperDetected, "No");
    EXPECT_EQ(status->lastError, "None");
    EXPECT_EQ(status->state, "Scanning");

    // Any other paper string is "Yes"; numbers keep their compact JSON text.
    auto doc = goodPoll();
    doc["Status"]["PaperDetected"] = "1";
    doc["Status"]["NumImagesStored"] = 2.5;
    doc["Status"]["PercentAvailable"] = 1234567;
    status = readSessionStatus(doc.dump());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->paperDetected, "Yes");
    EXPECT_EQ(status->imagesStored, "2.5");
    EXPECT_EQ(status->memory, "1234567%");
    doc["Status"]["PaperDetected"] = "";
    EXPECT_EQ(readSessionStatus(doc.dump())->paperDetected, "Yes");
}

// The stored count bounds the image loops: whole pages up to INT_MAX, whatever number is sent; a count
// below 0 cannot be true and is unknown.
TEST(SessionJson, StoredCountInWholePages)
{
    EXPECT_EQ(readSessionStatus(goodPoll().dump())->imagesStoredCount, 2);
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
    for (const char* bad : {"", R"({"Status":[]})", R"({"Status":{"NumImagesScanned":3)"})
        EXPECT_FALSE(readSessionStatus(bad)) << bad;
}

// ---- exchanges with the simulator ----

class ExchangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_GT(sim.start(), 0);
        saved = exchangeLimits();
        exchangeLimits().connectSeconds = 2;
        exchangeLimits().inactivitySeconds = 1;
    }
    void TearDown() override
    {
        exchangeLimits() = saved;
        sim.stop();
    }

    std::string url(const std::string& path, const std::string& id = "") const
    {
        return scannerUrl(sim.address(), path, id);
    }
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
    std::string openSession()
    {
        std::string reply;
        const HttpResult res = post(s_session, R"({"OCPUserName":"t"})", &reply);
        EXPECT_EQ(res.status, 200);
        return readSessionOpened(reply).value_or(SessionOpened {}).sessionId;
    }
    // Page `number` into `file` (a scratch file when null).
    HttpResult getPage(int number, const std::string& id, bool keepConnection, FILE* file = nullptr)
    {
        FILE* scratch = file ? nullptr : tmpfile();
        HttpRequest page;
        page.kind = RequestKind::GetFile;
        page.url = url(imagePath(s_image, number), id);
        page.file = file ? file : scratch;
        page.globalInit = false;
        page.keepConnection = keepConnection;
        const HttpResult result = httpExchange(page);
        if (scratch)
            fclose(scratch);
        return result;
    }
    // Whether the connection from `clientPort` is closed by the client within `ms`.
    bool closedByClientSoon(int clientPort, int ms = 1000) const
    {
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
    EXPECT_EQ(res.contentType, "application/json");
    EXPECT_EQ(readSessionOpened(reply).value_or(SessionOpened {}).sessionId, sim.sessionId());

    const RecordedRequest r = last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/session");
    EXPECT_EQ(r.query, "");
    EXPECT_EQ(r.body, R"({"OCPUserName":"operator7"})");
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
    ASSERT_EQ(all.size(), 3u);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(all[i].method, "POST");
        EXPECT_EQ(all[i].query, "SessionId=" + id);
        EXPECT_EQ(all[i].body, "");
        EXPECT_EQ(all[i].header("Content-Length"), "0");
    }
    EXPECT_EQ(all[1].path, "/api/session/StartScan");
    EXPECT_EQ(all[2].path, "/api/session/StopScan");
    EXPECT_FALSE(reply.empty());
}

TEST_F(ExchangeTest, RepliesWithoutASinkGoToStandardOutput)
{
    const std::string id = openSession();
    testing::internal::CaptureStdout();
    HttpRequest del;
    del.kind = RequestKind::Delete;
    del.url = url(s_sessionid, id);
    const HttpResult deleted = httpExchange(del);
    sim.addFault("POST", "/api/session/StartScan", Fault::reply(423, "Locked: printed?"));
    const HttpResult started = post(s_startscan, "", nullptr, id);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(deleted.status, 200);
    EXPECT_EQ(started.status, 423);
    // Neither request sets a sink of its own: the library's default writes the bodies out.
    EXPECT_NE(printed.find("Locked: printed?"), std::string::npos) << printed;
    EXPECT_NE(printed.find("OK"), std::string::npos) << printed;

    const auto all = sim.requests();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].method, "DELETE");
    EXPECT_EQ(all[1].path, "/api/session");
    EXPECT_EQ(all[1].query, "SessionId=" + id);
    EXPECT_EQ(all[1].body, "");
    EXPECT_FALSE(sim.sessionOpen());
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
    EXPECT_TRUE(r.chunked);
    EXPECT_FALSE(r.hasHeader("Content-Length"));
    EXPECT_FALSE(r.hasHeader("Expect"));
    EXPECT_EQ(r.body.size(), body.size());
    EXPECT_TRUE(r.body == body);
    EXPECT_FALSE(reply.empty());
}

TEST_F(ExchangeTest, GetsIntoStringMemoryAndFile)
{
    const std::string id = openSession();
    std::string reply;
    HttpResult res = get(s_sessionid, reply, id);
    ASSERT_EQ(res.status, 200);
    EXPECT_TRUE(readSessionStatus(reply));
    EXPECT_EQ(last().query, "SessionId=" + id);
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
    EXPECT_EQ(res.contentType, "image/png");
    ASSERT_GT(block.size, 8u);
    EXPECT_EQ(std::memcmp(block.memory, "\x89PNG", 4), 0);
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
    EXPECT_EQ(res.contentType.rfind("image/", 0), 0u) << res.contentType;
    EXPECT_GT(ftell(file), 100L);
    fclose(file);
}

TEST_F(ExchangeTest, InABatchTheRequestsThatKeepTheConnectionGoOverOne)
{
    const std::string id = openSession();
    sim.setPages(4);
    ASSERT_EQ(post(s_startscan, "", nullptr, id).status, 200);
    sim.finishScan();
    sim.clearRequests();
    std::vector<RecordedRequest> sent;
    {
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
        EXPECT_NE(sent[4].clientPort, sent[3].clientPort);
        // The others' connections close with their requests; the batch's stays open while it lives.
        EXPECT_TRUE(closedByClientSoon(sent[3].clientPort));
        EXPECT_TRUE(closedByClientSoon(sent[4].clientPort));
        EXPECT_FALSE(closedByClientSoon(sent[0].clientPort, 300));
    }
    EXPECT_TRUE(closedByClientSoon(sent[0].clientPort));

    // Without a batch, a request that keeps its connection has one of its own too.
    sim.clearRequests();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(getPage(1, id, true).status, 200);
    sent = sim.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[1].clientPort, sent[0].clientPort);
    EXPECT_TRUE(closedByClientSoon(sent[0].clientPort));
    EXPECT_TRUE(closedByClientSoon(sent[1].clientPort));

    // A batch connection that the scanner has closed meanwhile is not an error: the next page opens another.
    {
        const ExchangeBatch batch;
        EXPECT_EQ(getPage(1, id, true).status, 200);
        const int port = sim.port();
        sim.stop();
        ASSERT_EQ(sim.start(port), port);
        const HttpResult res = getPage(1, id, true);
        EXPECT_TRUE(res.ok()) << res.errorText();
        EXPECT_EQ(res.status, 200);
    }
}

TEST_F(ExchangeTest, EachRequestOverTheBatchHandleHasOnlyItsOwnOptions)
{
    const std::string id = openSession();
    sim.setPages(3);
    ASSERT_EQ(post(s_startscan, "", nullptr, id).status, 200);
    sim.finishScan();
    sim.clearRequests();
    const ExchangeBatch batch;
    HttpRequest del;
    del.kind = RequestKind::Delete;
    del.url = url(imagePath(s_image, 1), id);
    del.keepConnection = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(httpExchange(del).status, 200);
    testing::internal::GetCapturedStdout();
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
    EXPECT_EQ(sent[2].clientPort, sent[0].clientPort);
}

TEST_F(ExchangeTest, ASilentPageOverTheBatchConnectionIsAbandonedAfterTheInactivityLimit)
{
    const std::string id = openSession();
    sim.setPages(3);
    ASSERT_EQ(post(s_startscan, "", nullptr, id).status, 200);
    sim.finishScan();
    sim.clearRequests();
    sim.addFault("GET", "/api/session/image/2", Fault::neverAnswer());
    const StopSimAfter watchdog(sim, std::chrono::seconds(10));
    const ExchangeBatch batch;
    EXPECT_EQ(getPage(1, id, true).status, 200);
    const auto started = std::chrono::steady_clock::now();
    const HttpResult silent = getPage(2, id, true);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(silent.transport, CURLE_OPERATION_TIMEDOUT) << silent.errorText();
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
    EXPECT_EQ(getPage(3, id, true).status, 200);
    const auto sent = sim.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].clientPort, sent[0].clientPort) << "page 2 went over the kept connection";
}

TEST_F(ExchangeTest, ADripIsAbandonedAfterAboutTheInactivityLimitAndASteadyTrickleIsNot)
{
    exchangeLimits().inactivitySeconds = 3;
    const std::string id = openSession();
    sim.setPages(2);
    ASSERT_EQ(post(s_startscan, "", nullptr, id).status, 200);
    sim.finishScan();
    const std::string body(20, 'p');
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
        const HttpResult res = getPage(1, id, false, file);
        const auto elapsed = std::chrono::steady_clock::now() - started;
        const long got = ftell(file);
        fclose(file);
        if (c.whole) {
            EXPECT_TRUE(res.ok()) << res.errorText();
            EXPECT_EQ(got, static_cast<long>(body.size()));
            EXPECT_GE(elapsed, std::chrono::milliseconds(3500));
        } else {
            EXPECT_EQ(res.transport, CURLE_OPERATION_TIMEDOUT) << res.errorText();
            EXPECT_EQ(res.errorText(), "Timeout was reached");
            EXPECT_GE(elapsed, std::chrono::milliseconds(2900));
            EXPECT_LT(elapsed, std::chrono::milliseconds(5000));
            EXPECT_GT(got, 0L);
            EXPECT_LT(got, 5L);
        }
    }
}

TEST_F(ExchangeTest, RedirectsAreFollowedOnlyToTheSameSchemeHostAndPort)
{
    ScannerSim elsewhere;
    ASSERT_GT(elsewhere.start(), 0);
    const std::string here = "http://" + sim.address();
    const std::string otherPort = "http://" + elsewhere.address();
    const std::string byName = "http://localhost:" + std::to_string(sim.port());
    struct Case
    {
        std::string location;
        bool followed;
    };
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
    for (const RequestKind kind : {RequestKind::GetString, RequestKind::GetMemory}) {
        for (const Case& c : cases) {
            SCOPED_TRACE((kind == RequestKind::GetString ? "string " : "memory ") + c.location);
            sim.clearRequests();
            sim.addFault("GET", "/api/scanner/log", Fault::redirect(c.location));
            std::string reply;
            MemoryBlock block;
            HttpRequest r;
            r.kind = kind;
            r.url = url(s_scannerlog);
            r.reply = &reply;
            r.block = &block;
            const HttpResult res = httpExchange(r);
            ASSERT_TRUE(res.ok()) << res.errorText();
            const std::string body = kind == RequestKind::GetString ? reply : std::string(block.memory, block.size);
            if (c.followed) {
                EXPECT_EQ(res.status, 200);
                EXPECT_EQ(res.contentType, "image/png");
                EXPECT_EQ(body.compare(0, 4, "\x89PNG"), 0) << "only the last reply's body";
                EXPECT_EQ(sim.requests().size(), 2u);
            } else {
                // The redirect itself is the reply, for the operation to report.
                EXPECT_EQ(res.status, 302);
                EXPECT_EQ(body.substr(0, 8), "Moved");
                EXPECT_EQ(sim.requests().size(), 1u);
            }
        }
    }
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_TRUE(elsewhere.connections().empty());

    // A loop of redirects on the scanner itself ends as a failure.
    sim.clearRequests();
    sim.addFault("GET", "/api/scanner/log", Fault::redirect("/api/scanner/log"), FaultMode::Persistent);
    std::string reply;
    const HttpResult looped = get(s_scannerlog, reply);
    EXPECT_EQ(looped.transport, CURLE_TOO_MANY_REDIRECTS);
    EXPECT_EQ(sim.requests().size(), static_cast<size_t>(kMaxRedirects + 1));
}

TEST_F(ExchangeTest, StatusOtherThan200IsAReplyNotATransportFailure)
{
    sim.addFault("GET", "/api/scanner/status", Fault::reply(520, "Unknown"));
    std::string reply;
    const HttpResult res = get(s_scannerstatus, reply);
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
        EXPECT_EQ(res.errorText(), curl_easy_strerror(c.code));
    }

    const std::string address = sim.address();
    sim.stop();  // nothing listens on the port any more
    HttpRequest r;
    r.url = scannerUrl(address, s_scannerstatus);
    std::string reply;
    r.reply = &reply;
    const HttpResult refused = httpExchange(r);
    EXPECT_EQ(refused.transport, CURLE_COULDNT_CONNECT);
    EXPECT_EQ(refused.errorText(), "Couldn't connect to server");
}

TEST_F(ExchangeTest, AScannerThatNeverAnswersIsAbandonedAfterTheInactivityLimit)
{
    for (const char* method : {"GET", "POST"}) {
        sim.addFault(method, "/api/session", Fault::neverAnswer());
        std::string reply;
        const auto started = std::chrono::steady_clock::now();
        const HttpResult res =
            std::string(method) == "GET" ? get(s_session, reply) : post(s_session, sessionRequestBody("u"), &reply);
        const auto elapsed = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(res.transport, CURLE_OPERATION_TIMEDOUT) << method;
        EXPECT_EQ(res.errorText(), "Timeout was reached");
        EXPECT_LT(elapsed, std::chrono::milliseconds(2500)) << method;
        EXPECT_GE(elapsed, std::chrono::milliseconds(900)) << method;
    }
}

TEST_F(ExchangeTest, ASlowButAnsweringScannerIsWaitedFor)
{
    // A reply that comes within the inactivity limit is not cut off.
    sim.addFault("GET", "/api/scanner/status", Fault::delayed(400));
    std::string reply;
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
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(listener);
        return -1;
    }
    port = ntohs(addr.sin_port);
    return listener;
}

TEST(ExchangeInactivity, HeadersCountAsActivityBetweenRequestAndBody)
{
    // A scanner that sends its headers after 1.2 s and its body 1.4 s later is never silent for the
    // 2-second limit, although no body byte arrives within the first two seconds.
    const ExchangeLimits saved = exchangeLimits();
    exchangeLimits().inactivitySeconds = 2;

    int port = 0;
    const int listener = listenOnLoopback(port);
    ASSERT_GE(listener, 0);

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
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK";
        (void)!send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(conn);
    });

    const std::string body = R"({"Configuration":{"AutoStart":0,"MaxDocumentLength":300}})";
    std::string reply;
    HttpRequest put;
    put.kind = RequestKind::Put;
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
    EXPECT_EQ(received.find("Expect:"), std::string::npos) << received;
    EXPECT_NE(received.find(body), std::string::npos) << received;
    // The library waits a whole second for an interim reply that never comes.
    EXPECT_LT(took, std::chrono::milliseconds(700));
}
