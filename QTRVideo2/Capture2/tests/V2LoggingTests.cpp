#include <gtest/gtest.h>

#include <set>

#include "QTRVideo2/Capture2/V2Logging.h"

namespace qtr {
namespace {

std::set<std::string> registered() {
    std::set<std::string> ids;
    Logging::shared().iterateLoggers([&](const LoggerPtr& l, bool) { ids.insert(l->identifier()); });
    return ids;
}

TEST(V2LoggingTest, RegistersTheTwentyThreeIdentifiersOnceEach) {
    const auto before = registered();
    V2Logging::accessAllLoggers();
    V2Logging::accessAllLoggers();
    const auto after = registered();
    ASSERT_EQ(V2Logging::identifiers().size(), 23u);
    std::size_t fresh = 0;
    for (const auto& id : V2Logging::identifiers()) {
        EXPECT_TRUE(after.count(id)) << id;
        fresh += before.count(id) ? 0 : 1;
    }
    EXPECT_EQ(after.size(), before.size() + fresh) << "nothing registered beyond the 23";
    EXPECT_EQ(V2Logging::avfCapture()->identifier(), "avfSessionCapture");
    EXPECT_EQ(V2Logging::objectFreeChasing()->identifier(), "ObjectFreeChasing");
    EXPECT_FALSE(after.count("avfCapture"));
    EXPECT_FALSE(after.count("objectFreeChasing"));
}

TEST(V2LoggingTest, SharesTheSharedLibrarysCategoriesAndCanBeReplaced) {
    EXPECT_EQ(V2Logging::permissions(), Shared2::permissions());
    EXPECT_EQ(V2Logging::rendering(), Shared2::rendering());
    EXPECT_EQ(V2Logging::audio(), Shared2::audio());
    auto original = V2Logging::scenes();
    auto other = Logging::loggerWithID("scenes-replacement");
    V2Logging::setScenes(other);
    EXPECT_EQ(V2Logging::scenes(), other);
    V2Logging::setScenes(original);
}

}  // namespace
}  // namespace qtr
