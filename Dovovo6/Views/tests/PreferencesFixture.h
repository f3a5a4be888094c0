// Widget tests with preferences of their own: a settings file in a temporary folder, so that
// nothing is read from or left in the user's.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include <QTemporaryDir>

#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

namespace dovovo::viewtest {

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { qtr::uitest::ensureApplication(); }
    QTemporaryDir dir;
    qtr::UserDefaults defaults{std::filesystem::path(dir.filePath("defaults.json").toStdString())};
    Preferences prefs{defaults};
};

}  // namespace dovovo::viewtest
