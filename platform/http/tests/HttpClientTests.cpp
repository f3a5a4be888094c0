#include <gtest/gtest.h>

#include <future>

#include "platform/http/HttpClient.h"
#include "platform/http/tests/LoopbackServer.h"

namespace qtr::platform {
namespace {

HttpResponse sendAndWait(HttpClient& client, HttpRequest request) {
    std::promise<HttpResponse> done;
    auto future = done.get_future();
    client.send(std::move(request), [&](const HttpResponse& response) { done.set_value(response); });
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
}

TEST(HttpClient, PostsTheBodyAndReportsTheStatus) {
    testing::LoopbackServer server;
    server.setStatus(500);
    auto client = makeCurlHttpClient();
    HttpRequest request;
    request.url = server.baseURL() + "/g/collect?v=2";
    request.method = "POST";
    request.body = "en=a\r\nen=b";
    const HttpResponse response = sendAndWait(*client, request);
    EXPECT_EQ(response.statusCode, std::optional<int>(500));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/g/collect?v=2");
    EXPECT_EQ(requests[0].body, "en=a\r\nen=b");
}

TEST(HttpClient, UnreachableAndRefusedSchemesFail) {
    auto client = makeCurlHttpClient();
    int closedPort = 0;
    {
        testing::LoopbackServer gone;
        closedPort = gone.port();
    }
    HttpRequest refused;
    refused.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
    const HttpResponse unreachable = sendAndWait(*client, refused);
    EXPECT_FALSE(unreachable.statusCode.has_value());
    EXPECT_FALSE(unreachable.error.empty());
    HttpRequest file;
    file.url = "file:///etc/passwd";
    const HttpResponse notHttp = sendAndWait(*client, file);
    EXPECT_FALSE(notHttp.statusCode.has_value());
    EXPECT_TRUE(notHttp.body.empty());
}

// A completion may hold the last reference to the client (an owner that lives in the
// completion's capture): the client then ends on its own thread and must not join itself.
TEST(HttpClient, ACompletionMayDropTheLastReferenceToTheClient) {
    testing::LoopbackServer server;
    for (int round = 0; round < 20; ++round) {
        std::promise<void> released;
        auto done = released.get_future();
        auto client = makeCurlHttpClient();
        HttpClient& sender = *client;
        HttpRequest request;
        request.url = server.baseURL() + "/";
        sender.send(request, [owned = std::move(client), &released](const HttpResponse&) mutable {
            owned.reset();
            released.set_value();
        });
        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << round;
    }
}

TEST(HttpClient, PercentEncodingAndLoopbackHosts) {
    EXPECT_EQ(percentEncode("a b&c=d/é~_.-"), "a%20b%26c%3Dd%2F%C3%A9~_.-");
    EXPECT_EQ(percentEncode("\r\n"), "%0D%0A");
    for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "[::1]", "localhost"}) EXPECT_TRUE(isLoopbackHost(host)) << host;
    for (const char* host : {"128.0.0.1", "example.com", "10.0.0.1", "::2", "localhost.example.com", ""}) {
        EXPECT_FALSE(isLoopbackHost(host)) << host;
    }
}

}  // namespace
}  // namespace qtr::platform
