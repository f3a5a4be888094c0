// The base of our audio units. Configuration (formats, element counts, connections,
// callbacks) happens on a configuration thread; rendering happens on one rendering
// thread. The two meet through a structure lock that rendering only ever try-locks:
// a render pass that finds the structure being changed outputs silence instead of
// waiting, so the rendering thread never blocks. Parameters are atomics and may change
// at any time.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"
#include "platform/coreaudio/AudioUnitParameters.h"
#include "platform/coreaudio/AudioUnitTypes.h"

namespace qtr::platform::au {

class QTR_SHARED2_COREAUDIO_EXPORT AudioUnitBase {
public:
    AudioUnitBase(const ComponentDescription& description, std::string name,
                  std::uint32_t inputElements, std::uint32_t outputElements);
    virtual ~AudioUnitBase();
    AudioUnitBase(const AudioUnitBase&) = delete;
    AudioUnitBase& operator=(const AudioUnitBase&) = delete;

    const ComponentDescription& componentDescription() const { return description_; }
    const std::string& name() const { return name_; }

    // Lifecycle.
    OSStatus initialize();
    OSStatus uninitialize();
    bool isInitialized() const { return initialized_.load(std::memory_order_acquire); }
    // Output units start and stop; other units answer kErrInvalidProperty.
    virtual OSStatus start();
    virtual OSStatus stop();
    bool isRunning() const { return running_.load(std::memory_order_acquire); }

    // Elements and formats.
    std::uint32_t elementCount(AudioUnitScope scope) const;
    OSStatus setElementCount(AudioUnitScope scope, std::uint32_t count);
    OSStatus streamFormat(AudioUnitScope scope, AudioUnitElement element, AudioStreamDescription& out) const;
    OSStatus setStreamFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamDescription& format);
    std::uint32_t maximumFramesPerSlice() const { return maxFrames_.load(std::memory_order_acquire); }
    OSStatus setMaximumFramesPerSlice(std::uint32_t frames);
    virtual double latencySeconds() const { return 0.0; }
    bool bypassed() const { return bypass_.load(std::memory_order_relaxed); }
    void setBypassed(bool on) { bypass_.store(on, std::memory_order_relaxed); }
    OSStatus lastRenderError() const { return lastRenderError_.load(std::memory_order_relaxed); }

    // Sources of an input element: a connection to another unit's output bus, or a
    // render callback. A connection wins over a callback. A null source/callback removes it.
    OSStatus makeConnection(AudioUnitElement inputElement, AudioUnitBase* source, std::uint32_t sourceOutputBus);
    OSStatus setRenderCallback(AudioUnitElement inputElement, AURenderCallback proc, void* refCon);
    // The unit an input element is connected to, or nullptr.
    AudioUnitBase* connectedSource(AudioUnitElement inputElement) const {
        return inputElement < inputs_.size() ? inputs_[inputElement]->source.load(std::memory_order_acquire) : nullptr;
    }
    // Observers called before and after every render pass (pre and post flags).
    OSStatus addRenderNotify(AURenderCallback proc, void* refCon);
    OSStatus removeRenderNotify(AURenderCallback proc, void* refCon);
    OSStatus addPropertyListener(AudioUnitPropertyID id, AUPropertyListenerProc proc, void* userData);
    OSStatus removePropertyListener(AudioUnitPropertyID id, AUPropertyListenerProc proc, void* userData);

    // Parameters; the default answers kErrInvalidParameter.
    virtual OSStatus getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue& value) const;
    virtual OSStatus setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue value);
    // The unit's parameters with their current values; nothing for a unit without any.
    virtual AUParameterGroupPtr parameterTree() const { return nullptr; }

    // Renders `frames` frames of an output bus into ioData, whose buffers the caller
    // provides (sized for at least `frames` frames of that bus's format).
    OSStatus render(RenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp, std::uint32_t outputBus,
                    std::uint32_t frames, AudioBufferList* ioData);
    // Clears the render history (resampler state, pulled buffers). Safe from any thread:
    // while the unit renders or is being configured the next render pass does it first.
    OSStatus reset();

