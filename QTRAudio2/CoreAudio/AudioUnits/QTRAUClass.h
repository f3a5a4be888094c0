// The one owner of an audio unit instance: opening it from a component description,
// lifecycle, formats, connections, callbacks, property listeners and common properties.
// One subclass per unit type only chooses the component.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QTRAudio2/CoreAudio/AudioUnits/QTRAudioUtils.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2CoreAudio/CAAudioUnit.h"

namespace qtr {

namespace au = platform::au;

// Threads: opened, configured and connected from one set-up thread at a time; rendering happens
// on the I/O thread and touches only the unit. Property notifications may arrive on the sound
// server's thread: `listenerMutex_` guards `listenerMapTable_`.
class QTR_AUDIO2_EXPORT QTRAUClass : public QTRAudioUtils {
public:
    using PropertyCallback =
        std::function<void(QTRAUClass&, au::AudioUnitPropertyID, au::AudioUnitScope, au::AudioUnitElement)>;

    // Opens the unit; throws QTRAudioException when the component is missing or cannot open.
    explicit QTRAUClass(const AudioComponentDescription& description, std::optional<std::string> name = std::nullopt);
    ~QTRAUClass() override;
    QTRAUClass(const QTRAUClass&) = delete;
    QTRAUClass& operator=(const QTRAUClass&) = delete;

    bool requiresUninit() const { return component_ != nullptr; }
    void uninitialize();
    bool audioUnitInitialize(QTRError* error);
    bool audioUnitUnInitialize(QTRError* error);
    bool audioUnitStart(QTRError* error);
    bool audioUnitStop(QTRError* error);
    bool mustHaveValidAudioUnit(QTRError* error) const;
    bool isAudioUnitValid() const { return audioUnit_.IsValid(); }
    bool isAudioUnitRunning() const;
    bool auInitialized() const { return auInitialized_.load(); }
    au::AudioUnitBase* audioUnit() const { return audioUnit_.AU(); }
    CAAudioUnit& caAudioUnit() { return audioUnit_; }
    const CAComponent* component() const { return component_.get(); }
    std::int32_t node() const { return node_; }

    std::string name() const;
    std::string description() const { return name(); }
    // Same class, same component object and node.
    bool isEqual(const QTRAUClass& other) const;
    std::size_t hash() const;

    virtual std::uint32_t sourceOutputNumber() const { return 0; }
    virtual std::uint32_t destinationInputNumber() const { return 0; }

    // Formats.
    bool setInputAudioFormat(const ca::AudioStreamDescription& format, au::AudioUnitElement element, QTRError* error);
    bool setInputAudioFormat(const ca::AudioStreamDescription& format, QTRError* error) {
        return setInputAudioFormat(format, 0, error);
    }
    bool setOutputAudioFormat(const ca::AudioStreamDescription& format, au::AudioUnitElement bus, QTRError* error);
    bool setOutputAudioFormat(const ca::AudioStreamDescription& format, QTRError* error) {
        return setOutputAudioFormat(format, 0, error);
    }
    ca::AudioStreamDescription inputAudioFormat() const { return inputFormat(0); }
    ca::AudioStreamDescription outputAudioFormat() const { return outputFormat(0); }
    ca::AudioStreamDescription inputFormat(au::AudioUnitElement element) const;  // raising
    ca::AudioStreamDescription outputFormat(au::AudioUnitElement element) const;  // raising
    std::uint32_t numberOfChannels(au::AudioUnitScope scope, au::AudioUnitElement element, QTRError* error) const;

    // Connections and callbacks.
    bool connect(QTRAUClass* source, std::uint32_t sourceBus, std::uint32_t destinationBus, QTRError* error);
    bool disconnectInputBus(std::uint32_t bus, QTRError* error);
    bool connectTo(QTRAUClass& destination, std::uint32_t destinationBus, QTRError* error);
    bool connectTo(QTRAUClass& destination, QTRError* error) {
        return connectTo(destination, destination.destinationInputNumber(), error);
    }
    bool setRenderCallback(au::AURenderCallback proc, void* refCon, QTRError* error);
    bool addRenderNotification(au::AURenderCallback proc, void* refCon, QTRError* error);
    bool removeRenderNotification(au::AURenderCallback proc, void* refCon, QTRError* error);

