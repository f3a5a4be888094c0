// The graph node family: every node owns one unit wrapper and forwards the common unit
// operations to it, so the mixer treats converters, varispeeds, splitters and mixers alike.
#pragma once

#include <atomic>
#include <string>

#include "QTRAudio2/CoreAudio/AudioUnits/QTRAUClass.h"
#include "QTRAudio2/QTRAudio2Export.h"

namespace qtr {

// Threads: nodes are built and connected by the mixer's set-up, one thread at a time; their
// units render on the I/O thread. The switch below is read from any thread.
// Set by a host that manages maximum frames per slice itself.
QTR_AUDIO2_EXPORT extern std::atomic<bool> ignoreSettingOfMaxFPS;

class QTR_AUDIO2_EXPORT AU_AbstractAU {
public:
    AU_AbstractAU();
    virtual ~AU_AbstractAU() = default;

    virtual QTRAUClass* auClassInstance() const = 0;

    std::string debugDeallocName;
    const std::string& uniqueID() const { return uniqueID_; }

    bool auInitialize(QTRError* error);
    bool auUninitialize(QTRError* error);
    std::uint32_t maximumFramesToRender(QTRError* error) const;
    bool setMaxFramesToRender(std::uint32_t frames, QTRError* error);
    ca::OSStatus getLastRenderError(QTRError* error) const;
    virtual bool connect(QTRAUClass* source, std::uint32_t sourceBus, std::uint32_t destinationBus, QTRError* error);
    virtual bool disconnectInputBus(std::uint32_t bus, QTRError* error);
    bool setMaximumFramesToRenderToSensibleValue(QTRError* error);

private:
    std::string uniqueID_;
};

class QTR_AUDIO2_EXPORT AU_AbstractConnectableAU : public AU_AbstractAU {
public:
    virtual bool start(QTRError* error);
    virtual bool stop(QTRError* error);
    bool connect(QTRAUClass* source, std::uint32_t sourceBus, std::uint32_t destinationBus, QTRError* error) override;
    bool disconnectInputBus(std::uint32_t bus, QTRError* error) override;
};

}  // namespace qtr
