// Capture threads set frames on rendered-stream layers while a render thread snapshots the
// tree and the main thread lays it out: run under ThreadSanitizer in CI.
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Composition/LayerBasedComposition3.h"
#include "QTRVideo2/Layout3/Layout3TransformsStore.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "QTRVideo2/Composition/Layers/Preview/RenderedStreamLayer.h"
#include "QTRVideo2/Layout3/tests/MainQueueFixture.h"
#include "platform/layertree/LayerSnapshot.h"

using qtr::CapturedFrame;
using qtr::RectWithBacking;
using qtr::RenderedStreamLayer;
using qtr::layout::Rect;
using qtr::layout::Size;

TEST(RenderedStreamLayerThreads, FramesFromSeveralThreadsWhileTheTreeIsSnapshotted) {
    constexpr int kLayers = 4;
    constexpr int kFramesPerThread = 4000;
    auto main = std::make_shared<qtr::TestMainQueue>();
    qtr::setMainQueue(main);
    auto store = qtr::Layout3TransformsStore::make();
    auto composition = qtr::LayerBasedComposition3::make("threads", store);
    std::vector<std::shared_ptr<RenderedStreamLayer>> layers;
    qtr::testing::runOnMain(*main, composition->resizeTo({640, 360}, false, false));
    for (int i = 0; i < kLayers; ++i) {
        const std::string name = "layer" + std::to_string(i);
        qtr::testing::runOnMain(*main, store->add(name, qtr::ResponsiveLayerLayout3Transform(Size{160, 90}, 1, 1)));
    }
    main->post([&] {
        for (int i = 0; i < kLayers; ++i) {
            layers.push_back(RenderedStreamLayer::make("layer" + std::to_string(i)));
            layers.back()->setMakeWidthMultipleOf(i % 2 == 0);
            composition->addLayer(layers.back());
        }
    });
    main->runUntilIdle();

    std::atomic<bool> stop{false};
    std::atomic<int> snapshots{0};
    std::thread renderThread([&] {
        while (!stop.load()) {
            const auto snapshot = qtr::platform::LayerSnapshot::capture(*composition->rootLayer());
            EXPECT_EQ(snapshot.sublayers.size(), static_cast<std::size_t>(kLayers));
            snapshots.fetch_add(1);
        }
    });
    std::vector<std::thread> captureThreads;
    for (int t = 0; t < kLayers; ++t) {
        captureThreads.emplace_back([&, t] {
            // Each source reuses a few surfaces, as a pool does; frames go to its own layer and,
            // now and then, to a neighbour's (two sources racing on one layer).
            std::vector<CapturedFrame> frames;
            for (int k = 0; k < 3; ++k) {
                frames.emplace_back(qtr::platform::PixelBuffer::create(64, 64), Rect(0, 0, 64, 64), 1.0, 1.0, nullptr,
                                    std::nullopt, std::nullopt);
            }
            for (int i = 0; i < kFramesPerThread; ++i) {
                const RectWithBacking crop(Rect(i % 16, 0, 40 + i % 24, 64), 1, true);
                auto& target = (i % 10 == 0) ? layers[(t + 1) % kLayers] : layers[t];
                target->setCaptureFrame(frames[i % frames.size()], crop, false);
            }
        });
    }
    // Meanwhile the main thread lays the tree out and moves the layers about.
    for (int i = 0; i < 50; ++i) {
        main->post([&, i] {
            composition->doLayoutSublayersOfRootLayer();
            layers[i % kLayers]->setZPosition(i);
        });
        main->runUntilIdle();
    }
    for (auto& t : captureThreads) t.join();
    stop = true;
    renderThread.join();

    EXPECT_GT(snapshots.load(), 0);
    for (const auto& layer : layers) {
        EXPECT_TRUE(layer->hasRetainedFrame());
        const auto contents = layer->contentLayer()->contents();
        EXPECT_TRUE(std::holds_alternative<qtr::platform::PixelBufferRef>(contents));
        const Rect r = layer->contentLayer()->contentsRect();
        EXPECT_TRUE(r.size.width > 0 && r.size.width <= 1) << r.size.width;
    }
    for (auto& layer : layers) layer->cleanupLayerAndMasking(false);
    EXPECT_TRUE(composition->rootLayer()->sublayers().empty());
    main->runUntilIdle();
    qtr::setMainQueue(nullptr);
}
