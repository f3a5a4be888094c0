#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/ClickAnimationSettings.h"
#include "Dovovo6/Models/Specifications/DerivedLayerProperties.h"
#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/ImageParameters.h"
#include "Dovovo6/Models/Specifications/KeypressParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"
#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {
namespace {

using qtr::ScreenCaptureKind;

class Families : public testing::ModelTest {
protected:
    static InputSpecificationState with(std::initializer_list<std::pair<const std::string, std::string>> params,
                                        LayerType type = LayerType::image()) {
        InputSpecificationState s;
        s.setLayerTypeWithoutApplying(type);
        s.setParameters(Parameters(params));
        return s;
    }
};

TEST_F(Families, CaptureKindAndLists) {
    struct Case {
        std::optional<std::string> stored;
        ScreenCaptureKind expected;
    };
    for (const auto& c : {Case{std::nullopt, ScreenCaptureKind::singleWindow}, Case{"", ScreenCaptureKind::singleWindow},
                          Case{"x", ScreenCaptureKind::singleWindow}, Case{"4", ScreenCaptureKind::singleWindow},
                          Case{"-1", ScreenCaptureKind::singleWindow}, Case{"+2", ScreenCaptureKind::applications},
                          Case{"3", ScreenCaptureKind::cropRectOnScreen}}) {
        InputSpecificationState s;
        s.setParameter("captureKind", c.stored);
        EXPECT_EQ(sckit::captureKind(s), c.expected) << c.stored.value_or("<missing>");
    }
    auto s = with({{"appIDs", ",a.b,,c.d,"}, {"windowIDs", "12,x,4294967296,7"}, {"showCursor", "TRUE"}});
    EXPECT_EQ(sckit::appIDs(s), (std::vector<std::string>{"a.b", "c.d"}));
    EXPECT_EQ(sckit::windowIDs(s), (std::vector<std::uint32_t>{12, 7}));
    EXPECT_FALSE(sckit::showCursor(s));

    auto one = with({{"appIDs", "x.y"}});
    sckit::addAppID(one, "x.y");
    EXPECT_EQ(one.parameter("appIDs"), "x.y,x.y");
    sckit::removeAppID(one, "x.y");
    EXPECT_EQ(one.parameter("appIDs"), "");
}

TEST_F(Families, SetAppIDsRecordsAndSwitchesToSelection) {
    InputSpecification empty(with({}));
    sckit::setAppIDs(empty, {}, false);
    EXPECT_EQ(empty.state().parameter("appIDs"), "");
    EXPECT_EQ(empty.state().parameter("windowIDs"), "");
    EXPECT_EQ(empty.state().parameter("useSelected"), "true");

    InputSpecification merged(with({{"appIDs", "b,b"}, {"windowIDs", "5"}}));
    const auto before = merged;
    sckit::setAppIDs(merged, {"a"}, true);
    EXPECT_EQ(merged.state().parameter("appIDs"), "a,b");
    EXPECT_NE(merged, before);
    EXPECT_EQ(merged.lastStateHashValue(), merged.state().hashValue());
}

TEST_F(Families, KindChangeAdjustsSelectionFlag) {
    auto s = sckit::makeCaptureState(ScreenCaptureKind::applications);
    sckit::addAppID(s, "org.example.App");
    s.setLayerType(LayerType::scKit(ScreenCaptureKind::singleWindow), connectedScreens(), *deviceDirectory);
    EXPECT_EQ(s.parameter("useSelected"), "false");
    EXPECT_EQ(sckit::appIDs(s), std::vector<std::string>{"org.example.App"});
    EXPECT_EQ(s.parameter("nativeFrameSize"), "{1920, 1080}");
}

TEST_F(Families, DisplayChoiceAndStack) {
    const auto screens = qtr::Screen::screens();
    auto s = sckit::makeCaptureState(screens[0], ScreenCaptureKind::entireScreen);
    sckit::setDisplay(s, screens[0], true);
    sckit::setDisplay(s, screens[1], true);
    sckit::setDisplay(s, screens[0], true);
    auto stack = sckit::displayStack(s);
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack[0].screenNumber, 71u);
    EXPECT_EQ(stack[1].screenNumber, 70u);
    sckit::setDisplay(s, screens[1], false);
    EXPECT_EQ(sckit::displayStack(s).size(), 2u);
    EXPECT_EQ(sckit::decodeScreen(s)->displayName(), "DELL U2720Q");

