#include <gtest/gtest.h>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRVideo2/Update/QTRUpdateController.h"

namespace qtr {
namespace {

using namespace std::chrono_literals;
using platform::FeedParameter;

// Answers every request with a fixed response, at once.
struct FixedHttp final : platform::HttpClient {
    void send(platform::HttpRequest request, std::function<void(const platform::HttpResponse&)> done) override {
        requests.push_back(request.url);
        done(response);
    }
    platform::HttpResponse response;
    std::vector<std::string> requests;
};

std::vector<std::string> keys(const std::vector<FeedParameter>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p.key + "=" + p.value);
    return out;
}

TEST(UpdateFeedParameters, EntriesByProfileBetaAndBundle) {
    BundleInfo full;
    full.version = "412";
    full.shortVersion = "6.1.2";
    auto c = QTRUpdateController::make(std::make_shared<platform::Updater>(std::make_shared<FixedHttp>()), full);
    c->checkBetaUpdates = true;
    const auto five = c->feedParameters(false);
    ASSERT_EQ(five.size(), 5u);
    EXPECT_EQ(five[0].value, "1");
    EXPECT_EQ(five[0].displayValue, std::optional<std::string>("Yes"));
    EXPECT_EQ(five[1].key + five[1].value + *five[1].displayKey, "secure1Update over HTTPS");
    EXPECT_EQ(five[2].key, "osVersion");
    EXPECT_EQ(std::count(five[2].value.begin(), five[2].value.end(), '.'), 2);
    EXPECT_EQ(keys(five)[3], "appVersion=412");
    EXPECT_EQ(keys(five)[4], "appShortVersion=6.1.2");
    EXPECT_EQ(keys(c->feedParameters(true)), (std::vector<std::string>{"checkbeta=1", "secure=1"}));

    BundleInfo noShort;
    noShort.version = "1";
    auto d = QTRUpdateController::make(std::make_shared<platform::Updater>(std::make_shared<FixedHttp>()), noShort);
    const auto four = d->feedParameters(false);
    EXPECT_EQ(four.size(), 4u);
    EXPECT_EQ(four[0].value, "0");
    EXPECT_EQ(four[0].displayValue, std::optional<std::string>("No"));
}

TEST(UpdateVersions, CompareAndChoose) {
    struct Case {
        const char *a, *b;
        int sign;
    };
    for (const Case& c : {Case{"1.10", "1.9", 1}, Case{"1.0", "1", 0}, Case{"2", "10", -1}, Case{"1.0.1", "1.0", 1},
                          Case{"007", "7", 0}, Case{"1.0b2", "1.0b1", 1}, Case{"12345678901234567890", "9", 1}}) {
        const int r = platform::compareVersions(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
    std::vector<platform::UpdateItem> items(3);
    items[0].version = "2.0";
    items[1].version = "3.0";
    items[1].minimumSystemVersion = "14.0";
    items[2].version = "1.0";
    EXPECT_EQ(platform::newestApplicableItem(items, "1.5", "12.0.0")->version, "2.0");
    EXPECT_EQ(platform::newestApplicableItem(items, "1.5", "14.1.0")->version, "3.0");
    EXPECT_FALSE(platform::newestApplicableItem(items, "3.0", "99.0.0"));
}

TEST(UpdateFeed, RefusesDTDsAndReadsItems) {
    EXPECT_THROW(platform::parseUpdateFeed("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"b\">]><rss/>"),
                 std::runtime_error);
    EXPECT_THROW(platform::parseUpdateFeed("<rss><channel><item>"), std::runtime_error);
    EXPECT_THROW(platform::parseUpdateFeed("<html/>"), std::runtime_error);
    const auto items = platform::parseUpdateFeed(
        "<rss version=\"2.0\"><channel><item><version>7</version><shortVersion>1.7</shortVersion>"
        "<enclosure url=\"https://x/y.tar\" length=\"12\" signature=\"c2ln\"/></item></channel></rss>");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].shortVersion, "1.7");
    EXPECT_EQ(items[0].length, 12u);
    EXPECT_EQ(items[0].url, "https://x/y.tar");
}

TEST(UpdateController, OutcomesReachTheCallbacksAndFailuresAreNoUpdate) {
    auto main = std::make_shared<TestMainQueue>();
    setMainQueue(main);
    auto http = std::make_shared<FixedHttp>();
    auto c = QTRUpdateController::make(std::make_shared<platform::Updater>(http), BundleInfo{});
    c->feedURLOverride = "https://updates.example/feed.xml";
    c->currentVersionOverride = "1.0";
    http->response.statusCode = 200;
    http->response.body =
        "<rss version=\"2.0\"><channel><item><version>2.0</version></item></channel></rss>";
    std::vector<bool> heard;
    c->checkForUpdates(false, [&](bool found) { heard.push_back(found); });
    main->runUntilIdle();
    http->response.body = "<rss version=\"2.0\"><channel/></rss>";
    c->checkForUpdates(false, [&](bool found) { heard.push_back(found); });
    main->runUntilIdle();
    http->response = {};
    http->response.error = "connection refused";
    c->checkForUpdates(false, [&](bool found) { heard.push_back(found); });
    main->runUntilIdle();
    EXPECT_EQ(heard, (std::vector<bool>{true, false, false}));
    EXPECT_NE(c->lastCheckError().find("connection refused"), std::string::npos);
    EXPECT_EQ(http->requests.front().rfind("https://updates.example/feed.xml?checkbeta=0&secure=1&osVersion=", 0), 0u);

    c->feedURLOverride = "";  // no address configured: no request, still "no update"
    c->checkForUpdates(false, [&](bool found) { heard.push_back(found); });
    main->runUntilIdle();
    EXPECT_EQ(heard.back(), false);
    EXPECT_EQ(http->requests.size(), 3u);
    setMainQueue(nullptr);
}

TEST(UpdateController, LastUpdatedPrefersTheStoredDate) {
    auto main = std::make_shared<TestMainQueue>();
    setMainQueue(main);
    auto http = std::make_shared<FixedHttp>();
    http->response.statusCode = 200;
    http->response.body = "<rss version=\"2.0\"><channel/></rss>";
    auto c = QTRUpdateController::make(std::make_shared<platform::Updater>(http), BundleInfo{});
    c->feedURLOverride = "https://updates.example/feed.xml";
    c->checkForAnAvailableUpdateNoUI([](bool, std::optional<platform::UpdateItem>) {});
    main->runUntilIdle();
    ASSERT_TRUE(c->lastUpdated());
    UserDefaults::standard().set(QTRUpdateController::kLastCheckKey, 1000.0);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(c->lastUpdated()->time_since_epoch()).count(), 1000);
    UserDefaults::standard().set(QTRUpdateController::kLastCheckKey, "not a date");
    EXPECT_GT(std::chrono::duration_cast<std::chrono::seconds>(c->lastUpdated()->time_since_epoch()).count(), 1000)
        << "a value that is no date falls back to the check's own time";
    UserDefaults::standard().remove(QTRUpdateController::kLastCheckKey);
    setMainQueue(nullptr);
}

