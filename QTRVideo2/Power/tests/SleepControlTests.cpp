#include <gtest/gtest.h>

#include <set>

#include "QTRVideo2/Power/SleepControl.h"

namespace qtr {
namespace {

using platform::DisplayInhibition;

// Counts live inhibitions; a release of something never handed out is a fault.
struct FakeInhibitors final : platform::PowerInhibitors {
    std::optional<DisplayInhibition> inhibitDisplay(const std::string& app, const std::string& reason) override {
        EXPECT_EQ(reason, "Dovovo is recording");
        EXPECT_FALSE(app.empty());
        if (!displayWorks) return std::nullopt;
        const unsigned cookie = nextCookie++;
        liveCookies.insert(cookie);
        return DisplayInhibition{cookie, false};
    }
    void releaseDisplay(const DisplayInhibition& d) override {
        ASSERT_TRUE(d.screensaverCookie);
        EXPECT_EQ(liveCookies.erase(*d.screensaverCookie), 1u) << "released a display inhibition that was not held";
    }
    platform::SystemInhibition inhibitSystem(const std::string&, const std::string& reason) override {
        EXPECT_EQ(reason, "Dovovo is recording");
        if (system != platform::SystemInhibition::Outcome::held) return {system};
        const int fd = nextFd++;
        liveFds.insert(fd);
        return {system, fd};
    }
    void releaseSystem(int fd) override { EXPECT_EQ(liveFds.erase(fd), 1u) << "closed a descriptor we do not own"; }

    bool displayWorks = true;
    platform::SystemInhibition::Outcome system = platform::SystemInhibition::Outcome::held;
    unsigned nextCookie = 7;
    int nextFd = 40;
    std::set<unsigned> liveCookies;
    std::set<int> liveFds;
};

TEST(SleepControlTest, PreventTwiceHoldsOneOfEachAndAllowReleasesAll) {
    auto fake = std::make_shared<FakeInhibitors>();
    SleepControl control(fake);
    EXPECT_TRUE(control.preventDisplayAndSystemSleep());
    EXPECT_TRUE(control.preventDisplayAndSystemSleep());
    EXPECT_EQ(fake->liveCookies.size(), 1u);
    EXPECT_EQ(fake->liveFds.size(), 1u);
    control.allowDisplayAndSystemSleep();
    EXPECT_TRUE(fake->liveCookies.empty());
    EXPECT_TRUE(fake->liveFds.empty());
}

TEST(SleepControlTest, AllowWithoutPreventTouchesNothing) {
    auto fake = std::make_shared<FakeInhibitors>();
    SleepControl control(fake);
    control.allowDisplayAndSystemSleep();
    EXPECT_FALSE(control.displayInhibition());
    EXPECT_FALSE(control.holdsSystemInhibition());
}

TEST(SleepControlTest, RefusedDisplayStillTakesSystemAndReleasesOnlyWhatWasObtained) {
    auto fake = std::make_shared<FakeInhibitors>();
    fake->displayWorks = false;
    SleepControl control(fake);
    EXPECT_FALSE(control.preventDisplayAndSystemSleep());
    EXPECT_TRUE(control.holdsSystemInhibition());
    EXPECT_FALSE(control.displayInhibition());
    control.allowDisplayAndSystemSleep();  // the fake fails on any release of a handle never given
    EXPECT_TRUE(fake->liveFds.empty());
}

// Where no login manager would put the machine to sleep there is nothing to prevent: the
// system part counts as obtained. A login manager that refuses is a failure.
TEST(SleepControlTest, NoLoginManagerCountsAsHeldAndARefusalDoesNot) {
    using Outcome = platform::SystemInhibition::Outcome;
    struct Case {
        Outcome system;
        bool prevented;
    };
    for (const auto& c : {Case{Outcome::held, true}, Case{Outcome::noLoginManager, true}, Case{Outcome::refused, false}}) {
        auto fake = std::make_shared<FakeInhibitors>();
        fake->system = c.system;
        SleepControl control(fake);
        EXPECT_EQ(control.preventDisplayAndSystemSleep(), c.prevented) << static_cast<int>(c.system);
        EXPECT_EQ(control.systemOutcome(), c.system);
        EXPECT_EQ(control.holdsSystemInhibition(), c.system == Outcome::held);
        control.allowDisplayAndSystemSleep();
        EXPECT_FALSE(control.systemOutcome());
        EXPECT_TRUE(fake->liveFds.empty());
        EXPECT_TRUE(fake->liveCookies.empty());
    }
}

TEST(SleepControlTest, DirectDisableTwiceDoesNotLeakTheFirst) {
    auto fake = std::make_shared<FakeInhibitors>();
    SleepControl control(fake);
    EXPECT_TRUE(control.disableDisplaySleep());
    EXPECT_TRUE(control.disableDisplaySleep());
    EXPECT_TRUE(control.disableSystemSleep());
    EXPECT_TRUE(control.disableSystemSleep());
    EXPECT_EQ(fake->liveCookies.size(), 1u);
    EXPECT_EQ(fake->liveFds.size(), 1u);
}

}  // namespace
}  // namespace qtr
