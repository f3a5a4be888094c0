#include <cstdlib>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include "Dovovo6/Models2/Layers/TransientRenderState.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/KeypressParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Layers/CapturedFrame+Layer.h"
#include "Dovovo6/Models2/Layers/tests/LayerTestSupport.h"
#include "QTRShared2/Extensions/JSONBase64.h"

namespace dovovo {
namespace {

using qtr::ScreenCaptureKind;

// Fonts need a GUI application; offscreen so no display is involved.
QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "presentation-tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* instance = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QGuiApplication(argc, argv);
    }();
    return *instance;
}

class PresentationTest : public testing::ModelTest {
protected:
    InputSpecificationState capture(ScreenCaptureKind kind, std::size_t screen = 0) {
        auto s = sckit::makeCaptureState(qtr::Screen::screens()[screen], kind);
        s.setBoolParameter("enabled", true);
        return s;
    }
};

TEST_F(PresentationTest, Visibility) {
    auto camera = InputSpecificationState(LayerType::avfDevice("usb-0000:00:14.0-1"));
    auto mic = InputSpecificationState(LayerType::avfDevice("alsa_input.usb-mic"));
    struct Row {
        const char* what;
        InputSpecificationState state;
        std::optional<std::string> enabled, connected, inOverlay;
        bool normal, presenter;
    } rows[] = {
        {"camera, overlay unset", camera, "true", "true", std::nullopt, true, false},
        {"camera, in overlay", camera, "true", "true", "true", true, false},
        {"camera kept out of the overlay", camera, "true", "true", "false", true, true},
        {"microphone", mic, "true", "true", std::nullopt, true, true},
        {"connection unknown", camera, "true", std::nullopt, "false", false, false},
        {"connected as any text", InputSpecificationState(LayerType::image()), "true", "yes", std::nullopt, true, true},
        {"disconnected", InputSpecificationState(LayerType::image()), "true", "false", std::nullopt, false, false},
        {"disabled", InputSpecificationState(LayerType::image()), "false", "true", std::nullopt, false, false},
    };
    for (const auto& r : rows) {
        auto s = r.state;
        s.setParameter("enabled", r.enabled);
        s.setParameter("isConnected", r.connected);
        s.setParameter("includedInPresenterOverlay", r.inOverlay);
        const auto layer = testing::makeLayer("L", s);
        EXPECT_EQ(layer.isVisible(false, *deviceDirectory), r.normal) << r.what;
        EXPECT_EQ(layer.isVisible(true, *deviceDirectory), r.presenter) << r.what;
    }
}

TEST_F(PresentationTest, FittedFontSize) {
    struct Row {
        qtr::Size initial;
        double scale;
        std::optional<std::string> padding;
        std::int64_t expected;
    } rows[] = {
        {{800, 200}, 1, "0.3", 140},
        {{800, 200}, 1, std::nullopt, 140},  // 0.3 when missing
        {{800, 200}, 1, "junk", 140},
        {{800, 200}, 1.5, "0.5", 150},
        {{800, 200}, 1, "1.5", 0},
        {{800, 200}, 1, "-0.2", 200},
        {{800, 0}, 1, "0.3", 0},
    };
    for (const auto& r : rows) {
        InputSpecificationState s(LayerType::keypress());
        s.setParameter("textFontPaddingPercent", r.padding);
        const auto layer = testing::makeLayer("K", s, qtr::ResponsiveLayerLayout3Transform(r.initial, r.scale, r.scale));
        EXPECT_EQ(layer.fittedTextFontSize(), r.expected) << r.initial.height << " " << r.padding.value_or("-");
    }
}

TEST_F(PresentationTest, KeypressTextAttributes) {
    app();
    EXPECT_FALSE(testing::makeLayer("I", InputSpecificationState(LayerType::image())).textAttributes());

    const auto families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    InputSpecificationState s(LayerType::keypress());
    s.setParameter("textFontName", families.front().toStdString());
    s.setParameter("textFontSize", "64");
    struct Row {
        std::optional<std::string> type;
        double width, expected;
    } rows[] = {{"both", 3, -3}, {"stroked", 3, 3}, {"filled", 3, 0}, {std::nullopt, 3, 0}, {"outline", 3, 0}};
    for (const auto& r : rows) {
        s.setParameter("textRenderType", r.type);
        s.setDoubleParameter("textStrokeWidth", r.width);
        const auto attributes = testing::makeLayer("K", s).textAttributes();
        ASSERT_TRUE(attributes);
        EXPECT_EQ(attributes->strokeWidth, r.expected) << r.type.value_or("-");
        EXPECT_EQ(attributes->font.family(), families.front());
        EXPECT_EQ(attributes->font.pointSizeF(), 64);
        EXPECT_EQ(attributes->foregroundColor, QColor(Qt::white));
        EXPECT_EQ(attributes->strokeColor, QColor(Qt::white));
    }
    keypress::setTextFillColor(s, Color::sRGB(1, 0, 0, 0.5));
    s.setParameter("textFontName", "No Such Font Family 1234");
    const auto fallback = testing::makeLayer("K", s).textAttributes();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->font.pointSizeF(), 80);
    EXPECT_EQ(fallback->foregroundColor.redF(), 1.0);
    EXPECT_NEAR(fallback->foregroundColor.alphaF(), 0.5, 0.01);
    EXPECT_GT(QFontMetricsF(fallback->font).height(), 0);
}

