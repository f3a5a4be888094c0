#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/layertree/ConstraintLayout.h"
#include "platform/layertree/Layer.h"
#include "platform/layertree/LayerSnapshot.h"
#include "platform/layertree/Transaction.h"

using namespace qtr::platform;

namespace {
void expectRect(const Rect& r, double x, double y, double w, double h) {
    EXPECT_NEAR(r.origin.x, x, 1e-9);
    EXPECT_NEAR(r.origin.y, y, 1e-9);
    EXPECT_NEAR(r.size.width, w, 1e-9);
    EXPECT_NEAR(r.size.height, h, 1e-9);
}
}  // namespace

TEST(LayerTree, FrameGoesThroughAnchorPointAndTransform) {
    auto layer = Layer::make("a");
    layer->setFrame(Rect(100, 50, 200, 100));
    EXPECT_EQ(layer->position(), (Point{200, 100}));
    expectRect(layer->bounds(), 0, 0, 200, 100);
    expectRect(layer->frame(), 100, 50, 200, 100);

    // Scale about the centre keeps the centre; a quarter turn swaps the sides.
    layer->setTransform(AffineTransform::scale(2, 0.5));
    expectRect(layer->frame(), 0, 75, 400, 50);
    layer->setTransform(AffineTransform::rotation(M_PI / 2));
    expectRect(layer->frame(), 150, 0, 100, 200);

    // Anchor at the bottom left: the position is that corner.
    auto b = Layer::make("b");
    b->setAnchorPoint({0, 0});
    b->setFrame(Rect(10, 20, 30, 40));
    EXPECT_EQ(b->position(), (Point{10, 20}));
    b->setTransform(AffineTransform::scale(-1, 1));  // flip about the left edge
    expectRect(b->frame(), -20, 20, 30, 40);

    // Non-finite input leaves the layer as it was.
    b->setFrame(Rect(NAN, 0, 1, 1));
    b->setOpacity(NAN);
    EXPECT_EQ(b->position(), (Point{10, 20}));
    EXPECT_EQ(b->opacity(), 1.0f);
}

TEST(LayerTree, TreeEditsRefuseCyclesAndMoveLayers) {
    auto root = Layer::make("root");
    auto a = Layer::make("a");
    auto b = Layer::make("b");
    auto unnamed = Layer::make();
    ASSERT_TRUE(root->addSublayer(a));
    ASSERT_TRUE(a->addSublayer(b));
    ASSERT_TRUE(root->addSublayer(unnamed));

    EXPECT_FALSE(b->addSublayer(root));  // cycle
    EXPECT_FALSE(a->addSublayer(a));
    EXPECT_EQ(root->sublayers().size(), 2u);
    EXPECT_EQ(b->superlayer(), a);

    EXPECT_EQ(root->findLayerNamed("b"), b);
    EXPECT_EQ(root->sublayerNamed("b"), nullptr);  // not a direct child
    EXPECT_EQ(root->findLayerNamed(""), nullptr);  // absent name is not ""
    EXPECT_EQ(root->findLayerNamed("nope"), nullptr);

    ASSERT_TRUE(root->insertSublayer(b, 0));  // moves from a to the bottom of root
    EXPECT_TRUE(a->sublayers().empty());
    EXPECT_EQ(root->sublayers().front(), b);
    b->removeFromSuperlayer();
    EXPECT_EQ(b->superlayer(), nullptr);
    EXPECT_EQ(root->sublayers().size(), 2u);
}

TEST(LayerTree, SnapshotOrdersSiblingsByZThenListOrder) {
    auto root = Layer::make("root");
    for (auto [name, z] : {std::pair{"x", 1.0}, {"y", 0.0}, {"z", 1.0}, {"w", -2.0}}) {
        auto l = Layer::make(name);
        l->setZPosition(z);
        root->addSublayer(l);
    }
    auto mask = Layer::make("mask");
    root->setMask(mask);
    auto snap = LayerSnapshot::capture(*root);
    std::string order;
    for (auto& s : snap.sublayers) order += *s.state.name;
    EXPECT_EQ(order, "wyxz");
    ASSERT_TRUE(snap.mask);
    EXPECT_EQ(*snap.mask->state.name, "mask");
    EXPECT_EQ(snap.layerCount(), 6u);
    EXPECT_EQ(root->sublayers().front()->name(), "x");  // the list itself is untouched
}

TEST(LayerTree, TransactionChangesReachASnapshotTogether) {
    auto root = Layer::make("root");
    auto layer = Layer::make("moving");
    root->addSublayer(layer);
    layer->setOpacity(0);  // consistent from the start: x == width == opacity*1000 == 0
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, snapshots{0};
    std::thread reader([&] {
        while (!stop) {
            auto snap = LayerSnapshot::capture(*root);
            const auto& s = snap.sublayers.front().state;
            // The writer always keeps x == width == opacity*1000.
            if (s.position.x != s.bounds.size.width || s.position.x != std::round(s.opacity * 1000)) ++torn;
            ++snapshots;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const double v = (i * 4 + t) % 1000;
                TransactionScope tx(true);
                layer->setPosition({v, 0});
                layer->setBounds(Rect(0, 0, v, 10));
                layer->setOpacity(static_cast<float>(v / 1000.0));
            }
        });
    for (auto& w : writers) w.join();
    while (snapshots < 10) std::this_thread::yield();
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(Transaction::depth(), 0);
}

