#include <gtest/gtest.h>

#include <vector>

#include <QColorDialog>

#include "Dovovo6/Views/Properties/ColorWell.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

namespace dovovo {
namespace {

class ColorWells : public ::testing::Test {
protected:
    void SetUp() override {
        qtr::uitest::ensureApplication();
        well = std::make_unique<ColorWell>(QStringLiteral("Border Color"));
        well->setColor(Qt::red);
        QObject::connect(well.get(), &ColorWell::colorAccepted, [this](const QColor& c) { accepted.push_back(c); });
    }
    QColorDialog* open() {
        well->click();
        return well->dialog();
    }
    std::unique_ptr<ColorWell> well;
    std::vector<QColor> accepted;
};

TEST_F(ColorWells, AnAcceptedColourIsReportedOnceWithItsAlpha) {
    auto* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    const QColor translucentBlue(0, 0, 255, 128);
    // Browsing colours in the dialog reports nothing; only accepting does.
    dialog->setCurrentColor(Qt::green);
    dialog->setCurrentColor(translucentBlue);
    EXPECT_TRUE(accepted.empty());
    dialog->accept();
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(accepted[0], translucentBlue);
    EXPECT_EQ(accepted[0].alpha(), 128);
    EXPECT_EQ(well->color(), translucentBlue);
}

TEST_F(ColorWells, CancellingOrAcceptingTheShownColourReportsNothing) {
    auto* dialog = open();
    ASSERT_NE(dialog, nullptr);
    dialog->setCurrentColor(Qt::green);
    dialog->reject();
    EXPECT_TRUE(accepted.empty());
    EXPECT_EQ(well->color(), QColor(Qt::red));

    QCoreApplication::processEvents();
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    dialog->accept();  // still red
    EXPECT_TRUE(accepted.empty());
}

TEST_F(ColorWells, ASecondClickKeepsOneDialog) {
    auto* first = open();
    auto* second = open();
    EXPECT_EQ(first, second);
}

TEST(ColorWellConversion, ModelColoursOfEachShapeShowAsTheirRGBA) {
    struct Case {
        Color model;
        QColor shown;
    };
    const std::vector<Case> cases = {
        {Color::sRGB(1, 0, 0, 0.5), QColor::fromRgbF(1, 0, 0, 0.5)},
        {Color::gray(1.0), QColor::fromRgbF(1, 1, 1, 1)},
        {Color::gray(0.0, 0.25), QColor::fromRgbF(0, 0, 0, 0.25)},
        // Out of range or not a number: shown at the nearest end, never invalid.
        {Color{colorspace::sRGB, {2.0, -1.0, std::nan(""), 1.0}}, QColor::fromRgbF(1, 0, 0, 1)},
        {Color{std::nullopt, {}}, QColor(Qt::black)},
    };
    for (const auto& c : cases) {
        const QColor got = ColorWell::toQColor(c.model);
        EXPECT_TRUE(got.isValid());
        EXPECT_EQ(got.rgba(), c.shown.rgba());
    }
    const Color back = ColorWell::fromQColor(QColor::fromRgbF(0.25f, 0.5f, 0.75f, 0.5f));
    ASSERT_EQ(back.components.size(), 4u);
    EXPECT_NEAR(back.components[0], 0.25, 1e-3);
    EXPECT_NEAR(back.components[3], 0.5, 1e-3);
}

}  // namespace
}  // namespace dovovo
