#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QEvent>
#include <QTest>

#include "Dovovo6/FrameSources/SubjectLifting/PersonMask.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models2/Reducers/PresetActions.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Synchronization/RenderedLayer/v6RenderedStreamLayer.h"
#include "Dovovo6/Synchronization/NoOpPresetLayerSynchronization.h"
#include "Dovovo6/Synchronization/SynchronizedLayerInfo.h"
#include "Dovovo6/Views/DebugViews/LayerContentCache.h"
#include "Dovovo6/Views/DebugViews/OptionIndicator.h"
#include "Dovovo6/Views/DebugViews/PresetLayerDebugView.h"
#include "Dovovo6/Views/DebugViews/DebugTextLines.h"
#include "Dovovo6/Views/DebugViews/PresetLayerMaskView.h"
#include "Dovovo6/Views/DebugViews/PresetLayerUIStateDebugView.h"
#include "Dovovo6/Views/DebugViews/PresetLayerCAComposition.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"

namespace dovovo {
namespace {

using paneltest::makeLayer;
using paneltest::pumpUntil;
using paneltest::StoreFixture;
using S = OptionIndicator::State;
using Fill = ColourURLGradientOrSymbol;

// A synchroniser that keeps records only for the layers it is given.
class RecordingSync final : public NoOpPresetLayerSynchronization {
public:
    std::map<QUuid, SyncInfoRef> records;
    int asked = 0;
    qtr::Task<SyncInfoRef> syncInfo(QUuid id) override {
        ++asked;
        auto it = records.find(id);
        co_return it == records.end() ? nullptr : it->second;
    }
};

PresetLayer imageLayer(std::map<std::string, std::string> parameters = {}, std::optional<Fill> mask = std::nullopt,
                       std::optional<Fill> background = std::nullopt) {
    InputSpecificationState state(LayerType::image());
    for (const auto& [k, v] : parameters) state.mutableParameters()[k] = v;
    if (mask) appearance::setBackgroundMask(state, *mask);
    if (background) appearance::setBackground(state, *background);
    return makeLayer(std::move(state), 0, "Picture");
}

Fill fill(Fill::ContentType type) {
    Fill f;
    f.contentType = type;
    return f;
}

// A store with one image layer, a rendering store with a renderer on a recording synchroniser,
// and the layer's rendered layer (320 by 240) in its record once `record()` is called.
struct MaskFixture {
    StoreFixture store;
    std::shared_ptr<RenderingStore> rendering = std::make_shared<RenderingStore>(GlobalRenderingState());
    std::shared_ptr<RecordingSync> sync = std::make_shared<RecordingSync>();
    std::shared_ptr<v6RenderedStreamLayer> rendered;
    explicit MaskFixture(PresetLayer layer) : store({std::move(layer)}) {
        rendering->dispatch(RenderingStoreAction(RenderingStoreAction::SetRendererForPreset{
            std::make_shared<RendererForPreset>(QUuid::createUuid(), store.preset(), sync)}));
        rendered = v6RenderedStreamLayer::make(uuidText(store.layer().id), "#1:Test");
        rendered->setFrame(qtr::Rect(0, 0, 320, 240));
    }
    void record() {
        sync->records[store.layer().id] =
            SynchronizedLayerInfo::make(1, SyncProperties(store.preset().id, store.layer()), {}, rendered);
    }
};

bool contains(const QStringList& lines, const QString& line) { return lines.contains(line); }

TEST(MaskView, TheTagsFollowTheMaskFillAndOnlyTheExactTextTrueLiftsTheSubject) {
    Fill gradient = fill(Fill::ContentType::Gradient);
    Fill urlWithout = fill(Fill::ContentType::URL);
    urlWithout.url.reset();
    Fill urlWith = fill(Fill::ContentType::URL);
    urlWith.url = "file:///tmp/mask.png";
    Fill symbolUnnamed = fill(Fill::ContentType::SFSymbol);
    symbolUnnamed.sfSymbol = "";
    struct Case {
        const char* what;
        std::optional<Fill> mask;
        bool active;
        bool maskTagOn;
    };
    const Case cases[] = {
        {"no parameter", std::nullopt, false, false},
        {"none", fill(Fill::ContentType::None), false, false},
        {"url without url", urlWithout, false, true},
        {"url", urlWith, true, true},
        {"symbol without a name", symbolUnnamed, false, true},
        {"colour", fill(Fill::ContentType::Colour), true, true},
        {"gradient", gradient, true, true},
    };
    for (const auto& c : cases) {
        const auto layer = imageLayer({}, c.mask);
        EXPECT_EQ(PresetLayerMaskView::isFullMaskActive(layer), c.active) << c.what;
        EXPECT_EQ(PresetLayerMaskView::hasFullMaskContent(layer), c.maskTagOn) << c.what;
        const QString expected = c.active ? "Full: (" + QString::fromStdString(c.mask->description()) + ")"
                                          : QString("Full Mask (inactive)");
        EXPECT_EQ(PresetLayerMaskView::fullMaskTitle(layer), expected) << c.what;
    }
    // No layer: nothing active, and nothing says the fill is empty.
    EXPECT_EQ(PresetLayerMaskView::fullMaskTitle(std::nullopt), "Full Mask (inactive)");
    EXPECT_FALSE(PresetLayerMaskView::isFullMaskActive(std::nullopt));
    EXPECT_TRUE(PresetLayerMaskView::hasFullMaskContent(std::nullopt));

    const std::pair<std::optional<std::string>, bool> lifting[] = {
        {"true", true}, {"TRUE", false}, {"1", false}, {"yes", false}, {"", false}, {std::nullopt, false}};
    for (const auto& [value, on] : lifting) {
        std::map<std::string, std::string> p;
        if (value) p["doSubjectLifting"] = *value;
        EXPECT_EQ(PresetLayerMaskView::subjectLiftingOn(imageLayer(p)), on) << value.value_or("(missing)");
    }
    EXPECT_FALSE(PresetLayerMaskView::subjectLiftingOn(std::nullopt));
}

TEST(MaskView, TheDetailsShowTheRecordsGeometryAndThePeopleFound) {
    qtr::uitest::ensureApplication();
    Fill background = fill(Fill::ContentType::Colour);
    background.backgroundOffsetFromCenter = {12.4, -3};
    MaskFixture f(imageLayer({{"doSubjectLifting", "true"}}, fill(Fill::ContentType::Colour), background));
    PresetLayerMaskView view(layerDebugProjection(*f.store.store, f.store.layer().id), f.rendering);
    view.resize(900, 300);
    view.show();

    // No record yet: the offset alone below the row.
    ASSERT_TRUE(pumpUntil([&] { return contains(view.lines(), "Background Offset: (12, -3)"); }))
        << view.lines().join(" | ").toStdString();
    EXPECT_EQ(view.lines().first(), "Masks");
    EXPECT_EQ(view.fullMaskTitleTag()->state(), S::on);
    EXPECT_EQ(view.personMaskTag()->state(), S::on);
    for (const auto& line : view.lines()) EXPECT_FALSE(line.startsWith("Humans")) << line.toStdString();

    // The record: the rendered layer's geometry; nobody found, in red.
    f.rendered->backgroundShapeRect()->setFrame(qtr::Rect(10, 20, 30, 40));
    f.record();
    ASSERT_TRUE(pumpUntil([&] { return contains(view.lines(), "Layer Size: 320x240"); }))
        << view.lines().join(" | ").toStdString();
    EXPECT_TRUE(contains(view.lines(), "Humans Shape Rect: (10x20, 30x40)"));
    EXPECT_TRUE(contains(view.lines(), "Humans Rect Uniform: <none>"));
    EXPECT_TRUE(contains(view.lines(), "Humans Pos in Layer: <none>"));
    EXPECT_FALSE(view.uniformLine()->styleSheet().isEmpty()) << "red while nobody is found";
    EXPECT_EQ(view.uniformLine()->toolTip(), "this is a uniform 0...1");

    // Somebody found by the layer's person masking.
    updatePersonMask(f.rendered, f.store.layer().state());
    auto mask = personMaskOf(*f.rendered);
    ASSERT_TRUE(mask);
    mask->setupPersonMask(qtr::Size(320, 240));
    // The lifter's first value (nobody) lands first, on the masking queue.
    auto& masking = v6RenderActor(*mask->actorFactory());
    for (int i = 0; i < 3; ++i) masking.sync([] {});
    masking.sync([mask] { mask->setHumans({HumanObservation{{0.25, 0.1, 0.4, 0.8}, 1.0, true}}); });
    ASSERT_TRUE(pumpUntil([&] { return contains(view.lines(), "Humans Rect Uniform: (.25x.10, .40x.80)"); }))
        << view.lines().join(" | ").toStdString();
    EXPECT_TRUE(contains(view.lines(), "Humans Pos in Layer: (-16.00, 0.00)"))
        << view.lines().join(" | ").toStdString();
    EXPECT_TRUE(view.uniformLine()->styleSheet().isEmpty()) << "not red once somebody is found";

    // The record goes: its lines go and the people are forgotten.
    f.sync->records.clear();
    ASSERT_TRUE(pumpUntil([&] { return !view.hasSyncInfo(); }));
    ASSERT_TRUE(pumpUntil([&] { return !contains(view.lines(), "Layer Size: 320x240"); }));
    f.record();
    ASSERT_TRUE(pumpUntil([&] { return contains(view.lines(), "Layer Size: 320x240"); }));
    removePersonMaskOf(*f.rendered);
    ASSERT_TRUE(pumpUntil([&] { return contains(view.lines(), "Humans Rect Uniform: <none>"); }))
        << view.lines().join(" | ").toStdString();
}

TEST(MaskView, ALayerGoneFromTheStoreLeavesTheHeaderAndTheRow) {
    qtr::uitest::ensureApplication();
    MaskFixture f(imageLayer({{"doSubjectLifting", "true"}}, fill(Fill::ContentType::None)));
    f.record();
    // The ticks on a clock the test moves.
    auto clock = std::make_shared<qtr::rx::VirtualTimeScheduler>();
    PresetLayerMaskView view(layerDebugProjection(*f.store.store, f.store.layer().id), f.rendering, nullptr, clock);
    view.show();
    ASSERT_TRUE(pumpUntil([&] { return contains(view.lines(), "Layer Size: 320x240"); }));
    EXPECT_EQ(view.fullMaskTitleTag()->state(), S::off);
    EXPECT_EQ(view.fullMaskTag()->state(), S::off) << "a mask fill of no content";

    f.store.store->dispatch(PresetStoreAction::preset(f.store.preset(), PresetAction::RemoveLayer{f.store.layer()}));
    ASSERT_TRUE(pumpUntil([&] { return view.lines().size() == 4; })) << view.lines().join(" | ").toStdString();
    EXPECT_EQ(view.lines(), (QStringList{"Masks", "Full Mask (inactive)", "AI Person Mask", "Full Mask"}));
    EXPECT_EQ(view.fullMaskTitleTag()->state(), S::off);
    EXPECT_EQ(view.personMaskTag()->state(), S::off);
    EXPECT_EQ(view.fullMaskTag()->state(), S::on);
    const int asked = f.sync->asked;
    clock->advance(std::chrono::milliseconds(PresetLayerMaskView::kRefreshMilliseconds * 3));
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_EQ(f.sync->asked, asked) << "no ticks without the layer";
}

TEST(MaskView, TheButtonShowsAndHidesThePersonRectangleAndNeedsARenderer) {
    qtr::uitest::ensureApplication();
    MaskFixture f(imageLayer());
    f.record();
    PresetLayerMaskView view(layerDebugProjection(*f.store.store, f.store.layer().id), f.rendering);
    auto attached = [&] {
        const auto subs = f.rendered->sublayers();
        return std::find(subs.begin(), subs.end(), f.rendered->backgroundShapeRect()) != subs.end();
    };
    ASSERT_FALSE(attached());
    view.personRectButton()->click();
    ASSERT_TRUE(pumpUntil(attached));
    view.personRectButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !attached(); }));

    // Without a renderer the button does nothing.
    PresetLayerMaskView alone(layerDebugProjection(*f.store.store, f.store.layer().id), nullptr);
    alone.personRectButton()->click();
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_FALSE(attached());
    EXPECT_FALSE(alone.hasSyncInfo());
}

