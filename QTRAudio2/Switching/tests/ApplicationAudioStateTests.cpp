#include <gtest/gtest.h>

#include "QTRAudio2/Switching/ApplicationAudioState.h"

using namespace qtr;

namespace {

TEST(ApplicationAudioState, PersistedFormHasExactlyFiveKeysInOrder) {
    ApplicationAudioState s;
    EXPECT_EQ(s.toJSON().dump(), R"({"bundleID":"","appName":"","volume":50.0,"muted":false,"record":true})");
    s.setBundleID("org.example.player");
    s.setAppName("Player (beta)");
    s.setVolume(20);
    auto back = ApplicationAudioState::fromJSON(nlohmann::json::parse(s.toJSON().dump()));
    EXPECT_EQ(*back, s);
    EXPECT_FALSE(back->isRunning());
}

TEST(ApplicationAudioState, DecodingRefusesMissingOrMistypedKeys) {
    const char* bad[] = {
        R"({"bundleID":"a","appName":"b","volume":50,"muted":false})",              // no record
        R"({"appName":"b","volume":50,"muted":false,"record":true})",               // no bundleID
        R"({"bundleID":"a","appName":"b","volume":"loud","muted":false,"record":true})",
        R"({"bundleID":"a","appName":7,"volume":50,"muted":false,"record":true})",
        R"([1,2])",
    };
    for (const char* text : bad) EXPECT_THROW(ApplicationAudioState::fromJSON(nlohmann::json::parse(text)), std::invalid_argument) << text;
}

TEST(ApplicationAudioState, RefreshAnnouncesOnlyRealChangesAndCopiesFanOut) {
    ApplicationAudioState s;
    const AnApplication app{"org.example.player", "Player", 4242, {4243, 4244}};
    std::vector<std::string> changes;
    auto sub = s.willChange.publisher().sink([&](const std::string& f) { changes.push_back(f); });
    s.updateFromRunningApp(app);
    EXPECT_EQ(changes, (std::vector<std::string>{"isRunning", "appName", "pid"}));
    changes.clear();
    s.updateFromRunningApp(app);  // equal: nothing announced
    EXPECT_TRUE(changes.empty());

    auto copies = s.duplicateOfSelfPerChildPID();
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[0]->pid(), 4243);
    EXPECT_EQ(copies[1]->pid(), 4244);
    EXPECT_EQ(copies[2].get(), &s);  // itself, last
    EXPECT_TRUE(copies[0]->childPIDs().empty());

    s.setIsNotRunning();
    auto copy = s.duplicateOfSelf();
    EXPECT_TRUE(copy->isRunning());  // copies always run

    ApplicationAudioState a, b;
    a.setChildPIDs({1, 2});
    EXPECT_EQ(a, b);  // children take no part
    EXPECT_EQ(a.hash(), b.hash());
    b.setVolume(-0.0);
    a.setVolume(0.0);
    EXPECT_EQ(a.hash(), b.hash());
    b.setMuted(true);
    EXPECT_NE(a, b);
}

}  // namespace
