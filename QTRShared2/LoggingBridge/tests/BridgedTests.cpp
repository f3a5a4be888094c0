#include <gtest/gtest.h>

#include "QTRShared2/LoggingBridge/AppLog.h"
#include "platform/log/SystemLog.h"

using qtr::Logging;
using qtr::LoggingBridge;
using qtr::log::Level;

namespace {

class Bridged : public ::testing::Test {
protected:
    void SetUp() override {
        memory = std::make_shared<qtr::platform::MemorySystemLog>();
        qtr::platform::setSystemLog(memory);
    }
    void TearDown() override { qtr::platform::setSystemLog(nullptr); }
    std::shared_ptr<qtr::platform::MemorySystemLog> memory;
};

TEST_F(Bridged, LevelTableAndTheLevelsOutsideIt) {
    const std::pair<std::int64_t, std::optional<Level>> table[] = {
        {1, Level::error}, {2, Level::warning}, {3, Level::info}, {4, Level::verbose},
        {5, Level::debug}, {0, std::nullopt},  {6, std::nullopt}, {-1, std::nullopt}};
    for (const auto& [bridged, level] : table) EXPECT_EQ(LoggingBridge::levelForBridged(bridged), level) << bridged;

    LoggingBridge::setLogLevel("bridged.levels", Level::debug);
    EXPECT_TRUE(LoggingBridge::isLoggingEnabled(5, "bridged.levels"));
    EXPECT_FALSE(LoggingBridge::isLoggingEnabled(4, "bridged.levels")) << "4 is verbose, below debug";
    EXPECT_FALSE(LoggingBridge::isLoggingEnabled(0, "bridged.levels"));
    EXPECT_FALSE(LoggingBridge::isLoggingEnabled(6, "bridged.levels"));
    // The enable table is not consulted.
    Logging::shared().setLoggingEnabled("bridged.levels", false);
    EXPECT_TRUE(LoggingBridge::isLoggingEnabled(1, "bridged.levels"));
}

TEST_F(Bridged, ExportedFunctionsWriteMessagesAsDataAndNothingOutsideTheTable) {
    Logging::shared().setLoggingEnabled("bridged.out", true);
    LoggingBridge::setLogLevel("bridged.out", Level::verbose);
    const char* outside = "%n%s%x {}";
    __AppLogWith("bridged.out", 1, "held %s and %d", "-[Unit start]", "src/unit.mm", 42, outside, 7);
    __AppLogWith("bridged.out", 0, "never %d", "f", "file", 1, 1);
    __AppLogWith("bridged.out", 9, "never %d", "f", "file", 1, 1);
    const char bad[] = {'a', static_cast<char>(0xC3), static_cast<char>(0x28), 'z', 0};
    __AppLogWith("bridged.out", 2, "bytes %s", bad, bad, 3, bad);
    auto entries = memory->entriesFor("bridged.out");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_NE(entries[0].line.find("held %n%s%x {} and 7"), std::string::npos) << entries[0].line;
    EXPECT_NE(entries[0].line.find("unit.mm:42"), std::string::npos);
    EXPECT_NE(entries[0].line.find("-[Unit start]"), std::string::npos);
    EXPECT_NE(entries[1].line.find(std::string("bytes ") + bad), std::string::npos) << "invalid UTF-8 kept as data";
    EXPECT_EQ(entries[1].line.find(std::string(bad) + ":3"), std::string::npos) << "an invalid file name is empty";
}

TEST_F(Bridged, FirstLineForAnUnknownLoggerCreatesItButIsNotWritten) {
    EXPECT_FALSE(LoggingBridge::cachedLoggerForID("bridged.fresh", false));
    __AppLogWith("bridged.fresh", 1, "hello %d", "f", "file", 1, 1);
    EXPECT_TRUE(LoggingBridge::cachedLoggerForID("bridged.fresh", true));
    EXPECT_TRUE(memory->entriesFor("bridged.fresh").empty());
    Logging::shared().setLoggingEnabled("app", true);
    __AppLog(1, "to app %d", "f", "file", 1, 5);
    ASSERT_EQ(memory->entriesFor("app").size(), 1u);
    EXPECT_NE(memory->entriesFor("app")[0].line.find("to app 5"), std::string::npos);
    // A long message is composed whole.
    const std::string longText(5000, 'x');
    __AppLog(1, "%s", "f", "file", 1, longText.c_str());
    EXPECT_NE(memory->entriesFor("app").back().line.find(longText), std::string::npos);
}

}  // namespace