TEST(MaskView, TheMaskPictureShowsWhileThePointerMovesOverTheTagAndGoesWhenItLeaves) {
    qtr::uitest::ensureApplication();
    MaskFixture f(imageLayer({}, fill(Fill::ContentType::Colour)));
    f.record();
    auto mask = qtr::platform::Layer::make("mask");
    mask->setFrame(qtr::Rect(0, 0, 100, 50));
    mask->setBackgroundColor(qtr::platform::Color{1, 1, 1, 1});
    f.rendered->setMask(mask);
    QWidget window;
    window.resize(900, 600);
    auto* view =
        new PresetLayerMaskView(layerDebugProjection(*f.store.store, f.store.layer().id), f.rendering, &window);
    view->setGeometry(0, 300, 900, 200);
    window.show();

    view->hoverFullMask();
    ASSERT_TRUE(pumpUntil([&] { return view->picture() != nullptr; }));
    EXPECT_EQ(view->picture()->size(), QSize(256, 256));
    EXPECT_EQ(view->picture()->parentWidget(), &window);
    const QImage shown = view->picture()->pixmap().toImage();
    EXPECT_EQ(shown.size(), QSize(256, 128)) << "scaled to fit, its aspect kept";
    EXPECT_EQ(QColor(shown.pixel(128, 64)), QColor(Qt::white));
    view->endHoverFullMask();
    EXPECT_EQ(view->picture(), nullptr) << "gone at once";

    // A picture made after the pointer left is not shown.
    view->hoverFullMask();
    view->endHoverFullMask();
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_EQ(view->picture(), nullptr);

    // Through the tag's own hover events.
    QEvent enter(QEvent::HoverEnter);
    QCoreApplication::sendEvent(view->fullMaskTag(), &enter);
    ASSERT_TRUE(pumpUntil([&] { return view->picture() != nullptr; }));
    QEvent leave(QEvent::HoverLeave);
    QCoreApplication::sendEvent(view->fullMaskTag(), &leave);
    EXPECT_EQ(view->picture(), nullptr);

    // No mask: no picture.
    f.rendered->setMask(nullptr);
    view->hoverFullMask();
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_EQ(view->picture(), nullptr);
}

