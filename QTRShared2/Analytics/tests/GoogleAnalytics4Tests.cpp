#include "QTRShared2/Runtime/UserDefaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <regex>
#include <thread>

#include "QTRShared2/Analytics/GoogleAnalytics4.h"
#include "QTRShared2/Extensions/tests/TestSupport.h"
#include "platform/http/HttpClient.h"
#include "platform/http/tests/LoopbackServer.h"

namespace qtr {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;
using testing::LoopbackServer;

TEST(GA4Event, BodyLinesAndQueryItems) {
    EXPECT_EQ(GA4Event("launch", {}, true).asGAPIBodyString(), "en=launch");
    EXPECT_EQ(GA4Event("launch", {{"key", "value"}}, true).asGAPIBodyString(), "en=launch&epn.key=value");
    // Keys and values cannot add parameters, lines or events of their own.
    EXPECT_EQ(GA4Event("a&b", {{"k=1&epn.x", "v\r\nen=forged"}}, true).asGAPIBodyString(),
              "en=a%26b&epn.k%3D1%26epn.x=v%0D%0Aen%3Dforged");
    const GA4Event page = GA4Event::pageView("Main Window");
    EXPECT_TRUE(page.contributesQueryParams());
    EXPECT_EQ(page.params.at("page_location"), "https://Dovovo6/Main Window/");
    const auto items = page.queryParameters();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], (std::pair<std::string, std::string>{"en", "page_view"}));
    EXPECT_EQ(items[1].first, "dl");
    EXPECT_EQ(items[2], (std::pair<std::string, std::string>{"dt", "Main Window"}));
    EXPECT_TRUE(GA4Event::selectContent("t", "i").queryParameters().empty());
}

TEST(GA4Event, CodedForm) {
    const GA4Event event("e", {{"a", "1"}}, true);
    EXPECT_EQ(event.toJSON().dump(), R"({"name":"e","params":{"a":"1"},"sendInGA4Body":true})");
    EXPECT_EQ(GA4Event::fromJSON(event.toJSON()), event);
    for (const char* text : {R"({"name":"e","params":{}})", R"({"name":"e","sendInGA4Body":true})",
                             R"({"name":1,"params":{},"sendInGA4Body":true})", R"({"name":"e","params":{"a":1},"sendInGA4Body":true})"}) {
        EXPECT_THROW(GA4Event::fromJSON(nlohmann::json::parse(text)), std::invalid_argument) << text;
    }
}

TEST(GA4Event, StartEventDescribesTheRun) {
    const GA4Event start = GA4AnalyticsWrapper::startEvent();
    EXPECT_EQ(start.name, "qtr_app_start");
    EXPECT_EQ(start.params.size(), 6u);
    EXPECT_EQ(start.params.at("qtr_app_name"), "Dovovo6");
    EXPECT_TRUE(std::regex_match(start.params.at("qtr_os_version"), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
    EXPECT_EQ(start.params.at("qtr_os_version").rfind(start.params.at("qtr_os_version_major") + ".", 0), 0u);
    EXPECT_GE(std::stoi(start.params.at("qtr_screen_count")), 1);
}

// A sender with its own HTTP client, pointed at a loopback server.
struct Harness {
    explicit Harness(double delay = 0.2) : sender(platform::makeCurlHttpClient(), [this] { return consent.load(); }) {
        sender.setup("secret", "G-TEST", "client-1", false, delay);
        EXPECT_TRUE(sender.setCollectionEndpoint(server.baseURL(), true));
        sender.setLog([this](const std::string& line) {
            std::lock_guard guard(mutex);
            lines.push_back(line);
        });
    }
    std::vector<std::string> logLines() {
        std::lock_guard guard(mutex);
        return lines;
    }
    bool waitUntilDrained() {
        for (int i = 0; i < 400 && !(sender.isEmpty() && sender.isDrained()); ++i) std::this_thread::sleep_for(10ms);
        return sender.isEmpty() && sender.isDrained();
    }
    LoopbackServer server;
    std::atomic<bool> consent{true};
    // The sender goes first: its log hook writes into these.
    std::mutex mutex;
    std::vector<std::string> lines;
    GoogleAnalytics4 sender;
};

// An HTTP client that holds each request's completion until the test answers it.
struct HeldClient final : platform::HttpClient {
    void send(platform::HttpRequest, std::function<void(const platform::HttpResponse&)> completion) override {
        std::lock_guard guard(mutex);
        held.push_back(std::move(completion));
        arrived.notify_all();
    }
    std::function<void(const platform::HttpResponse&)> waitForOne() {
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, 5s, [&] { return !held.empty(); })) return nullptr;
        auto completion = std::move(held.front());
        held.erase(held.begin());
        return completion;
    }
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::function<void(const platform::HttpResponse&)>> held;
};

