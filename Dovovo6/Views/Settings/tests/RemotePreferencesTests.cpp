#include <gtest/gtest.h>

#include <thread>

#include "Dovovo6/Views/Settings/RemotePreferences.h"
#include "QTRShared2/Runtime/ManualExecutor.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using namespace dovovo;

namespace {

class FakeRemoteClient final : public RemoteConfigClient {
public:
    std::map<std::string, bool> defaults, fetched, active;
    Activation nextActivation;
    std::function<void(Update)> listener;
    double interval = -1;
    int fetches = 0;
    std::atomic<int> activations{0};

    void setMinimumFetchInterval(double s) override { interval = s; }
    void setDefaults(std::map<std::string, bool> d) override { defaults = std::move(d); }
    void fetchAndActivate() override { ++fetches; }
    void activate(std::function<void(Activation)> done) override {
        ++activations;
        if (!nextActivation.error) active = fetched;
        // Answered from another thread, as a real client does.
        std::thread([done, a = nextActivation] { done(a); }).detach();
    }
    void addUpdateListener(std::function<void(Update)> l) override { listener = std::move(l); }
    bool boolValue(const std::string& key) const override {
        if (auto it = active.find(key); it != active.end()) return it->second;
        auto it = defaults.find(key);
        return it != defaults.end() && it->second;
    }
};

}  // namespace

TEST(RemotePreferences, WithoutValuesTheSwitchIsOffAndSetUpAsAsked) {
    auto client = std::make_shared<FakeRemoteClient>();
    auto prefs = RemotePreferences::make(client);
    EXPECT_EQ(client->interval, 0);
    EXPECT_EQ(client->fetches, 1);
    EXPECT_EQ(client->defaults, (std::map<std::string, bool>{{"SetPersonMaskUseTransaction", false}}));
    EXPECT_FALSE(qtr::syncWait(prefs->personMaskUseTransaction()));
    EXPECT_FALSE(qtr::syncWait(RemotePreferences::shared().personMaskUseTransaction()));
}

TEST(RemotePreferences, ActivationLogsAChangeOrAnIgnoredErrorAndKeepsTheValue) {
    qtr::Logging::setEnabled(true);
    qtr::testing::LogCapture log("app", qtr::log::Level::info);
    auto client = std::make_shared<FakeRemoteClient>();
    auto prefs = RemotePreferences::make(client);

    client->fetched = {{"SetPersonMaskUseTransaction", true}};
    client->nextActivation = {true, std::nullopt};
    qtr::syncWait(prefs->activateRemoteConfig());
    EXPECT_TRUE(qtr::syncWait(prefs->personMaskUseTransaction()));
    EXPECT_EQ(log.count("Remote config update. Use person mask: true"), 1u);

    client->fetched = {{"SetPersonMaskUseTransaction", false}};
    client->nextActivation = {false, std::string("offline")};
    qtr::syncWait(prefs->activateRemoteConfig());
    EXPECT_TRUE(qtr::syncWait(prefs->personMaskUseTransaction()));
    EXPECT_EQ(log.count("Error activating config: offline - ignored"), 1u);
}

TEST(RemotePreferences, OnlyAnUpdateWithoutErrorStartsAnActivation) {
    auto client = std::make_shared<FakeRemoteClient>();
    // Activations start on a hand-pumped loop; running it dry and then reading through the
    // preferences' queue lets every started activation end before the count is looked at.
    auto updates = std::make_shared<qtr::ManualExecutor>();
    auto prefs = RemotePreferences::make(client, *updates);
    const auto settled = [&] {
        updates->runUntilIdle();
        qtr::syncWait(prefs->personMaskUseTransaction());
    };
    ASSERT_TRUE(client->listener);
    client->listener({true, std::string("denied")});
    client->listener({false, std::nullopt});
    settled();
    EXPECT_EQ(client->activations, 0);
    client->listener({true, std::nullopt});
    // The activation runs on the preferences' queue and holds them until it ends: a read
    // queued behind it returns once it has let go.
    settled();
    EXPECT_EQ(client->activations, 1);
    // Once the preferences are gone an update does nothing. (The ended activation's last
    // step, which still holds them, runs on the loop first.)
    updates->runUntilIdle();
    auto listener = client->listener;
    prefs.reset();
    listener({true, std::nullopt});
    EXPECT_EQ(updates->runUntilIdle(), 0);
    EXPECT_EQ(client->activations, 1);
}