// A tag near the window's bottom edge: the picture moves up to lie wholly in the window,
// still over the tag.
TEST(MaskView, TheMaskPictureNearTheWindowsEdgeLiesWhollyInsideIt) {
    qtr::uitest::ensureApplication();
    MaskFixture f(imageLayer({}, fill(Fill::ContentType::Colour)));
    f.record();
    auto mask = qtr::platform::Layer::make("mask");
    mask->setFrame(qtr::Rect(0, 0, 100, 50));
    f.rendered->setMask(mask);
    QWidget window;
    window.resize(900, 600);
    auto* view =
        new PresetLayerMaskView(layerDebugProjection(*f.store.store, f.store.layer().id), f.rendering, &window);
    window.show();
    view->setGeometry(0, 600 - view->sizeHint().height(), 900, view->sizeHint().height());
    ASSERT_TRUE(pumpUntil([&] { return view->fullMaskTag()->isVisible(); }));
    view->hoverFullMask();
    ASSERT_TRUE(pumpUntil([&] { return view->picture() != nullptr; }));
    const QRect frame = view->picture()->geometry();
    const QPoint tag = view->fullMaskTag()->mapTo(&window, view->fullMaskTag()->rect().center());
    EXPECT_EQ(frame.size(), QSize(256, 256));
    EXPECT_TRUE(window.rect().contains(frame)) << frame.x() << "," << frame.y() << " in 900x600";
    EXPECT_TRUE(frame.contains(tag)) << "over its tag";
    EXPECT_LE(std::abs(frame.left() + 128 - tag.x()), 1) << "still centred across: there is room";
    view->endHoverFullMask();
}

