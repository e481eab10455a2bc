// libcurl loaded at the first exchange, not at start-up. Built twice: as test_curl_on_demand against the
// installed library, and as test_curl_missing (OSTREL_CURL_MISSING_TEST), whose process names a library
// file that does not exist before its first exchange. Neither links libcurl of its own.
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
    ASSERT_NE(curlFunctions(), nullptr);
    ASSERT_TRUE(result.ok()) << result.errorText();
    EXPECT_EQ(result.status, 200);
    EXPECT_NE(reply.find("ScannerState"), std::string::npos) << reply;
    EXPECT_STREQ(curlFunctions()->easy_strerror(CURLE_COULDNT_CONNECT), "Couldn't connect to server");
    EXPECT_FALSE(loadCurlFrom("libother.so")) << "the library in use is not swapped";
}

#else

TEST(CurlMissing, EveryExchangeFailsAndSaysTheLibraryCouldNotBeLoaded)
{
    ASSERT_TRUE(loadCurlFrom("libostrel-no-such-curl.so.4"));
    EXPECT_NE(curlLoadFailure().find("libostrel-no-such-curl.so.4"), std::string::npos) << curlLoadFailure();
    EXPECT_FALSE(curlIsLoaded());
    EXPECT_EQ(curlFunctions(), nullptr);

    HttpRequest request;
    request.url = "http://127.0.0.1:9/api/scanner/status";
    std::string reply;
    request.reply = &reply;
    const HttpResult result = httpExchange(request);
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.handleMade);
    EXPECT_EQ(result.errorText(), curlLoadFailure());

    ExchangeBatch batch;
    request.keepConnection = true;
    EXPECT_FALSE(httpExchange(request).handleMade) << "nor through a batch";
}

#endif
