#include <gtest/gtest.h>

#include "QTRShared2/LoggingBridge/Logging.h"

namespace {

class MemoryDestination final : public qtr::log::Destination {
public:
    using qtr::log::Destination::Destination;
    std::vector<std::string> lines;

protected:
    void write(const qtr::log::LogDetails&, std::string_view message) override { lines.emplace_back(message); }
};

TEST(Logger, DisabledLoggerEvaluatesNoMessage) {
    auto logger = std::make_shared<qtr::log::Logger>("test.disabled", qtr::log::Level::error);
    auto sink = std::make_shared<MemoryDestination>("mem");
    logger->addDestination(sink);
    int evaluated = 0;
    auto expensive = [&] { ++evaluated; return 1; };
    QTR_LOG_INFO(logger, "value {}", expensive());
    EXPECT_EQ(evaluated, 0);
    EXPECT_TRUE(sink->lines.empty());
    QTR_LOG_ERROR(logger, "value {}", expensive());
    EXPECT_EQ(evaluated, 1);
    ASSERT_EQ(sink->lines.size(), 1u);
    EXPECT_EQ(sink->lines[0], "value 1");
}

TEST(Logger, FormatCharactersInArgumentsAreData) {
    auto logger = std::make_shared<qtr::log::Logger>("test.format", qtr::log::Level::verbose);
    auto sink = std::make_shared<MemoryDestination>("mem");
    logger->addDestination(sink);
    QTR_LOG_ERROR(logger, "{}", std::string("%n %s {}"));
    ASSERT_EQ(sink->lines.size(), 1u);
    EXPECT_EQ(sink->lines[0], "%n %s {}");
}

}  // namespace
