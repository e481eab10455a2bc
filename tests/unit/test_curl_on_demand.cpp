// libcurl loaded at the first exchange, not at start-up. Built twice: as test_curl_on_demand against the
// real library, and as test_curl_missing (OSTREL_CURL_MISSING_TEST) with a library name that does not exist.
#include <string>

#include <gtest/gtest.h>

#include "app/globals.h"
#include "scanner/curl_on_demand.h"
#include "scanner/http_exchange.h"
#include "scanner_sim/ScannerSim.h"

using scanner_sim::ScannerSim;

#ifndef OSTREL_CURL_MISSING_TEST

// One test, so that nothing else in this process has called libcurl before it looks.
TEST(CurlOnDemand, TheLibraryIsLoadedAtTheFirstExchangeAndNotBefore)
{
    ASSERT_FALSE(curlIsLoaded()) << "libcurl is in the process before any exchange";

    ScannerSim sim;
    ASSERT_GT(sim.start(), 0);
    std::string reply;
    HttpRequest request;
    request.url = scannerUrl(sim.address(), s_scannerstatus, "");
    request.reply = &reply;
    const HttpResult result = httpExchange(request);

    EXPECT_TRUE(curlIsLoaded());
    EXPECT_EQ(curlLoadFailure(), "");
    ASSERT_TRUE(result.ok()) << result.errorText();
    EXPECT_EQ(result.status, 200);
    EXPECT_NE(reply.find("ScannerState"), std::string::npos) << reply;

    // Options of every value type reach the library intact: a long, a string, a function, an offset.
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 1000L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str()), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(
                  curl, CURLOPT_WRITEFUNCTION,
                  +[](char*, size_t size, size_t count, void* seen) {
                      *static_cast<size_t*>(seen) += size * count;
                      return size * count;
                  }),
              CURLE_OK);
    size_t seen = 0;
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &seen), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(1 << 20)), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_MAXREDIRS, -2L), CURLE_BAD_FUNCTION_ARGUMENT)
        << "a long the library refuses comes back refused";
    ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
    EXPECT_EQ(seen, reply.size());
    long status = 0;
    EXPECT_EQ(curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status), CURLE_OK);
    EXPECT_EQ(status, 200);
    curl_easy_cleanup(curl);
    EXPECT_STREQ(curl_easy_strerror(CURLE_COULDNT_CONNECT), "Couldn't connect to server");
}

#else

TEST(CurlMissing, EveryExchangeFailsAndSaysTheLibraryCouldNotBeLoaded)
{
    EXPECT_NE(curlLoadFailure().find("libostrel-no-such-curl.so.4"), std::string::npos) << curlLoadFailure();
    EXPECT_FALSE(curlIsLoaded());

    EXPECT_EQ(curl_global_init(CURL_GLOBAL_ALL), CURLE_FAILED_INIT);
    EXPECT_EQ(curl_easy_init(), nullptr);
    EXPECT_EQ(curl_url(), nullptr);
    EXPECT_EQ(curl_slist_append(nullptr, "Expect:"), nullptr);

    HttpRequest request;
    request.url = "http://127.0.0.1:9/api/scanner/status";
    std::string reply;
    request.reply = &reply;
    const HttpResult result = httpExchange(request);
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.handleMade);
    EXPECT_NE(result.errorText().find("libostrel-no-such-curl.so.4"), std::string::npos) << result.errorText();
    EXPECT_STREQ(curl_easy_strerror(CURLE_OK), curlLoadFailure().c_str());

    ExchangeBatch batch;
    request.keepConnection = true;
    EXPECT_FALSE(httpExchange(request).handleMade) << "nor through a batch";
}

#endif
