// Every test of this folder runs with the application object the widgets need.
#include <gtest/gtest.h>

#include "QTRShared2/Views/Testing/WidgetDriver.h"

namespace {
struct ApplicationEnvironment : ::testing::Environment {
    void SetUp() override { qtr::uitest::ensureApplication(); }
};
[[maybe_unused]] const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);
}  // namespace
