// Monitoring switched on and off ten times in a second while the mixer records: the
// devices go from blocks to single cycles and back each time (as the audio conductor has
// them do), and the recorded sound never breaks and keeps its time line. A microphone of
// the null backend plays a tone into a real-time null output; it keeps a deep room for a
// source's blocks (100 ms), so that it gathers blocks and its ring also absorbs the late
// threads of a machine loaded far beyond its cores (how much a block may take of a
// sound-server source's room is the policy's own test).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "QTRAudio2/CoreAudio/QTR/CoreAudioHALOutputNode.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerCaptureDevices.h"
#include "QTRAudio2/Mixing/AudioUnit/IoBlockPolicy.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_BufferedDeviceInput.h"
#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"
#include "QTRShared2/Runtime/tests/Eventually.h"
#include "platform/pulse/FakeAudioHal.h"
#include "platform/pulse/NullIoBackend.h"

using namespace qtr;

namespace {

constexpr double kRate = 48000;
constexpr double kToneHz = 440;
constexpr float kAmplitude = 0.5f;

// The first channel of every stream-output buffer and the host time it is stamped with.
struct TimedRecorder final : AU_AudioMixer1Delegate {
    std::mutex mutex;
    std::vector<float> samples;
    std::vector<std::pair<std::size_t, std::uint64_t>> stamps;  // first frame, host ns
    TimedRecorder() {
        samples.reserve(48000 * 8);
        stamps.reserve(1000);
    }
    void error(const std::string&, const std::optional<QTRError>&) override {}
    void __core_audio_streamOutput(const ca::AudioBufferList* abl, const ca::AudioTimeStamp& ts, std::uint32_t n,
                                   const AVAudioFormat&) override {
        std::lock_guard lock(mutex);
        if (ts.flags & ca::kTimeStampHostTimeValid) stamps.emplace_back(samples.size(), ts.hostTime);
        const auto* s = static_cast<const float*>(abl->buffers[0].data);
        samples.insert(samples.end(), s, s + n);
    }
    void streamOutputPowerDidChange(float) override {}
    std::size_t frames() {
        std::lock_guard lock(mutex);
        return samples.size();
    }
};

TEST(MixerMonitoringToggle, TenTimesASecondTheSoundNeverBreaksAndKeepsItsTime) {
    qtr::testing::resetAudioDevices(std::make_shared<platform::FakeAudioHal>());
    auto backend = platform::io::NullBackend::make(platform::io::NullBackend::Clock::realTime);
    platform::io::NullBackend::Device mic{"toggle-mic", 0, {}, {}, false};
    mic.generator = [](float* out, std::uint32_t frames, std::uint32_t channels, const platform::io::IoTime& time) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            const double t = (time.sampleTime + i) / kRate;
            const float v = kAmplitude * static_cast<float>(std::sin(2 * M_PI * kToneHz * t));
            for (std::uint32_t c = 0; c < channels; ++c) out[i * channels + c] = v;
        }
    };
    backend->addDevice(mic);
    backend->addDevice({"toggle-out", 0, {}, {}, false});
    platform::io::installIoBackend(backend);

    TimedRecorder recorder;
    auto mixer = AU_AudioMixer::make();
    mixer->setStreamOutputDelegate(&recorder);
    mixer->initialize(*AVAudioFormat::standardFormat(kRate, 2));
    auto output = CoreAudioHALOutputNode::make();
    // Nobody listens for low latency yet: blocks on both sides.
    const auto listen = [&](bool monitored) {
        const auto quanta = IoBlockPolicy::blockQuanta(monitored, false);
        mixer->setMonitoringForDevice("mic", monitored ? MonitoringOptions::outputAndMonitored : MonitoringOptions::outputOnly,
                                      1.0, "toggle");
        mixer->setIoBlockQuanta(quanta);
        output->hal()->hal()->setBlockQuanta(quanta);
    };
    mixer->setIoBlockQuanta(IoBlockPolicy::blockQuanta(false, false));
    ASSERT_TRUE(setAVFInputDevice(*mixer, "mic", NullAudioDevice::make("toggle-mic", kRate, 1, 0, 0, 4800),
                                  MonitoringOptions::outputOnly, 1.0, std::nullopt));
    QTRError error;
    ASSERT_TRUE(output->setupOutputFormat(*AVAudioFormat::standardFormat(kRate, 2), NullAudioDevice::make("toggle-out", kRate, 0, 2),
                                          nullptr, &error));
    ASSERT_EQ(output->hal()->audioUnit()->makeConnection(0, mixer->monitorMixer().audioUnit(), 0), 0);
    output->setRenderNotificationDelegate(mixer.get());
    output->hal()->hal()->setBlockQuanta(mixer->ioBlockQuanta());
    ASSERT_TRUE(output->start(&error));
    auto tracking = mixer->trackingFor("mic");
    ASSERT_TRUE(tracking);
    auto input = std::dynamic_pointer_cast<AU_BufferedDeviceInput>(tracking->node->source());
    ASSERT_TRUE(input);
    EXPECT_EQ(input->deviceBlockQuanta(), IoBlockPolicy::kLongestCaptureBlockQuanta);
    EXPECT_EQ(output->hal()->hal()->blockQuanta(), IoBlockPolicy::kQuietBlockQuanta);

    // A second of recording to settle (the converters' start, the rate control).
    const auto waitFor = [&](std::size_t frames) {
        return qtr::testing::eventually([&] { return recorder.frames() >= frames; }, std::chrono::milliseconds(20000));
    };
    ASSERT_TRUE(waitFor(static_cast<std::size_t>(kRate)));
    const std::size_t from = recorder.frames();
    const auto settledResets = input->buffer()->numberOfAutomaticResetsTooFast() + input->buffer()->numberOfAutomaticResetsLagging();

    // On and off ten times in a second of the output's clock (50 ms each).
    for (int i = 0; i < 10; ++i) {
        listen(true);
        ASSERT_TRUE(waitFor(recorder.frames() + 2400));
        listen(false);
        ASSERT_TRUE(waitFor(recorder.frames() + 2400));
    }
    EXPECT_EQ(input->deviceBlockQuanta(), IoBlockPolicy::kLongestCaptureBlockQuanta);
    ASSERT_TRUE(waitFor(recorder.frames() + static_cast<std::size_t>(kRate / 2)));
    output->setRenderNotificationDelegate(nullptr);
    output->stop(nullptr);

    // From the start, in blocks and through the switches, the ring between the two devices
    // never had to put its reader somewhere else.
    auto* ring = input->buffer();
    EXPECT_EQ(ring->numberOfAutomaticResetsLagging(), 0) << "the ring's reader fell behind";
    EXPECT_EQ(ring->numberOfAutomaticResetsTooFast(), 0)
        << "the ring's reader overtook its writer (" << settledResets << " repositionings before the switches)";
    EXPECT_EQ(ring->stalledWriterFetches(), 0) << "the mixer found nothing written";
    EXPECT_EQ(ring->failedFetches(), 0u);
    {
        std::lock_guard lock(recorder.mutex);
        const auto& s = recorder.samples;
        // The tone goes on: no step between samples beyond the tone's own slope (a lost,
        // repeated or silent stretch makes one), and no 10 ms without it.
        const double slope = kAmplitude * 2 * M_PI * kToneHz / kRate;
        double steepest = 0;
        for (std::size_t i = from + 1; i < s.size(); ++i) steepest = std::max(steepest, std::fabs(double(s[i]) - s[i - 1]));
        EXPECT_LT(steepest, 2 * slope) << "the sound breaks";
        float quietest = 1;
        for (std::size_t w = from; w + 480 <= s.size(); w += 480)
            quietest = std::min(quietest, *std::max_element(s.begin() + static_cast<std::ptrdiff_t>(w),
                                                            s.begin() + static_cast<std::ptrdiff_t>(w + 480),
                                                            [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
        EXPECT_GT(std::fabs(quietest), 0.9f * kAmplitude) << "a stretch without the tone";
        // Each buffer is stamped where its frames lie on one time line: within a frame of
        // the picture (60 fps) of where the stamp before the switches put it.
        const auto at = std::find_if(recorder.stamps.begin(), recorder.stamps.end(),
                                     [&](const auto& st) { return st.first >= from; });
        ASSERT_NE(at, recorder.stamps.end());
        double furthest = 0;
        for (auto it = at; it != recorder.stamps.end(); ++it) {
            const double expected = static_cast<double>(at->second) + static_cast<double>(it->first - at->first) / kRate * 1e9;
            furthest = std::max(furthest, std::fabs(static_cast<double>(it->second) - expected));
        }
        EXPECT_LT(furthest, 1e9 / 60) << "ns off the recording's time line";
    }
    output->tearDown(nullptr);
    mixer->setStreamOutputDelegate(nullptr);
    mixer->removeInputDevice("mic", true);
    output.reset();
    mixer.reset();
    input.reset();
    tracking.reset();
    platform::io::installIoBackend(nullptr);
    qtr::testing::resetAudioDevices(nullptr);
}

}  // namespace