std::string queryOf(const std::string& target) { return target.substr(target.find('?') + 1); }

TEST(GoogleAnalytics4, OneBatchPerDelayWithSessionItemsFirst) {
    Harness h;
    const std::string sid = std::to_string(h.sender.sessionID());
    h.sender.track(GA4Event::pageView("Main"));
    h.sender.track(GA4Event("custom_a", {{"k", "v"}}, true));
    h.sender.track(GA4Event("custom_a", {{"k", "v"}}, true));  // waiting already: sent once
    h.sender.track(GA4Event("custom_b", {}, true));
    EXPECT_EQ(h.sender.eventCount(), 3u);
    ASSERT_TRUE(h.server.waitForRequests(1, 5s));
    ASSERT_TRUE(h.waitUntilDrained());
    auto requests = h.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target.substr(0, 11), "/g/collect?");
    EXPECT_EQ(queryOf(requests[0].target), "v=2&tid=G-TEST&cid=client-1&seg=1&sid=" + sid +
                                               "&_ss=1&_fv=1&en=page_view&dl=https%3A%2F%2FDovovo6%2FMain%2F&dt=Main");
    EXPECT_EQ(requests[0].body, "en=custom_a&epn.k=v\r\nen=custom_b");
    ASSERT_EQ(h.logLines().size(), 1u);
    EXPECT_NE(h.logLines()[0].find("returned code: 204"), std::string::npos);

    // Later batches, even after a new set-up, carry no first-visit items; an event
    // tracked again after its flush is sent again.
    h.sender.setup("secret", "G-TEST", "client-1", false, 0.1);
    h.sender.track(GA4Event("custom_a", {{"k", "v"}}, true));
    ASSERT_TRUE(h.server.waitForRequests(2, 5s));
    requests = h.server.requests();
    EXPECT_EQ(queryOf(requests[1].target), "v=2&tid=G-TEST&cid=client-1&seg=1&sid=" + std::to_string(h.sender.sessionID()));
    EXPECT_EQ(requests[1].body, "en=custom_a&epn.k=v");
}