    // Property listeners.
    bool addPropertyListener(au::AudioUnitPropertyID id, QTRError* error, PropertyCallback callback);
    bool removePropertyListener(au::AudioUnitPropertyID id, QTRError* error);
    void removeAllPropertyListeners();
    std::size_t listenerCount() const;

    // Unit properties.
    bool bypassed() const;          // raising
    void setBypassed(bool bypass);  // raising
    ca::OSStatus getLastRenderError(QTRError* error) const;
    double estimatedLatencyInSeconds(QTRError* error) const;
    std::uint32_t maximumFramesToRender(QTRError* error) const;
    bool setBusCount(au::AudioUnitScope scope, std::uint32_t count, QTRError* error);
    bool setMaxFramesToRender(std::uint32_t frames, QTRError* error);

    static bool setMaxFramesPerSliceForMicRecording(QTRAUClass& unit, std::uint32_t mfps, QTRError* error);
    static bool setMaxFramesPerSliceForMicRecording(QTRAUClass& unit, QTRError* error) {
        return setMaxFramesPerSliceForMicRecording(unit, 4096, error);
    }

protected:
    std::string unitName() const;

private:
    static void propertyListenerProc(void* userData, au::AudioUnitBase* unit, au::AudioUnitPropertyID id,
                                     au::AudioUnitScope scope, au::AudioUnitElement element);
    void handleAudioUnitPropertyNotification(au::AudioUnitBase* unit, au::AudioUnitPropertyID id,
                                             au::AudioUnitScope scope, au::AudioUnitElement element);

    CAAudioUnit audioUnit_;
    std::unique_ptr<CAComponent> component_;
    std::atomic<bool> auInitialized_{false};  // read on the I/O thread while the unit is set up again
    bool initFromGraph_ = false;
    std::int32_t node_ = 0;
    std::optional<std::string> name_;
    std::string componentUnitName_;
    mutable std::mutex listenerMutex_;
    std::map<std::string, PropertyCallback> listenerMapTable_;
};

// The unit classes: each opens its own component.
#define QTR_AU_UNIT_CLASS(ClassName, Base, Type, SubType)                                      \
    class ClassName : public Base {                                                            \
    public:                                                                                    \
        explicit ClassName(std::optional<std::string> name = std::nullopt)                     \
            : Base(CAComponentDescription(Type, SubType, au::kManufacturer), std::move(name)) {} \
                                                                                               \
    protected:                                                                                 \
        using Base::Base;                                                                      \
    };

QTR_AU_UNIT_CLASS(QTRAudioConverter, QTRAUClass, au::kTypeFormatConverter, au::kSubTypeConverter)
QTR_AU_UNIT_CLASS(QTRSplitter, QTRAUClass, au::kTypeMixer, au::kSubTypeSplitter)

class QTR_AUDIO2_EXPORT QTRVarispeed : public QTRAUClass {
public:
    explicit QTRVarispeed(std::optional<std::string> name = std::nullopt)
        : QTRAUClass(CAComponentDescription(au::kTypeFormatConverter, au::kSubTypeVarispeed, au::kManufacturer),
                     std::move(name)) {}
    // 1.0 when it cannot be read.
    float rate() const;
    // Nothing for the current rate or an invalid unit; a refused rate (non-finite, out of
    // range) is logged and leaves the rate as it was.
    void setRate(float rate);
};

class QTR_AUDIO2_EXPORT QTRGenericOutput : public QTRAUClass {
public:
    explicit QTRGenericOutput(std::optional<std::string> name = std::nullopt)
        : QTRAUClass(CAComponentDescription(au::kTypeOutput, au::kSubTypeGenericOutput, au::kManufacturer),
                     std::move(name)) {}

protected:
    using QTRAUClass::QTRAUClass;
};

}  // namespace qtr
