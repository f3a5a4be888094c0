#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>

#include "QTRAudio2/Visualization/AudioGraphVizView.h"
#include "QTRAudio2/Visualization/ImageUpdater.h"
#include "QTRShared2/Extensions/tests/TestSupport.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

using namespace qtr;

namespace {

class NodeContributor final : public Graphable {
public:
    // With a `gate`, each call waits until it opens.
    explicit NodeContributor(std::string id, std::shared_future<void> gate = {})
        : id_(std::move(id)), gate_(std::move(gate)) {}
    GraphNodePtr addToGraph(AudioMixingGraph& amg) override { return addToGraph(amg, id_); }
    GraphNodePtr addToGraph(AudioMixingGraph& amg, const std::string& label) override {
        if (gate_.valid()) gate_.wait();
        auto n = std::make_shared<GraphNode>(id_);
        n->label = label;
        amg.registerNode(n);
        ++calls;
        return n;
    }
    std::atomic<int> calls{0};

private:
    std::string id_;
    std::shared_future<void> gate_;
};

bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    return qtr::uitest::waitUntil(done, std::chrono::milliseconds(ms));
}

TEST(ImageUpdater, RendersTheCurrentContributorsAndKeepsTheLastImageOnFailure) {
    qtr::testing::ensureApp();
    std::mutex m;
    auto a = std::make_shared<NodeContributor>("a");
    auto b = std::make_shared<NodeContributor>("b");
    ImageUpdater::Graphables list{a};
    ImageUpdater updater([&] {
        std::lock_guard l(m);
        return list;
    }, nullptr, nullptr, 1000000);
    EXPECT_TRUE(updater.pngData().isEmpty());
    updater.tick();
    ASSERT_TRUE(waitFor([&] { return updater.renders() == 1; }));
    EXPECT_TRUE(updater.pngData().startsWith("\x89PNG"));
    EXPECT_EQ(a->calls.load(), 1);
    {
        std::lock_guard l(m);
        list = {a, b};  // picked up at the next rendering
    }
    updater.tick();
    ASSERT_TRUE(waitFor([&] { return updater.renders() == 2; }));
    EXPECT_EQ(b->calls.load(), 1);

    const auto last = updater.pngData();
    updater.setFormat("no-such-format");
    ::testing::internal::CaptureStdout();
    updater.tick();
    ASSERT_TRUE(waitFor([&] { return updater.failures() == 1; }));
    const auto out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Failed to get graph for audio engine graph: ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    EXPECT_EQ(updater.pngData(), last);
}

TEST(ImageUpdater, OverlappingTicksAreSkipped) {
    qtr::testing::ensureApp();
    std::promise<void> open;
    auto slow = std::make_shared<NodeContributor>("slow", open.get_future().share());
    ImageUpdater updater([&] { return ImageUpdater::Graphables{slow}; }, nullptr, nullptr, 1000000);
    updater.tick();
    updater.tick();
    updater.tick();  // the first rendering is still held
    open.set_value();
    ASSERT_TRUE(waitFor([&] { return updater.renders() == 1; }));
    EXPECT_EQ(updater.skippedTicks(), 2u);
    EXPECT_EQ(slow->calls.load(), 1);
}

TEST(AudioGraphVizView, ShowsTheImageOnAWhiteBackground) {
    qtr::testing::ensureApp();
    auto a = std::make_shared<NodeContributor>("node");
    AudioGraphVizView view([&] { return ImageUpdater::Graphables{a}; });
    view.resize(300, 200);
    EXPECT_TRUE(view.image().isNull());
    ASSERT_TRUE(waitFor([&] { return !view.image().isNull(); }));  // the 0.2 s timer drives it
    QImage shot(view.size(), QImage::Format_ARGB32);
    shot.fill(Qt::transparent);
    view.render(&shot);
    EXPECT_EQ(shot.pixelColor(150, 3), QColor(Qt::white));  // background band above the fitted image
    int dark = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (qGray(shot.pixel(x, y)) < 100) ++dark;
    EXPECT_GT(dark, 20);  // the node's outline and text
}

}  // namespace