TEST(GoogleAnalytics4, FifteenWaitingEventsLeaveAtOnceAndNoneIsLost) {
    Harness h(3.0);
    std::vector<GA4Event> events;
    for (int i = 0; i < 15; ++i) events.emplace_back("e" + std::to_string(i), std::map<std::string, std::string>{}, true);
    const auto start = std::chrono::steady_clock::now();
    h.sender.track(events);
    h.sender.track(GA4Event("sixteenth", {}, true));
    ASSERT_TRUE(h.server.waitForRequests(1, 2s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    const auto first = h.server.requests()[0];
    // The sixteenth may or may not have joined the first batch; it is never lost.
    const bool joined = first.body.find("en=sixteenth") != std::string::npos;
    EXPECT_EQ(std::count(first.body.begin(), first.body.end(), '\n'), joined ? 15 : 14);
    if (!joined) {
        ASSERT_TRUE(h.server.waitForRequests(2, 6s));
        EXPECT_EQ(h.server.requests()[1].body, "en=sixteenth");
    }
}

TEST(GoogleAnalytics4, NothingLeavesWithoutConsent) {
    Harness h(0.1);
    h.consent = false;
    h.sender.track(GA4Event("declined", {}, true));
    EXPECT_TRUE(h.sender.isEmpty());
    // Consent withdrawn while an event waits: the batch is dropped.
    h.consent = true;
    h.sender.track(GA4Event("withdrawn", {}, true));
    h.consent = false;
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(h.server.requests().empty());
    EXPECT_TRUE(h.sender.isEmpty());
    EXPECT_TRUE(h.logLines().empty());
}

TEST(GoogleAnalytics4, FailuresLogOnceAndAreNotRetried) {
    Harness failing(0.05);
    failing.server.setStatus(500);
    failing.sender.track(GA4Event("e", {}, true));
    ASSERT_TRUE(failing.server.waitForRequests(1, 5s));
    ASSERT_TRUE(failing.waitUntilDrained());
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(failing.server.requests().size(), 1u);
    ASSERT_EQ(failing.logLines().size(), 1u);
    EXPECT_NE(failing.logLines()[0].find("returned code: 500"), std::string::npos);

    // Declared before the sender, which writes into them from its HTTP thread.
    std::vector<std::string> lines;
    std::mutex mutex;
    GoogleAnalytics4 unreachable(platform::makeCurlHttpClient(), [] { return true; });
    const auto anyLine = [&] {
        std::lock_guard guard(mutex);
        return !lines.empty();
    };
    unreachable.setLog([&](const std::string& line) {
        std::lock_guard guard(mutex);
        lines.push_back(line);
    });
    int closedPort = 0;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    ASSERT_TRUE(unreachable.setCollectionEndpoint("http://127.0.0.1:" + std::to_string(closedPort), true));
    unreachable.track(GA4Event("e", {}, true));
    for (int i = 0; i < 300 && !(unreachable.isEmpty() && unreachable.isDrained() && anyLine()); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(300ms);
    std::lock_guard guard(mutex);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Error: ", 0), 0u);
    EXPECT_TRUE(unreachable.isDrained());
}

TEST(GoogleAnalytics4, AnAnswerAfterTheSenderIsGoneCallsNoHookOfItsOwner) {
    auto client = std::make_shared<HeldClient>();
    std::atomic<int> logged{0};
    std::function<void(const platform::HttpResponse&)> answer;
    {
        GoogleAnalytics4 sender(client, [] { return true; });
        sender.setup("secret", "G-TEST", "client-1", false, 0);
        ASSERT_TRUE(sender.setCollectionEndpoint("https://collect.example"));
        sender.setLog([&logged](const std::string&) { ++logged; });
        sender.track(GA4Event("in_flight", {}, true));
        answer = client->waitForOne();
        ASSERT_TRUE(answer);
    }
    platform::HttpResponse response;
    response.statusCode = 204;
    answer(response);
    EXPECT_EQ(logged.load(), 0);
}

TEST(GoogleAnalytics4, EndpointMustBeHttpsOrATestLoopback) {
    GoogleAnalytics4 sender(platform::makeCurlHttpClient(), [] { return true; });
    struct Case { std::string url; bool testFlag; bool accepted; };
    for (const Case& c : {Case{"https://collect.example.com", false, true}, Case{"https://collect.example.com:8443/", false, true},
                          Case{"http://collect.example.com", true, false}, Case{"http://127.0.0.1:8080", false, false},
                          Case{"http://127.0.0.1:8080", true, true}, Case{"http://[::1]:8080", true, true},
                          Case{"ftp://collect.example.com", true, false}, Case{"https://", false, false},
                          Case{"https://collect.example.com/other/path", false, false},
                          Case{"https://user:pw@collect.example.com", false, false}, Case{"", false, false},
                          Case{"https://collect.example.com/?x=1", false, false}}) {
        EXPECT_EQ(sender.setCollectionEndpoint(c.url, c.testFlag), c.accepted) << c.url;
    }
}

TEST(GoogleAnalytics4, WithoutAnEndpointNothingIsSentAndOneWarningIsLogged) {
    LogCapture capture(Shared2::analytics());
    GoogleAnalytics4 sender(platform::makeCurlHttpClient(), [] { return true; });
    sender.setup("", "G", "c", false, 0);
    sender.track(GA4Event("a", {}, true));
    for (int i = 0; i < 200 && !sender.isEmpty(); ++i) std::this_thread::sleep_for(5ms);
    sender.track(GA4Event("b", {}, true));
    for (int i = 0; i < 200 && !sender.isEmpty(); ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(sender.isEmpty());
    EXPECT_EQ(capture.count(log::Level::warning), 1u);
}

TEST(GoogleAnalytics4, SessionNumbersStayInRange) {
    GoogleAnalytics4 sender(platform::makeCurlHttpClient(), [] { return true; });
    EXPECT_EQ(sender.sessionID(), 0);
    for (int i = 0; i < 200; ++i) {
        sender.setup("", "", "", false, 0);
        EXPECT_GE(sender.sessionID(), 1234);
        EXPECT_LE(sender.sessionID(), 3000000);
    }
}

TEST(GA4AnalyticsWrapper, TurnsCallsIntoEventsAndLogsLinesAtInfo) {
    LogCapture capture(Shared2::analytics());
    Harness h(0.05);
    GA4AnalyticsWrapper wrapper("client-2", "G-WRAP", "token", h.sender);
    ASSERT_TRUE(h.sender.setCollectionEndpoint(h.server.baseURL(), true));
    wrapper.logFeatureUsage("export", "mov");
    wrapper.logEvent("custom", {{"a", "b"}});
    ASSERT_TRUE(h.server.waitForRequests(1, 5s));
    ASSERT_TRUE(h.waitUntilDrained());
    const auto request = h.server.requests().at(0);
    EXPECT_NE(request.target.find("tid=G-WRAP&cid=client-2"), std::string::npos);
    EXPECT_EQ(request.body, "en=select_content&epn.content_type=export&epn.item_id=mov\r\nen=custom&epn.a=b");
    for (int i = 0; i < 100 && capture.count(log::Level::info) == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(capture.count(log::Level::info), 1u);
}

}  // namespace
}  // namespace qtr