    const auto before = sckit::filterInputsHashValue(s);
    EXPECT_EQ(sckit::filterInputsHashValue(s), before);
    sckit::setDisplay(s, screens[0], false);
    EXPECT_NE(sckit::filterInputsHashValue(s), before);
    const auto withExtra = sckit::filterInputsHashValue(s, [](qtr::Hasher& h) { h.combine(std::uint64_t{7}); });
    EXPECT_NE(withExtra, sckit::filterInputsHashValue(s));
}

TEST_F(Families, PickedWindowRoundTrip) {
    InputSpecificationState s;
    qtr::PickerResult pick{ScreenCaptureKind::singleWindow, {42}, {"Notes"}, {"org.example.Notes"}};
    sckit::setSingleWindowInfo(s, pick);
    EXPECT_EQ(sckit::singleWindowInfo(s), pick);
    s.setParameter("singleWindowInfo", "%%%");
    EXPECT_FALSE(sckit::singleWindowInfo(s));
}

TEST_F(Families, ClickAnimationRecords) {
    InputSpecificationState s;
    EXPECT_EQ(sckit::leftClickAnimationSettings(s), AnimationSettings::defaultLeft());
    EXPECT_EQ(sckit::rightClickAnimationSettings(s).name, "DefaultRight");
    s.setParameter("leftClickAnimationSettings", "not base64");
    EXPECT_EQ(sckit::leftClickAnimationSettings(s), AnimationSettings::defaultLeft());

    auto record = AnimationSettings::defaultLeft();
    record.name = "Mine";
    sckit::setLeftClickAnimationSettings(s, record);
    EXPECT_EQ(sckit::leftClickAnimationSettings(s), record);
    auto json = record.toJSON();
    json.erase("useHeirarchical");
    s.setJSONParameter("leftClickAnimationSettings", json);
    EXPECT_EQ(sckit::leftClickAnimationSettings(s), AnimationSettings::defaultLeft());

    record.color = CodableColor(Color{std::nullopt, {1, 0, 0, 1}});
    sckit::setLeftClickAnimationSettings(s, record);
    EXPECT_FALSE(s.parameter("leftClickAnimationSettings"));
    EXPECT_EQ(AnimationSettings::displayName("easeInEaseOut"), "Ease In/Out");
    EXPECT_EQ(AnimationSettings::displayName("bounce"), "bounce");
    auto renamed = AnimationSettings::defaultLeft();
    renamed.name = "Other";
    EXPECT_NE(renamed, AnimationSettings::defaultLeft());
}

