#include <gtest/gtest.h>

#include <filesystem>

#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "Dovovo6/Views/Properties/InfoPill.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

namespace dovovo {
namespace {

class InfoPills : public ::testing::Test {
protected:
    void SetUp() override {
        qtr::uitest::ensureApplication();
        hostWidget = std::make_unique<QWidget>();
        column = new QVBoxLayout(hostWidget.get());
        hostWidget->resize(300, 400);
    }
    InfoPill* add(InfoPill::Options options) {
        auto* pill = new InfoPill(std::move(options), hostWidget.get());
        column->addWidget(pill);
        return pill;
    }
    InfoPill::Options tied(int* closed = nullptr) {
        InfoPill::Options o{.text = "Note"};
        o.preferences = &prefs;
        o.hiddenBy = prefs.hideSaveRecordingPeriodicallyWarningRecord();
        if (closed) o.closeAction = [closed] { ++*closed; };
        return o;
    }
    QTemporaryDir dir;
    qtr::UserDefaults defaults{std::filesystem::path(dir.filePath("defaults.json").toStdString())};
    Preferences prefs{defaults};
    std::unique_ptr<QWidget> hostWidget;
    QVBoxLayout* column = nullptr;
};

TEST_F(InfoPills, OnlyAPillTiedToASettingHasACloseButton) {
    int ran = 0;
    auto* untied = add({.text = "Restart to see the change", .closeAction = [&ran] { ++ran; }});
    auto* plain = add({.text = "Plain"});
    auto* withSetting = add(tied());
    hostWidget->show();
    EXPECT_EQ(untied->closeButton(), nullptr) << "its close action can never run";
    EXPECT_EQ(plain->closeButton(), nullptr);
    ASSERT_NE(withSetting->closeButton(), nullptr);
    EXPECT_TRUE(withSetting->closeButton()->isVisible());
    EXPECT_TRUE(untied->isVisible());
}

TEST_F(InfoPills, ClosingOnePillHidesEveryPillOfItsSettingForGood) {
    int closed = 0;
    auto* a = add(tied(&closed));
    auto* b = add(tied());
    hostWidget->show();
    ASSERT_TRUE(a->isVisible() && b->isVisible());
    qtr::uitest::click(a->closeButton());
    EXPECT_EQ(closed, 1) << "the close action runs first";
    EXPECT_TRUE(prefs.hideSaveRecordingPeriodicallyWarning());
    EXPECT_EQ(defaults.object("hideSaveRecordingPeriodicallyWarning"), nlohmann::json(true));
    EXPECT_FALSE(a->isVisible());
    EXPECT_FALSE(b->isVisible());

    // A pill made later (after a restart) stays hidden; setting the value back shows all.
    auto* c = add(tied());
    EXPECT_FALSE(c->isVisible());
    prefs.setHideSaveRecordingPeriodicallyWarning(false);
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(b->isVisible());
    EXPECT_TRUE(c->isVisible());
}

TEST_F(InfoPills, ALongTextWrapsInsideTheWidthOffered) {
    auto* one = add({.text = "Short"});
    auto* pill = add({.text = QString("A long notice that goes on ").repeated(8), .alignment = Qt::AlignLeft});
    column->addStretch(1);
    hostWidget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(hostWidget.get()));
    ASSERT_TRUE(qtr::uitest::drain());  // the layout's requests
    EXPECT_LE(pill->width(), hostWidget->width());
    EXPECT_GT(pill->height(), one->height() + 20) << "it grows in height";
    // Leading: the label hugs the leading edge; centred: it sits in the middle.
    EXPECT_LT(pill->label()->mapTo(pill, QPoint(0, 0)).x(), 40);
    const int centreOffset = one->label()->mapTo(one, QPoint(one->label()->width() / 2, 0)).x() - one->width() / 2;
    EXPECT_LT(std::abs(centreOffset), 20);
}

}  // namespace
}  // namespace dovovo
