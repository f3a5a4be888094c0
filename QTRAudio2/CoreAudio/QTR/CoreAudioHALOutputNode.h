// The preview and monitor output of the mixing graph: a hardware unit in output mode on
// one device. Its source is either a connected unit (the mixer's monitor mixer) or a
// render block. Every cycle the render notice keeps statistics and calls the render-
// notification delegate before and after rendering; the mixer is that delegate and
// carries out its pending graph changes there.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "QTRAudio2/CoreAudio/AudioUnits/QTRAUHal.h"
#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/Abstract/AU_AbstractDeviceAU.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRAudio2/Visualization/AudioMixingGraph.h"

namespace qtr {

class QTR_AUDIO2_EXPORT CoreAudioHALOutputNode : public AU_AbstractDeviceAU, public GraphNodeIdentifiable {
public:
    using RenderBlock = std::function<ca::OSStatus(std::uint32_t frames, ca::AudioBufferList* list)>;

    static std::shared_ptr<CoreAudioHALOutputNode> make();
    ~CoreAudioHALOutputNode() override;

    QTRAUClass* auClassInstance() const override { return hal_.get(); }
    QTRAUHal* hal() const { return hal_.get(); }

    std::atomic<bool> computePowerInRenderProcCallback{false};
    std::atomic<bool> computePowerInStatsCallback{false};
    bool ignoreFrames() const { return ignoreFrames_.load(); }
    void setIgnoreIncomingFrames(bool flag) { ignoreFrames_.store(flag); }
    // Not owned: must outlive the registration (set nullptr first).
    void setRenderNotificationDelegate(CAONRenderNotificationDelegate* delegate) { delegate_.store(delegate); }
    const std::optional<AVAudioFormat>& renderFormat() const { return renderFormat_; }
    // The format the source renders in now: the set-up format, or an engine's own. A
    // render pass while it differs from renderFormat() pulls nothing and plays silence.
    virtual AVAudioFormat currentRenderingFormat() const { return renderFormat_.value(); }
    AudioDevicePtr currentOutputDevice() const { return hal_ ? hal_->device() : nullptr; }
    std::string labelForGraphNode() const override { return "HAL Output"; }
    std::string identifierForGraphNode() const override { return uniqueID(); }

    bool setupOutputFormat(const AVAudioFormat& format, const AudioDevicePtr& device, RenderBlock renderBlock,
                           QTRError* error);
    bool resetupHALAndInputAudioFormat(QTRError* error);
    bool setNewOutputDevice(const AudioDevicePtr& device, QTRError* error);
    bool reset(QTRError* error);
    bool tearDown(QTRError* error);
    void removeRenderCallback();
    void setLastErrorOnStats();
    std::uint32_t bufferFrameSize(QTRError* error) const { return hal_ ? hal_->bufferFrameSize(error) : 0; }

    bool start(QTRError* error) override;
    bool stop(QTRError* error) override;
    // Paused, the output stays started on its device but pulls and plays nothing: no cycle
    // runs, so nothing upstream renders. Kept for every unit the node sets up.
    void setOutputPaused(bool paused);
    bool outputPaused() const { return outputPaused_.load(); }

    ca::OSStatus renderCallback(std::uint32_t* ioActionFlags, const ca::AudioTimeStamp* timeStamp, std::uint32_t bus,
                                std::uint32_t frames, ca::AudioBufferList* ioData);

protected:
    CoreAudioHALOutputNode() = default;

private:
    static ca::OSStatus renderProc(void* refCon, std::uint32_t* flags, const ca::AudioTimeStamp* ts, std::uint32_t bus,
                                   std::uint32_t frames, ca::AudioBufferList* ioData);
    static ca::OSStatus statsProc(void* refCon, std::uint32_t* flags, const ca::AudioTimeStamp* ts, std::uint32_t bus,
                                  std::uint32_t frames, ca::AudioBufferList* ioData);
    void runningChanged();

    std::unique_ptr<QTRAUHal> hal_;
    std::optional<AVAudioFormat> renderFormat_;
    RenderBlock renderBlock_;
    std::atomic<bool> ignoreFrames_{false};
    std::atomic<bool> formatDiffers_{false};  // said once per change
    std::atomic<CAONRenderNotificationDelegate*> delegate_{nullptr};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> wasRunning_{false};
    std::atomic<bool> outputPaused_{false};
    std::array<float, 41> statsPowers_{};
    std::size_t statsPowerCount_ = 0;
};

// What an audio engine running in manual rendering mode offers the output node.
class QTR_AUDIO2_EXPORT ManualRenderingEngine {
public:
    virtual ~ManualRenderingEngine() = default;
    virtual bool isInManualRenderingMode() const = 0;
    virtual AVAudioFormat manualRenderingFormat() const = 0;
    // Renders `frames` frames into the list on the I/O thread; `status` receives the
    // engine's own error; answers the render status.
    virtual ca::OSStatus renderManually(std::uint32_t frames, ca::AudioBufferList* list, ca::OSStatus* status) = 0;
};

// The output node fed by an audio engine in manual rendering mode.
class QTR_AUDIO2_EXPORT CoreAudioHALAVAEOutputNode final : public CoreAudioHALOutputNode {
public:
    static std::shared_ptr<CoreAudioHALAVAEOutputNode> make();
    // An engine not in manual rendering mode is refused before anything is set up.
    bool setupAVAEPreview(std::shared_ptr<ManualRenderingEngine> engine, const AudioDevicePtr& device, QTRError* error);
    const std::shared_ptr<ManualRenderingEngine>& fromEngine() const { return engine_; }
    // The engine's manual rendering format (the set-up format before an engine is given).
    AVAudioFormat currentRenderingFormat() const override;

private:
    CoreAudioHALAVAEOutputNode() = default;
    std::shared_ptr<ManualRenderingEngine> engine_;
};

}  // namespace qtr