TEST_F(Families, Colours) {
    const CodableColor red(Color::sRGB(1, 0, 0, 1));
    EXPECT_EQ(red.toJSON().dump(), R"({"colorSpace":"kCGColorSpaceSRGB","components":[1.0,0.0,0.0,1.0]})");
    EXPECT_EQ(CodableColor::fromJSON(red.toJSON()), red);
    EXPECT_NE(red, CodableColor(Color::genericRGB(1, 0, 0, 1)));
    EXPECT_EQ(CodableColor(Color{std::nullopt, {1, 2}}), CodableColor(Color{std::nullopt, {1, 2}}));
    EXPECT_EQ(red.description(), "Colour: [1.0, 0.0, 0.0, 1.0] alpha: 1.0");
    struct Bad {
        const char* json;
        const char* text;
    };
    for (const auto& c : {Bad{R"({"colorSpace":"kNoSuchSpace","components":[1,0,0,1]})", "wrongData"},
                          Bad{R"({"colorSpace":"kCGColorSpaceSRGB","components":[1,0]})", "wrongData"},
                          Bad{R"({"colorSpace":"kCGColorSpaceSRGB"})", "keyNotFound"}}) {
        try {
            CodableColor::fromJSON(Json::parse(c.json));
            ADD_FAILURE() << c.json;
        } catch (const ModelDecodingError& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(CodableColor::fromJSON(Json::parse(R"({"colorSpace":"kCGColorSpaceSRGB","components":[1,0,0,1,9]})")).cgColor().components.size(), 4u);
    const auto grey = CodableColor(Color{colorspace::genericGray, {0.5, 0.25}}).genericRGBColor();
    EXPECT_EQ(grey.components, (std::vector<double>{0.5, 0.5, 0.5, 0.25}));
    EXPECT_EQ(CodableColor(Color{colorspace::sRGB, {1, 2, 3, 4, 5}}).genericRGBColor().components,
              (std::vector<double>{0, 0, 0, 1}));
}

TEST_F(Families, Fills) {
    ColourURLGradientOrSymbol fill;
    EXPECT_EQ(fill.toJSON().dump(),
              R"({"contentType":"None","gradientType":"Linear","gradientAngle":0.0,"gradientFocus":0.5,"gradientLocations":[0.0,1.0],"sfSymbol":"circle.fill","offset":[0.0,0.0],"scale":1.0,"centerOverPerson":0,"backgroundOffset":[0.0,0.0]})");
    const auto sparse = ColourURLGradientOrSymbol::fromJSON(
        Json::parse(R"({"contentType":"Gradient","gradientAngle":10,"gradientFocus":0.5,"gradientLocations":[0,1],"gradientType":"radial"})"));
    EXPECT_EQ(sparse.gradientType, ColourURLGradientOrSymbol::GradientType::Linear);
    EXPECT_FALSE(sparse.sfSymbol);
    EXPECT_EQ(sparse.scale, 1.0);
    EXPECT_THROW(ColourURLGradientOrSymbol::fromJSON(Json::parse(
                     R"({"contentType":"colour","gradientAngle":0,"gradientFocus":0.5,"gradientLocations":[0,1]})")),
                 ModelDecodingError);

    auto coloured = fill;
    coloured.contentType = ColourURLGradientOrSymbol::ContentType::Colour;
    auto recoloured = coloured;
    recoloured.colour = CodableColor(Color::sRGB(0, 1, 0));
    recoloured.scale = 2;
    EXPECT_EQ(coloured.contentHash(), recoloured.contentHash());
    EXPECT_NE(coloured, recoloured);
    EXPECT_FALSE(coloured.isEmpty());
    auto symbol = fill;
    symbol.contentType = ColourURLGradientOrSymbol::ContentType::SFSymbol;
    symbol.sfSymbol = "";
    EXPECT_TRUE(symbol.isEmpty());
    auto image = fill;
    image.contentType = ColourURLGradientOrSymbol::ContentType::URL;
    image.url = "file:///home/me/Pictures/beach.large.png";
    EXPECT_EQ(image.displayName(), "beach.large.png");
    EXPECT_FALSE(image.image());
    image.scale = std::numeric_limits<double>::infinity();
    EXPECT_THROW(image.toJSON(), ModelEncodingError);
}

TEST_F(Families, Appearance) {
    auto s = with({{"opacity", "0.5"}, {"shadowOpacity", "150"}, {"zoomAmount", " 3.0"}, {"subjectLiftQuality", "+2"}});
    EXPECT_EQ(appearance::opacityPercent(s), 50);
    EXPECT_EQ(appearance::shadowOpacity(s), 100);
    EXPECT_EQ(appearance::zoomAmount(s), 2.0);
    EXPECT_EQ(appearance::subjectLiftQuality(s), SubjectLiftingQuality::high);
    appearance::setOpacityPercent(s, 150);
    EXPECT_EQ(s.parameter("opacity"), "1.0");
    appearance::setOpacityPercent(s, -20);
    EXPECT_EQ(s.parameter("opacity"), "0.0");
    appearance::setShadowOpacity(s, 250);
    EXPECT_EQ(s.parameter("shadowOpacity"), "100.0");
    EXPECT_EQ(appearance::opacityPercent(with({})), 0);
    for (const char* q : {"3", "-1", "x"}) EXPECT_EQ(appearance::subjectLiftQuality(with({{"subjectLiftQuality", q}})), SubjectLiftingQuality::fast);

    auto angles = with({});
    appearance::setShadowAngle(angles, 450);
    const auto at450 = angles.parameter("shadowOffset");
    appearance::setShadowAngle(angles, 360);
    EXPECT_EQ(angles.parameter("shadowOffset"), at450);
    appearance::setShadowAngle(angles, -30);
    const auto atMinus = angles.parameter("shadowOffset");
    appearance::setShadowAngle(angles, 0);
    EXPECT_EQ(angles.parameter("shadowOffset"), atMinus);
    appearance::setShadowAngle(angles, 90);
    EXPECT_EQ(angles.parameter("shadowOffset"), "{1, -0}");
    for (auto [text, degrees] : {std::pair{"{1, 0}", 90.0}, {"{0, -1}", 180.0}, {"{-1, 0}", 270.0}})
        EXPECT_NEAR(appearance::shadowAngle(with({{"shadowOffset", text}})), degrees, 1e-9) << text;

    EXPECT_EQ(appearance::borderColour(with({})).components, Color::white().components);
    EXPECT_EQ(appearance::shadowColor(with({{"shadowColor", coding::base64("null")}})).components, Color::black().components);
    EXPECT_EQ(appearance::background(with({{"background", "%%"}})), ColourURLGradientOrSymbol{});
}

TEST_F(Families, CropAreaOnlyForDisplayCaptures) {
    qtr::CropAreaState area;
    area.ownerID = QUuid::createUuid();
    area.originalCanvasSize = {1920, 1080};
    const auto text = *area.base64JSON();
    EXPECT_FALSE(appearance::cropArea(with({{"cropArea", text}}, LayerType::scKit(ScreenCaptureKind::singleWindow))));
    EXPECT_FALSE(appearance::cropArea(with({{"cropArea", text}}, LayerType::image())));
    EXPECT_EQ(appearance::cropArea(with({{"cropArea", text}}, LayerType::scKit(ScreenCaptureKind::entireScreen))), area);
    EXPECT_FALSE(appearance::cropArea(with({{"cropArea", "x"}}, LayerType::scKit(ScreenCaptureKind::cropRectOnScreen))));
}

TEST_F(Families, Discovery) {
    EXPECT_EQ(discovery::discoveryState(with({{"discoveryState", "3"}})), DiscoveryState::incomplete);
    EXPECT_EQ(discovery::discoveryState(with({{"discoveryState", "+1"}})), DiscoveryState::started);
    EXPECT_EQ(description(DiscoveryState::started), "Discovery Started");
    EXPECT_EQ(discovery::nativeFrameSize(with({{"nativeFrameSize", "huge"}})), (qtr::Size{0, 0}));
    EXPECT_FALSE(discovery::nativeFrameSize(with({})));
    EXPECT_EQ(*discovery::lastPendingActionRun(with({{"lastPendingActionRun", "soon"}})), 0.0);
    EXPECT_TRUE(discovery::isConnected(with({{"isConnected", "yes"}})));
    EXPECT_FALSE(discovery::isConnected(with({{"isConnected", "false"}})));
    EXPECT_FALSE(discovery::isConnected(with({})));
    EXPECT_TRUE(discovery::pendingActions(with({{"pendingActions", "%"}})).empty());

    InputSpecification spec(with({{"nativeFrameSize", "{640, 480}"}}));
    const auto before = spec;
    spec.modifyState([](InputSpecificationState& s) { discovery::setNativeFrameSize(s, qtr::Size{640, 480}); });
    EXPECT_EQ(spec, before);
    spec.modifyState([](InputSpecificationState& s) { discovery::setNativeFrameSize(s, std::nullopt); });
    EXPECT_FALSE(discovery::nativeFrameSize(spec.state()));
}

TEST_F(Families, PendingOperations) {
    using Op = PendingActionOperation;
    InputSpecificationState s;
    discovery::setPendingActions(s, {Op{Op::Center{}}, Op{Op::FitToViewCanvas{{1920, 1080}}}});
    EXPECT_EQ(*coding::fromBase64(*s.parameter("pendingActions")),
              R"([{"center":{}},{"fitToViewCanvas":{"renderCanvasSize":[1920.0,1080.0]}}])");
    EXPECT_EQ(discovery::pendingActions(s).size(), 2u);
    discovery::setPendingActions(s, {});
    EXPECT_EQ(*coding::fromBase64(*s.parameter("pendingActions")), "[]");

    const Op scaled{Op::SetScaleAndOffset{0.5, {1, 1}, {1920, 1080}}};
    EXPECT_EQ(scaled.toJSON().dump(),
              R"({"setScaleAndOffset":{"scale":0.5,"offsetUniform":[1.0,1.0],"renderCanvasSize":[1920.0,1080.0]}})");
    for (const char* bad : {R"({"center":{},"setInitialSize":{}})", R"({})", R"({"fitToViewCanvas":{}})",
                            R"({"endUndoToken":{"actionName":"x","token":{"state":{}}}})"})
        EXPECT_THROW(Op::fromJSON(Json::parse(bad)), ModelDecodingError) << bad;
    s.setJSONParameter("pendingActions", Json::parse(R"([{"center":{}},{"center":{},"setInitialSize":{}}])"));
    EXPECT_TRUE(discovery::pendingActions(s).empty());
    discovery::setPendingActions(s, {Op{Op::FitToViewCanvas{{std::nan(""), 1}}}});
    EXPECT_FALSE(s.parameter("pendingActions"));
}

TEST_F(Families, DeviceLayers) {
    setDevices({testing::camera("cam", "Studio Cam"), testing::microphone("cam-mic", "Studio Cam"),
                testing::microphone("other", "studio cam"), testing::microphone("mic", "Desk Mic")});
    auto camera = device::makeDeviceState(testing::camera("cam", "Studio Cam"), *deviceDirectory);
    EXPECT_EQ(camera.parameter("secondaryAvDeviceID"), "cam-mic");
    EXPECT_EQ(camera.parameter("discoveryState"), "0");
    EXPECT_EQ(camera.parameter("computedLayerName"), "Studio Cam");
    EXPECT_EQ(device::avDevices(camera, *deviceDirectory).size(), 2u);
    EXPECT_EQ(device::audioDevice(camera, *deviceDirectory)->uniqueID, "cam-mic");
    EXPECT_EQ(computeNonCaptureLayerName(camera, *deviceDirectory), "Video&Audio");

    auto mic = device::makeDeviceState(testing::microphone("mic", "Desk Mic"), *deviceDirectory);
    EXPECT_EQ(mic.parameter("discoveryState"), "2");
    EXPECT_FALSE(mic.parameter("secondaryAvDeviceID"));
    EXPECT_EQ(device::audioDevice(mic, *deviceDirectory)->uniqueID, "mic");
    EXPECT_FALSE(hasVideo(mic, *deviceDirectory));
    EXPECT_TRUE(hasAudio(mic, *deviceDirectory));

    // The camera goes away, its twin stays.
    setDevices({testing::microphone("cam-mic", "Studio Cam")});
    EXPECT_EQ(device::avDevices(camera, *deviceDirectory).size(), 1u);
    EXPECT_FALSE(device::isVideoDevice(camera, *deviceDirectory));
    EXPECT_FALSE(device::audioDevice(camera, *deviceDirectory));
    EXPECT_EQ(computeNonCaptureLayerName(camera, *deviceDirectory), "Audio");
    EXPECT_FALSE(device::avfCameraPermissionGranted(with({{"avfCameraPermissionGranted", "TRUE"}})));
    EXPECT_TRUE(device::avDevices(sckit::makeCaptureState(ScreenCaptureKind::entireScreen), *deviceDirectory).empty());
}

TEST_F(Families, KeypressLayers) {
    const auto fresh = keypress::newKeypressState();
    EXPECT_EQ(fresh.parameters().size(), 7u);
    EXPECT_TRUE(hasVideo(fresh, *deviceDirectory));
    EXPECT_TRUE(isShownOnCanvas(fresh));
    EXPECT_FALSE(hasVideo(with({{"keypressComposeOntoCanvas", "TRUE"}}, LayerType::keypress()), *deviceDirectory));
    EXPECT_EQ(keypress::textFontPaddingPercent(with({})), 30);
    EXPECT_EQ(keypress::textFontPaddingPercent(with({{"textFontPaddingPercent", "0.25"}})), 25);
    auto s = with({{"textRenderOptions", "5"}});
    keypress::setTextFontPaddingPercent(s, 40);
    EXPECT_EQ(s.parameter("textFontPaddingPercent"), "0.4");
    for (const char* bad : {"12.5", " 12", "", "-"}) EXPECT_EQ(keypress::textFontSize(with({{"textFontSize", bad}})), 120) << bad;
    EXPECT_EQ(keypress::textFontSize(with({{"textFontSize", "+12"}})), 12);
    EXPECT_EQ(keypress::textRenderType(with({{"textRenderType", "Both"}})), TextRenderType::filled);
    EXPECT_EQ(keypress::textRenderType(with({{"textRenderType", "both"}})), TextRenderType::both);
    keypress::setTextRenderOption(s, TextRenderOptions::forceToUpperCase, true);
    EXPECT_EQ(s.parameter("textRenderOptions"), "7");
    auto none = with({});
    keypress::setTextRenderOption(none, TextRenderOptions::ignoreDuplicates, false);
    EXPECT_EQ(none.parameter("textRenderOptions"), "0");
    EXPECT_EQ(TextRenderOptions{}.description(", "), "None");
    EXPECT_EQ(TextRenderOptions{24}.description(" | "), "Wordy Modifiers | Always Show Modifiers");
    EXPECT_EQ(keypress::textFillColor(with({{"textFillColor", "%%"}})).components, Color::white().components);
}

TEST_F(Families, ImageLayers) {
    const auto fresh = image::defaultImageSpecification();
    EXPECT_EQ(fresh.state().parameters().size(), 6u);
    EXPECT_EQ(fresh.state().parameter("nativeFrameSize"), "{1920, 1080}");
    EXPECT_EQ(computeNonCaptureLayerName(fresh.state(), *deviceDirectory), "Empty");
    EXPECT_FALSE(hasCaptureOrImageSource(fresh.state()));

    QTemporaryDir dir;
    const QString imagePath = dir.filePath("Photo.large.png");
    QImage(640, 480, QImage::Format_RGB32).save(imagePath);
    const auto spec = image::makeImageSpecification(QUrl::fromLocalFile(imagePath));
    EXPECT_EQ(spec.state().parameter("nativeFrameSize"), "{640, 480}");
    EXPECT_EQ(spec.state().parameter("computedLayerName"), "Image");
    EXPECT_EQ(image::url(spec.state())->toLocalFile(), imagePath);
    EXPECT_EQ(computeNonCaptureLayerName(spec.state(), *deviceDirectory), "Photo.large");
    EXPECT_TRUE(hasCaptureOrImageSource(spec.state()));

    const QString textPath = dir.filePath("notes.txt");
    QFile text(textPath);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not an image");
    text.close();
    EXPECT_THROW(image::makeImageSpecification(QUrl::fromLocalFile(textPath)), ImageLoadError);
    auto state = spec.state();
    image::setURL(state, QUrl::fromLocalFile(textPath));
    EXPECT_EQ(state.parameter("nativeFrameSize"), "{640, 480}");
    EXPECT_EQ(image::url(state)->toLocalFile(), textPath);
    auto unset = fresh.state();
    image::setURL(unset, std::nullopt);
    EXPECT_EQ(unset.parameters(), fresh.state().parameters());
    EXPECT_FALSE(image::url(with({{"bookmark", "%%"}})));
    EXPECT_FALSE(image::url(with({{"bookmark", coding::base64("plain bytes")}})));
}

TEST_F(Families, CanvasAndVideoPredicates) {
    EXPECT_TRUE(isShownOnCanvas(with({}, LayerType::scKit(ScreenCaptureKind::entireScreen))));
    EXPECT_FALSE(isShownOnCanvas(with({{"nativeFrameSize", "{0, 0}"}}, LayerType::avfDevice("cam"))));
    EXPECT_TRUE(isShownOnCanvas(with({{"nativeFrameSize", "{0, 10}"}}, LayerType::scKit(ScreenCaptureKind::singleWindow))));
    EXPECT_FALSE(isShownOnCanvas(with({}, LayerType::uiSeparator())));
    EXPECT_FALSE(hasVideo(with({}, LayerType::empty()), *deviceDirectory));
    EXPECT_TRUE(hasAudio(with({}, LayerType::scKit(ScreenCaptureKind::singleWindow)), *deviceDirectory));
    EXPECT_EQ(computeNonCaptureLayerName(with({}, LayerType::uiSeparator2()), *deviceDirectory), std::nullopt);
    EXPECT_EQ(computeNonCaptureLayerName(with({}, LayerType::keypress()), *deviceDirectory), "Keypress Animation");
}

}  // namespace
}  // namespace dovovo