protected:
    // Checks formats and element counts before initialisation; non-zero refuses.
    virtual OSStatus validateForInitialize() { return ca::kNoErr; }
    // Prepares render-side state (sized for maximumFramesPerSlice()); called with the
    // structure lock held.
    virtual OSStatus prepareToRender() { return ca::kNoErr; }
    virtual void releaseRenderResources() {}
    // Clears render history; called with the structure lock held, on the render thread or
    // on the caller of reset().
    virtual void resetRenderState() {}
    // Which formats an element accepts; the default accepts 32-bit float PCM.
    virtual bool acceptsFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamDescription& format) const;
    // Whether element counts may change for that scope.
    virtual bool elementCountIsSettable(AudioUnitScope) const { return false; }
    // The unit's work for one output bus; rendering of inputs goes through pullInput.
    virtual OSStatus processOutput(RenderActionFlags* ioActionFlags, const AudioTimeStamp& timeStamp,
                                   std::uint32_t outputBus, std::uint32_t frames, AudioBufferList* ioData) = 0;

    // Pulls `frames` frames of an input element into that element's own buffers and
    // returns them (nullptr with a status when the element has no source or fails).
    AudioBufferList* pullInput(AudioUnitElement inputElement, RenderActionFlags* ioActionFlags,
                               const AudioTimeStamp& timeStamp, std::uint32_t frames, OSStatus& status);
    bool inputHasSource(AudioUnitElement inputElement) const;
    const AudioStreamDescription& inputFormat(AudioUnitElement element) const { return inputs_[element]->format; }
    const AudioStreamDescription& outputFormat(AudioUnitElement element) const { return outputs_[element]->format; }

    void notifyPropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);

    static void zeroList(AudioBufferList* list, std::uint32_t frames, const AudioStreamDescription& format);
    static void zeroBuffers(AudioBufferList* list);

private:
    // Inputs use every member; outputs only the format.
    struct Element {
        AudioStreamDescription format;
        std::atomic<AURenderCallback> callback{nullptr};
        std::atomic<void*> callbackRefCon{nullptr};
        std::atomic<AudioUnitBase*> source{nullptr};
        std::atomic<std::uint32_t> sourceBus{0};
        ca::AudioBufferListStorage buffers;
    };
    struct Notify {
        AURenderCallback proc;
        void* refCon;
    };
    struct Listener {
        AudioUnitPropertyID id;
        AUPropertyListenerProc proc;
        void* userData;
    };

    std::vector<std::unique_ptr<Element>>* elementsFor(AudioUnitScope scope);
    const std::vector<std::unique_ptr<Element>>* elementsFor(AudioUnitScope scope) const;

    ComponentDescription description_;
    std::string name_;
    std::vector<std::unique_ptr<Element>> inputs_;
    std::vector<std::unique_ptr<Element>> outputs_;
    static constexpr std::size_t kMaxNotifies = 8;
    Notify notifies_[kMaxNotifies]{};
    std::atomic<std::size_t> notifyCount_{0};

    mutable std::mutex structureMutex_;  // render side: try_lock only
    std::mutex listenerMutex_;
    std::vector<Listener> listeners_;

    std::atomic<bool> initialized_{false};
    std::atomic<bool> bypass_{false};
    std::atomic<std::uint32_t> maxFrames_{kDefaultMaximumFramesPerSlice};
    std::atomic<OSStatus> lastRenderError_{0};
    std::atomic<bool> resetRequested_{false};

protected:
    std::atomic<bool> running_{false};
};

// Samples per buffer and frame counts of lists in the float formats units use.
std::uint32_t framesInList(const AudioBufferList* list, const AudioStreamDescription& format);

}  // namespace qtr::platform::au