TEST(UpdateController, OnlyACheckThatAnsweredMovesLastChecked) {
    auto main = std::make_shared<TestMainQueue>();
    setMainQueue(main);
    auto& defaults = UserDefaults::standard();
    auto http = std::make_shared<FixedHttp>();
    auto c = QTRUpdateController::make(std::make_shared<platform::Updater>(http), BundleInfo{});
    c->feedURLOverride = "https://updates.example/feed.xml";
    auto seconds = [&] { return defaults.get<double>(QTRUpdateController::kLastCheckKey); };
    auto check = [&] {
        c->checkForAnAvailableUpdateNoUI([](bool, std::optional<platform::UpdateItem>) {});
        main->runUntilIdle();
    };

    // Never checked: failures leave it so.
    defaults.remove(QTRUpdateController::kLastCheckKey);
    struct Failure {
        const char* what;
        std::optional<int> status;
        std::string body;
    };
    for (const Failure& f : {Failure{"no connection", std::nullopt, ""}, Failure{"a server error", 500, ""},
                             Failure{"a malformed feed", 200, "<rss><channel>"}}) {
        http->response = {};
        http->response.statusCode = f.status;
        http->response.body = f.body;
        if (!f.status) http->response.error = "connection refused";
        check();
        EXPECT_FALSE(c->lastCheckError().empty()) << f.what;
        EXPECT_FALSE(seconds()) << f.what;
        EXPECT_FALSE(c->lastUpdated()) << f.what;
    }
    // An earlier check stays the last one through a failure.
    defaults.set(QTRUpdateController::kLastCheckKey, 1000.0);
    check();
    EXPECT_EQ(seconds(), std::optional<double>(1000.0));
    // An answer moves it.
    http->response = {};
    http->response.statusCode = 200;
    http->response.body = "<rss version=\"2.0\"><channel/></rss>";
    check();
    EXPECT_TRUE(c->lastCheckError().empty());
    ASSERT_TRUE(seconds());
    EXPECT_GT(*seconds(), 1'700'000'000.0);
    defaults.remove(QTRUpdateController::kLastCheckKey);
    setMainQueue(nullptr);
}

// The controller's automatic checks over a hand-moved clock and hand-fired timers.
struct AutomaticChecks : ::testing::Test {
    std::shared_ptr<TestMainQueue> main = std::make_shared<TestMainQueue>();
    std::shared_ptr<FixedHttp> http = std::make_shared<FixedHttp>();
    std::shared_ptr<QTRUpdateController> controller;
    UpdateCheckSchedule::TimePoint now = std::chrono::system_clock::now();
    std::vector<std::pair<Nanoseconds, std::function<void()>>> timers;

    void SetUp() override {
        setMainQueue(main);
        UserDefaults::standard().remove(QTRUpdateController::kLastCheckKey);
        UserDefaults::standard().remove(QTRUpdateController::kAutomaticChecksKey);
        controller = QTRUpdateController::make(std::make_shared<platform::Updater>(http), BundleInfo{});
        controller->feedURLOverride = "https://updates.example/feed.xml";
        http->response.statusCode = 200;
        http->response.body = "<rss version=\"2.0\"><channel><item><version>9</version></item></channel></rss>";
    }
    void TearDown() override {
        controller.reset();
        UserDefaults::standard().remove(QTRUpdateController::kLastCheckKey);
        UserDefaults::standard().remove(QTRUpdateController::kAutomaticChecksKey);
        main->runUntilIdle();
        setMainQueue(nullptr);
    }
    void start() {
        UpdateCheckSchedule::Environment environment;
        environment.now = [this] { return now; };
        environment.arm = [this](Nanoseconds delay, std::function<void()> fire) -> std::shared_ptr<void> {
            timers.emplace_back(delay, std::move(fire));
            return std::make_shared<int>(0);
        };
        controller->startAutomaticChecks(environment);
    }
    // Fires the newest timer as if its time had come.
    void fireTimer() {
        ASSERT_FALSE(timers.empty());
        auto [delay, fire] = timers.back();
        now += std::chrono::duration_cast<UpdateCheckSchedule::TimePoint::duration>(delay);
        fire();
        main->runUntilIdle();
    }
};

TEST_F(AutomaticChecks, AFoundUpdateReachesTheCallbacksAndTheNextCheckIsADayLater) {
    std::vector<bool> heard;
    const auto found = http->response;
    http->response = {};
    http->response.error = "offline";
    controller->checkForUpdates(false, [&](bool update) { heard.push_back(update); });
    main->runUntilIdle();
    ASSERT_EQ(http->requests.size(), 1u);
    EXPECT_FALSE(controller->lastUpdated());  // a failure is no check
    http->response = found;
    start();
    ASSERT_TRUE(controller->automaticChecks()->nextCheck());
    EXPECT_EQ(*controller->automaticChecks()->nextCheck(), now + 60s);
    fireTimer();
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));  // the stored callback hears it too
    ASSERT_TRUE(controller->lastUpdated());
    EXPECT_EQ(*controller->automaticChecks()->nextCheck(),
              std::chrono::time_point_cast<UpdateCheckSchedule::TimePoint::duration>(*controller->lastUpdated()) +
                  std::chrono::hours(24));
}