TEST(MaskView, AHoverPictureIsCentredOnItsTagAndMovedInsideAHostWithRoom) {
    qtr::uitest::ensureApplication();
    QWidget host;
    host.resize(900, 600);
    QWidget small;
    small.resize(200, 100);
    struct Case {
        QWidget* host;
        QPoint centre;
        QPoint topLeft;
    };
    const Case cases[] = {
        {&host, {450, 300}, {322, 172}},  // room all round: centred
        {&host, {20, 300}, {0, 172}},     // at the left edge
        {&host, {890, 590}, {644, 344}},  // at the bottom right corner
        {&host, {450, -40}, {322, 0}},    // above the top
        {&small, {100, 50}, {-28, -78}},  // no room in the host: centred all the same
        {nullptr, {10, 10}, {-118, -118}},
    };
    for (const auto& c : cases) {
        const QRect frame = debugtext::hoverPictureFrame(c.host, c.centre, 256);
        EXPECT_EQ(frame.topLeft(), c.topLeft) << c.centre.x() << "," << c.centre.y();
        EXPECT_EQ(frame.size(), QSize(256, 256));
    }
}

TEST(MaskView, AMaskIsDrawnAtItsFrameSizeAndNotAtAllWhenThatCannotBeDrawn) {
    struct Case {
        qtr::Rect frame;
        std::optional<QSize> pixels;
    };
    const Case cases[] = {
        {qtr::Rect(5, 5, 100, 50), QSize(100, 50)},        {qtr::Rect(0, 0, 100.9, 50.2), QSize(100, 50)},
        {qtr::Rect(0, 0, 0.5, 50), std::nullopt},          {qtr::Rect(0, 0, 0, 0), std::nullopt},
        {qtr::Rect(0, 0, std::nan(""), 10), std::nullopt}, {qtr::Rect(0, 0, 1e9, 10), std::nullopt},
    };
    for (const auto& c : cases) {
        auto rendered = v6RenderedStreamLayer::make(uuidText(QUuid::createUuid()), "#1:Test");
        auto mask = qtr::platform::Layer::make("mask");
        mask->setFrame(c.frame);
        rendered->setMask(mask);
        const auto image = PresetLayerMaskView::maskImage(*rendered);
        ASSERT_EQ(image.has_value(), c.pixels.has_value()) << c.frame.descriptionWithAccuracy(1);
        if (image) {
            EXPECT_EQ(image->size(), *c.pixels);
        }
    }
    auto bare = v6RenderedStreamLayer::make(uuidText(QUuid::createUuid()), "#1:Test");
    EXPECT_FALSE(PresetLayerMaskView::maskImage(*bare)) << "no mask layer";
}

TEST(MaskView, TheLayerStateViewStacksTheMasksBetweenTheInterfaceStateAndTheComposition) {
    qtr::uitest::ensureApplication();
    MaskFixture f(imageLayer());
    PresetLayerStateDebugView state(layerDebugProjection(*f.store.store, f.store.layer().id), f.rendering);
    state.resize(900, 1200);
    state.show();
    ASSERT_TRUE(state.masks());
    auto* uiState = state.findChild<PresetLayerUIStateDebugView*>();
    ASSERT_TRUE(uiState && state.composition());
    ASSERT_TRUE(qtr::uitest::drain());
    const auto top = [&](QWidget* w) { return w->mapTo(&state, QPoint(0, 0)).y(); };
    EXPECT_LT(top(uiState), top(state.masks()));
    EXPECT_LT(top(state.masks()), top(state.composition()));
    EXPECT_EQ(state.masks()->lines().value(0), "Masks");
}

}  // namespace
}  // namespace dovovo