qtr::CapturedFrame frameWith(std::optional<qtr::RectWithBacking> onScreen, std::optional<qtr::RectWithBacking> inSurface) {
    qtr::CapturedFrame frame;
    frame.onScreenRect = onScreen;
    frame.inSurfaceRect = inSurface;
    return frame;
}

TEST_F(PresentationTest, OnScreenRectangles) {
    const qtr::RectWithBacking window(qtr::Rect(5, 6, 70, 80), 1, true);
    const auto frame = frameWith(window, qtr::RectWithBacking(qtr::Rect(10, 20, 100, 50), 2, true));
    auto apps = capture(ScreenCaptureKind::applications, 1);
    apps.setParameter("appIDs", "org.a");
    auto noApps = apps;
    noApps.setParameter("appIDs", std::nullopt);
    auto area = capture(ScreenCaptureKind::cropRectOnScreen, 1);
    appearance::setCropArea(area, qtr::CropAreaState(qtr::RectWithBacking(qtr::Rect(100, 100, 400, 300), 2, false), QUuid::createUuid(),
                                         qtr::Size{1920, 1080}, qtr::ResponsiveLayerLayout3Transform()));
    auto disabled = capture(ScreenCaptureKind::entireScreen);
    disabled.setBoolParameter("enabled", false);
    auto badScreen = capture(ScreenCaptureKind::entireScreen);
    badScreen.setParameter("screen", qtr::base64Encode("{}"));

    // The second fake display: 1280 x 1440 at (1920, 0) in global bottom-left coordinates.
    const auto second = qtr::Screen::screens()[1].frame();
    struct Row {
        const char* what;
        InputSpecificationState state;
        qtr::CapturedFrame frame;
        std::optional<qtr::Rect> expected;
    } rows[] = {
        {"window: the frame's own", capture(ScreenCaptureKind::singleWindow), frame, window.rectInPoints},
        {"whole display", capture(ScreenCaptureKind::entireScreen, 1), frame, second},
        {"area of a display", area, frame, qtr::Rect(second.origin.x + 100, second.origin.y + 100, 400, 300)},
        {"applications: the surface rectangle made global", apps, frame,
         qtr::Rect(second.origin.x + 20, second.origin.y + second.size.height - 40 - 100, 200, 100)},
        {"applications without a surface rectangle", apps, frameWith(window, std::nullopt), std::nullopt},
        {"no applications: the display", noApps, frameWith(window, std::nullopt), second},
        {"disabled", disabled, frame, std::nullopt},
        {"unreadable display", badScreen, frame, std::nullopt},
        {"not a capture", InputSpecificationState(LayerType::image()), frame, std::nullopt},
    };
    for (const auto& r : rows) {
        auto s = r.state;
        if (!s.layerType().isSCKit()) s.setBoolParameter("enabled", true);
        const auto result = onScreenRect(r.frame, testing::makeLayer("L", s));
        ASSERT_EQ(result.has_value(), r.expected.has_value()) << r.what;
        if (result) {
            EXPECT_EQ(result->rectInPoints, *r.expected) << r.what << ": " << result->description();
        }
    }
    const auto wholeDisplay = testing::makeLayer("L", capture(ScreenCaptureKind::entireScreen));
    removeAllScreens();
    EXPECT_FALSE(onScreenRect(frame, wholeDisplay));
}

TEST_F(PresentationTest, ZoomNarrowsAroundTheMouse) {
    auto s = capture(ScreenCaptureKind::entireScreen);
    s.setBoolParameter("zoomEnabled", true);
    s.setParameter("zoomAmount", "4");
    const auto layer = testing::makeLayer("Z", s);
    const auto frame = frameWith(std::nullopt, std::nullopt);
    EXPECT_EQ(onScreenRect(frame, layer)->rectInPoints, qtr::Rect(0, 0, 1920, 1080));  // not zooming yet
    TransientRenderState::shared().setValue(layer.id, {true, {1900, 10}});
    const auto zoomed = onScreenRect(frame, layer);
    ASSERT_TRUE(zoomed);
    EXPECT_EQ(zoomed->rectInPoints, qtr::Rect(1900 - 240, 10 - 135, 480, 270));  // not clamped to the display
    EXPECT_FALSE(zoomed->isInQuadrant4);

    auto zero = layer;
    zero.specification.mutableState().setParameter("zoomAmount", "0");
    EXPECT_EQ(onScreenRect(frame, zero)->rectInPoints, qtr::Rect(0, 0, 1920, 1080));  // no division by zero
    TransientRenderState::shared().remove(layer.id);
}

}  // namespace
}  // namespace dovovo