TEST(LayerTree, ContentsAreSharedNotCopied) {
    auto buffer = PixelBuffer::create(4, 2);
    auto layer = Layer::make("c");
    layer->setContents(buffer);
    EXPECT_EQ(contentsPixels(layer->contents()), buffer.get());
    auto image = LayerImage::adopt(PixelBuffer::create(2, 2));
    layer->setContents(image);
    EXPECT_EQ(contentsPixels(layer->contents()), &image->pixels());
    layer->clearContents();
    EXPECT_EQ(contentsPixels(layer->contents()), nullptr);
    EXPECT_EQ(LayerImage::adopt(PixelBuffer::create(2, 2, PixelFormat::nv12)), nullptr);
    EXPECT_EQ(LayerImage::load("/nonexistent.png"), nullptr);
    EXPECT_FALSE(Color::fromHex("#12345"));
    EXPECT_FALSE(Color::fromHex("#gg0000"));
    EXPECT_EQ(Color::fromHex("#ff8000"), Color::rgba8(255, 128, 0));
}

TEST(LayerTree, ExplicitAnimationIsSampledAndStopsOnce) {
    auto layer = Layer::make("blink");
    int started = 0, stopped = 0;
    LayerAnimation a;
    a.keyPath = "opacity";
    a.from = 0.0;
    a.to = 1.0;
    a.beginTime = 100;
    a.duration = 2;
    a.didStart = [&] { ++started; };
    a.didStop = [&](bool finished) { stopped += finished ? 1 : 100; };
    layer->addAnimation(a, "blink");
    layer->setOpacity(0.3f);

    struct Case { double time; float opacity; };
    for (auto c : {Case{99, 0.3f}, Case{100, 0.0f}, Case{101, 0.5f}, Case{101.5, 0.75f}, Case{102, 0.3f}, Case{103, 0.3f}}) {
        EXPECT_NEAR(LayerSnapshot::capture(*layer, c.time).state.opacity, c.opacity, 1e-6) << c.time;
    }
    EXPECT_EQ(started, 1);
    EXPECT_EQ(stopped, 1);
    EXPECT_TRUE(layer->animationKeys().empty());

    // Ease-in-ease-out is symmetric and slower at the ends.
    auto ease = TimingFunction::easeInEaseOut();
    EXPECT_NEAR(ease.evaluate(0.5), 0.5, 1e-6);
    EXPECT_LT(ease.evaluate(0.1), 0.1);
}

TEST(LayerTree, ImplicitAnimationOnlyWithATransactionDuration) {
    auto layer = Layer::make("zoom");
    layer->setTransform(AffineTransform::scale(2, 2));  // no transaction: at once
    EXPECT_TRUE(layer->animationKeys().empty());
    {
        TransactionScope tx;
        Transaction::setAnimationDuration(0.5);
        Transaction::setTimingFunction(TimingFunction::linear());
        layer->setTransform(AffineTransform::scale(4, 4));
    }
    ASSERT_EQ(layer->animationKeys(), std::vector<std::string>{"transform"});
    EXPECT_EQ(layer->transform(), AffineTransform::scale(4, 4));  // the model value is final
    const double now = hostTimeSeconds();
    const auto mid = LayerSnapshot::capture(*layer, now + 0.25).state.transform;
    EXPECT_GT(mid.a, 2.0);
    EXPECT_LT(mid.a, 4.0);
    {
        TransactionScope tx(true);  // actions disabled
        Transaction::setAnimationDuration(0.5);
        layer->setOpacity(0.5f);
    }
    EXPECT_EQ(layer->animationKeys().size(), 1u);
}

TEST(LayerTree, LayoutPassesAreCoalescedOnTheScheduler) {
    struct Manager : LayoutManager {
        int passes = 0;
        Size preferredSize(Layer&) override { return {}; }
        void layoutSublayers(Layer&) override { ++passes; }
    };
    std::vector<std::function<void()>> posted;
    Layer::setLayoutScheduler([&](std::function<void()> f) { posted.push_back(std::move(f)); });
    auto root = Layer::make("root");
    auto manager = std::make_shared<Manager>();
    root->setLayoutManager(manager);
    root->setNeedsLayout();
    root->setNeedsLayout();
    EXPECT_EQ(posted.size(), 1u);
    for (auto& f : posted) f();
    EXPECT_EQ(manager->passes, 1);
    EXPECT_FALSE(root->needsLayout());
    root->layoutIfNeeded();  // nothing pending
    EXPECT_EQ(manager->passes, 1);
    Layer::setLayoutScheduler(nullptr);

    // A resize marks the layer; a pass on the root reaches marked sublayers.
    struct Counting : Layer {
        int passes = 0;
        void layoutSublayers() override { ++passes; }
    };
    auto child = std::make_shared<Counting>();
    root->addSublayer(child);
    child->setFrame(Rect(0, 0, 10, 10));
    child->setPosition({3, 3});  // a move alone does not mark it again
    root->setNeedsLayout();
    root->layoutIfNeeded();
    EXPECT_EQ(manager->passes, 2);
    EXPECT_EQ(child->passes, 1);
    root->layoutIfNeeded();
    EXPECT_EQ(child->passes, 1);
}