TEST_F(AutomaticChecks, AFailedCheckIsTriedAgainAnHourLaterAndLastCheckedStays) {
    UserDefaults::standard().set(QTRUpdateController::kLastCheckKey,
                                 std::chrono::duration<double>((now - 30h).time_since_epoch()).count());
    http->response = {};
    http->response.error = "offline";
    start();
    fireTimer();
    ASSERT_EQ(http->requests.size(), 1u);
    EXPECT_EQ(controller->lastCheckError(), "the feed could not be fetched: offline");
    EXPECT_EQ(*controller->automaticChecks()->nextCheck(), now + 1h);
    EXPECT_LT(*controller->lastUpdated(), now - 29h);
}

TEST_F(AutomaticChecks, NothingIsAskedWithoutAFeedOrWithTheSwitchOff) {
    controller->feedURLOverride = "";
    start();
    fireTimer();
    EXPECT_TRUE(http->requests.empty());
    EXPECT_EQ(*controller->automaticChecks()->nextCheck(), now + 1h);

    controller->feedURLOverride = "https://updates.example/feed.xml";
    UserDefaults::standard().set(QTRUpdateController::kAutomaticChecksKey, false);
    main->runUntilIdle();
    EXPECT_FALSE(controller->automaticChecks()->nextCheck());
    fireTimer();  // a timer that fires anyway
    EXPECT_TRUE(http->requests.empty());

    UserDefaults::standard().set(QTRUpdateController::kAutomaticChecksKey, true);
    main->runUntilIdle();
    ASSERT_TRUE(controller->automaticChecks()->nextCheck());
    fireTimer();
    EXPECT_EQ(http->requests.size(), 1u);
}

TEST(UpdateAddresses, OnlyHttpsOrLoopbackWithTheFlag) {
    struct Case {
        const char* url;
        bool flag, allowed;
    };
    for (const Case& c : {Case{"https://x.org/f", false, true}, Case{"http://x.org/f", true, false},
                          Case{"http://127.0.0.1:8/f", false, false}, Case{"http://127.0.0.1:8/f", true, true},
                          Case{"http://[::1]/f", true, true}, Case{"file:///etc/passwd", true, false},
                          Case{"ftp://x.org/f", true, false}, Case{"not a url", true, false}}) {
        EXPECT_EQ(platform::refuseAddress(c.url, c.flag).empty(), c.allowed) << c.url;
    }
}

}  // namespace
}  // namespace qtr
