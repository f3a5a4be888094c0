#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Dovovo6/Windows/MainWindow/MainWindowFrame.h"
#include "QTRShared2/Runtime/UserDefaults.h"

using namespace dovovo;

namespace {

TEST(MainWindowFirstFrame, FillsMostOfTheScreenWithinItsFreeArea) {
    struct Row {
        const char* what;
        QRect available;
        QRect frame;
    };
    const Row rows[] = {
        {"a 1920x1080 screen", {0, 0, 1920, 1080}, {240, 108, 1440, 864}},
        {"below a top panel", {0, 32, 1920, 1048}, {240, 137, 1440, 838}},
        {"a screen right of another", {1920, 0, 2560, 1440}, {2240, 144, 1920, 1152}},
        {"a small screen: the least size", {0, 0, 1280, 800}, {90, 50, 1100, 700}},
        {"smaller than the least size: the area", {0, 0, 1024, 600}, {0, 0, 1024, 600}},
    };
    for (const Row& row : rows) {
        const QRect frame = mainWindowFirstFrame(row.available);
        EXPECT_EQ(frame, row.frame) << row.what;
        EXPECT_TRUE(row.available.contains(frame)) << row.what;
    }
}

class PropertiesColumnWidth : public ::testing::Test {
protected:
    QTemporaryDir dir;
    qtr::UserDefaults defaults{std::filesystem::path(dir.path().toStdString()) / "defaults.json"};
};

TEST_F(PropertiesColumnWidth, KeptWidthComesBackAndNeverBelowTheLeast) {
    EXPECT_EQ(keptPropertiesColumnWidth(defaults), std::nullopt);
    keepPropertiesColumnWidth(defaults, 380);
    EXPECT_EQ(keptPropertiesColumnWidth(defaults), 380);
    keepPropertiesColumnWidth(defaults, 12);
    EXPECT_EQ(keptPropertiesColumnWidth(defaults), kPropertiesColumnLeastWidth);
}

TEST_F(PropertiesColumnWidth, StoredValuesThatAreNoWidthAreIgnored) {
    const nlohmann::json values[] = {"380", true, nlohmann::json::array({380}), 380.5, -20, 0, 1e308,
                                     std::numeric_limits<double>::quiet_NaN()};
    for (const auto& value : values) {
        defaults.set(kPropertiesColumnWidthKey, value);
        EXPECT_EQ(keptPropertiesColumnWidth(defaults), std::nullopt) << value.dump();
    }
    defaults.set(kPropertiesColumnWidthKey, 100);
    EXPECT_EQ(keptPropertiesColumnWidth(defaults), kPropertiesColumnLeastWidth);
}

}  // namespace
