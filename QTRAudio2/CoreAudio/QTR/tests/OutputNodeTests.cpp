// The output node on the hand-driven null device: its render block, statistics notices and
// the delegate hearing every pass and a device that goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "QTRAudio2/CoreAudio/QTR/CoreAudioHALOutputNode.h"
#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "platform/pulse/NullIoBackend.h"

using namespace qtr;

namespace {

struct Notices final : CAONRenderNotificationDelegate {
    std::atomic<int> pre{0}, post{0}, stopped{0};
    std::string reason;
    void preRender() override { pre.fetch_add(1); }
    void postRender() override { post.fetch_add(1); }
    void outputStopped(const std::string& r) override {
        reason = r;
        stopped.fetch_add(1);
    }
};

class OutputNodeOnNullDevice : public qtr::testing::AudioDeviceFixture {
protected:
    void SetUp() override {
        AudioDeviceFixture::SetUp();
        backend = platform::io::NullBackend::make(platform::io::NullBackend::Clock::manual);
        platform::io::NullBackend::Device out{"null-out", 0, {}, {}, false};
        out.sink = [this](const float* s, std::uint32_t frames, std::uint32_t channels, const platform::io::IoTime&) {
            played.store(s[(frames - 1) * channels]);
        };
        backend->addDevice(out);
        platform::io::installIoBackend(backend);
    }
    void TearDown() override {
        platform::io::installIoBackend(nullptr);
        AudioDeviceFixture::TearDown();
    }
    std::shared_ptr<CoreAudioHALOutputNode> start(CoreAudioHALOutputNode::RenderBlock block) {
        auto node = CoreAudioHALOutputNode::make();
        QTRError error;
        EXPECT_TRUE(node->setupOutputFormat(*AVAudioFormat::standardFormat(48000, 2), NullAudioDevice::make("null-out", 48000, 0, 2),
                                            std::move(block), &error))
            << error.localizedDescription();
        node->setRenderNotificationDelegate(&notices);
        EXPECT_TRUE(node->start(&error)) << error.localizedDescription();
        return node;
    }
    std::shared_ptr<platform::io::NullBackend> backend;
    std::atomic<float> played{-1};
    Notices notices;
};

TEST_F(OutputNodeOnNullDevice, RenderBlockFeedsTheDeviceAndIgnoredFramesAreSilence) {
    std::atomic<int> asked{0};
    std::atomic<ca::OSStatus> answer{0};
    auto node = start([&](std::uint32_t frames, ca::AudioBufferList* list) {
        asked.fetch_add(1);
        for (std::uint32_t b = 0; b < list->numberBuffers; ++b) {
            auto* d = static_cast<float*>(list->buffers[b].data);
            for (std::uint32_t i = 0; i < frames; ++i) d[i] = 0.5f;
        }
        return answer.load();
    });
    backend->advance(512 * 4);
    EXPECT_EQ(asked.load(), 4);
    EXPECT_EQ(played.load(), 0.5f);
    EXPECT_EQ(node->stats().audioCallCopied.load(), 512);
    EXPECT_EQ(notices.pre.load(), 4);
    EXPECT_EQ(notices.post.load(), 4);

    node->setIgnoreIncomingFrames(true);
    backend->advance(512 * 3);
    EXPECT_EQ(asked.load(), 4);  // not asked
    EXPECT_EQ(played.load(), 0.0f);
    EXPECT_EQ(node->stats().audioCallNumberOfSilentFetches.load(), 3u);

    node->setIgnoreIncomingFrames(false);
    answer.store(-50);
    backend->advance(512);
    EXPECT_EQ(played.load(), 0.0f);  // a failing block gives silence
    EXPECT_EQ(node->stats().audioCallCopied.load(), 0);
    node->setRenderNotificationDelegate(nullptr);
    node->tearDown(nullptr);
    EXPECT_EQ(node->hal(), nullptr);
}

TEST_F(OutputNodeOnNullDevice, WithoutABlockEachPassCountsTwoCalls) {
    auto node = start(nullptr);
    backend->advance(512 * 5);
    EXPECT_EQ(node->stats().audioRenderCallCount.load(), 10u);
    EXPECT_EQ(played.load(), 0.0f);  // nothing connected: silence
    node->setRenderNotificationDelegate(nullptr);
}

TEST_F(OutputNodeOnNullDevice, ADeviceThatGoesAwayIsHeardOnceAndAStopIsNot) {
    auto node = start(nullptr);
    backend->advance(512);
    backend->removeDevice("null-out");
    EXPECT_EQ(notices.stopped.load(), 1);
    EXPECT_NE(notices.reason.find("null-out"), std::string::npos) << notices.reason;
    backend->addDevice({"null-out", 0, {}, {}, false});
    auto other = start(nullptr);
    other->stop(nullptr);
    EXPECT_EQ(notices.stopped.load(), 1);
    node->setRenderNotificationDelegate(nullptr);
    other->setRenderNotificationDelegate(nullptr);
}

TEST_F(OutputNodeOnNullDevice, AnEngineOutsideManualRenderingIsRefusedWithoutTouchingTheDevice) {
    struct Engine final : ManualRenderingEngine {
        bool manual = false;
        bool isInManualRenderingMode() const override { return manual; }
        AVAudioFormat manualRenderingFormat() const override { return *AVAudioFormat::standardFormat(48000, 2); }
        ca::OSStatus renderManually(std::uint32_t frames, ca::AudioBufferList* list, ca::OSStatus* status) override {
            for (std::uint32_t b = 0; b < list->numberBuffers; ++b) {
                auto* d = static_cast<float*>(list->buffers[b].data);
                for (std::uint32_t i = 0; i < frames; ++i) d[i] = 0.25f;
            }
            *status = 0;
            return 0;
        }
    };
    auto engine = std::make_shared<Engine>();
    auto node = CoreAudioHALAVAEOutputNode::make();
    QTRError error;
    EXPECT_FALSE(node->setupAVAEPreview(engine, NullAudioDevice::make("null-out", 48000, 0, 2), &error));
    EXPECT_EQ(error.localizedDescription(), "Engine not in manual rendering mode. Cannot handle this case");
    EXPECT_EQ(node->hal(), nullptr);
    engine->manual = true;
    ASSERT_TRUE(node->setupAVAEPreview(engine, NullAudioDevice::make("null-out", 48000, 0, 2), &error));
    ASSERT_TRUE(node->start(&error));
    backend->advance(512);
    EXPECT_EQ(played.load(), 0.25f);
}

// The engine renders in another format than the unit was set up for: nothing is pulled, the
// pass is silence (said once, with both formats), and the engine is heard again once the
// formats agree.
TEST_F(OutputNodeOnNullDevice, AnEngineWhoseFormatChangedIsNotPulledAndThePassIsSilence) {
    struct Engine final : ManualRenderingEngine {
        std::atomic<int> channels{2}, pulls{0};
        bool isInManualRenderingMode() const override { return true; }
        AVAudioFormat manualRenderingFormat() const override { return *AVAudioFormat::standardFormat(48000, channels.load()); }
        ca::OSStatus renderManually(std::uint32_t frames, ca::AudioBufferList* list, ca::OSStatus* status) override {
            pulls.fetch_add(1);
            for (std::uint32_t b = 0; b < list->numberBuffers; ++b) {
                auto* d = static_cast<float*>(list->buffers[b].data);
                for (std::uint32_t i = 0; i < frames; ++i) d[i] = 0.25f;
            }
            *status = 0;
            return 0;
        }
    };
    qtr::testing::LogCapture log(audioLogger());
    auto engine = std::make_shared<Engine>();
    auto node = CoreAudioHALAVAEOutputNode::make();
    QTRError error;
    ASSERT_TRUE(node->setupAVAEPreview(engine, NullAudioDevice::make("null-out", 48000, 0, 2), &error));
    ASSERT_TRUE(node->start(&error));
    backend->advance(512);
    EXPECT_EQ(played.load(), 0.25f);
    const int pulled = engine->pulls.load();

    engine->channels = 1;
    backend->advance(512 * 3);
    EXPECT_EQ(engine->pulls.load(), pulled) << "pulled in the changed format";
    EXPECT_EQ(played.load(), 0.0f);
    EXPECT_GE(node->stats().audioCallNumberOfSilentFetches.load(), 3u);
    int said = 0;
    for (const auto& line : log.lines())
        if (line.find("Render format has changed from ") != std::string::npos && line.find(". Not pulling") != std::string::npos)
            ++said;
    EXPECT_EQ(said, 1);

    engine->channels = 2;
    backend->advance(512);
    EXPECT_GT(engine->pulls.load(), pulled);
    EXPECT_EQ(played.load(), 0.25f);
}

}  // namespace