TEST(LayerTree, TransactionHelpersWrapOnlyWhenAsked) {
    struct Case {
        bool flag;
        int depth;
        bool actionsDisabled;
    };
    for (auto c : {Case{false, 0, false}, Case{true, 1, true}}) {
        int runs = 0, depth = -1;
        bool disabled = false;
        Transaction::transactionWithoutActions__(c.flag, [&] {
            ++runs;
            depth = Transaction::depth();
            disabled = Transaction::disableActions();
        });
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(depth, c.depth);
        EXPECT_EQ(disabled, c.actionsDisabled);
        Transaction::inTransaction(c.flag, [&] { depth = Transaction::depth(); disabled = Transaction::disableActions(); });
        EXPECT_EQ(depth, c.depth);
        EXPECT_FALSE(disabled);
    }
    EXPECT_EQ(Transaction::depth(), 0);
}

TEST(ConstraintLayout, ALayerConstrainedToItsSuperlayerFollowsItsBounds) {
    auto parent = Layer::make("parent");
    parent->setBounds(qtr::Rect(0, 0, 200, 100));
    parent->setLayoutManager(std::make_shared<ConstraintLayoutManager>());
    auto child = Layer::make("child");
    parent->addSublayer(child);
    child->setConstraints({LayoutConstraint{ConstraintAttribute::maxX, "superlayer", ConstraintAttribute::maxX, 1, 0}});

    constrainToSuperlayer(*child, 10);
    using A = ConstraintAttribute;
    const std::vector<LayoutConstraint> expected{{A::minY, "superlayer", A::minY, 1, 10},
                                                 {A::minX, "superlayer", A::minX, 1, 10},
                                                 {A::width, "superlayer", A::width, 1, 10},
                                                 {A::height, "superlayer", A::height, 1, 10}};
    EXPECT_EQ(child->constraints(), expected) << "replaced, in order";

    EXPECT_TRUE(parent->needsLayout()) << "new constraints mark the superlayer";
    parent->layoutIfNeeded();
    EXPECT_EQ(child->frame(), qtr::Rect(10, 10, 210, 110));

    parent->setBounds(qtr::Rect(0, 0, 300, 150));  // a new size marks it
    parent->layoutIfNeeded();
    EXPECT_EQ(child->frame(), qtr::Rect(10, 10, 310, 160));
}

TEST(ConstraintLayout, EdgesCentresSizesAndSiblings) {
    using A = ConstraintAttribute;
    struct Case {
        std::vector<std::pair<A, double>> values;
        qtr::Rect expected;
    };
    const qtr::Rect start(1, 2, 30, 40);
    const std::vector<Case> cases{
        {{}, start},
        {{{A::minX, 10}, {A::maxX, 50}}, qtr::Rect(10, 2, 40, 40)},
        {{{A::midX, 100}, {A::width, 20}}, qtr::Rect(90, 2, 20, 40)},
        {{{A::maxY, 100}}, qtr::Rect(1, 60, 30, 40)},
        {{{A::midY, 50}, {A::maxY, 60}}, qtr::Rect(1, 40, 30, 20)},
        {{{A::minX, 5}, {A::midX, 15}, {A::height, 8}}, qtr::Rect(5, 2, 20, 8)},
    };
    for (const auto& c : cases) EXPECT_EQ(applyConstraints(start, c.values), c.expected);

    // A sibling by name, scaled; an unknown source changes nothing.
    auto parent = Layer::make();
    parent->setBounds(qtr::Rect(0, 0, 400, 300));
    parent->setLayoutManager(std::make_shared<ConstraintLayoutManager>());
    auto first = Layer::make("first");
    first->setFrame(qtr::Rect(0, 0, 100, 50));
    auto second = Layer::make("second");
    second->setFrame(qtr::Rect(7, 7, 10, 10));
    parent->addSublayer(first);
    parent->addSublayer(second);
    second->setConstraints({{A::minX, "first", A::maxX, 1, 5},
                            {A::width, "first", A::width, 0.5, 0},
                            {A::minY, "nobody", A::minY, 1, 99}});
    parent->layoutIfNeeded();
    EXPECT_EQ(second->frame(), qtr::Rect(105, 7, 50, 10));
}
