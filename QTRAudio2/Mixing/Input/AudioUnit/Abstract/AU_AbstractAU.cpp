#include "QTRAudio2/Mixing/Input/AudioUnit/Abstract/AU_AbstractAU.h"

#include <random>

#include <fmt/format.h>

namespace qtr {

std::atomic<bool> ignoreSettingOfMaxFPS{false};

namespace {
std::string newUUID() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<std::uint64_t> dist;
    std::uint64_t hi = dist(engine), lo = dist(engine);
    hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;
    lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
    return fmt::format("{:08X}-{:04X}-{:04X}-{:04X}-{:012X}", hi >> 32, (hi >> 16) & 0xFFFF, hi & 0xFFFF, lo >> 48,
                       lo & 0xFFFFFFFFFFFFull);
}
// A unit that was never made (a node not set up) answers an error instead of crashing.
void noUnit(QTRError* error) { QTRError::create(error, "cannot use the audio unit: there is no auClassInstance"); }

}  // namespace

AU_AbstractAU::AU_AbstractAU() : debugDeallocName("AU_AbstractAU"), uniqueID_(newUUID()) {}

bool AU_AbstractAU::auInitialize(QTRError* error) { return auClassInstance()->audioUnitInitialize(error); }
bool AU_AbstractAU::auUninitialize(QTRError* error) { return auClassInstance()->audioUnitUnInitialize(error); }
std::uint32_t AU_AbstractAU::maximumFramesToRender(QTRError* error) const {
    auto* unit = auClassInstance();
    if (!unit) return noUnit(error), decltype(unit->maximumFramesToRender(error)){};
    return unit->maximumFramesToRender(error);
}
bool AU_AbstractAU::setMaxFramesToRender(std::uint32_t frames, QTRError* error) {
    auto* unit = auClassInstance();
    if (!unit) return noUnit(error), decltype(unit->setMaxFramesToRender(frames, error)){};
    return unit->setMaxFramesToRender(frames, error);
}
ca::OSStatus AU_AbstractAU::getLastRenderError(QTRError* error) const {
    auto* unit = auClassInstance();
    if (!unit) return noUnit(error), decltype(unit->getLastRenderError(error)){};
    return unit->getLastRenderError(error);
}
bool AU_AbstractAU::connect(QTRAUClass* source, std::uint32_t sourceBus, std::uint32_t destinationBus,
                            QTRError* error) {
    return auClassInstance()->connect(source, sourceBus, destinationBus, error);
}
bool AU_AbstractAU::disconnectInputBus(std::uint32_t bus, QTRError* error) {
    auto* unit = auClassInstance();
    if (!unit) return noUnit(error), decltype(unit->disconnectInputBus(bus, error)){};
    return unit->disconnectInputBus(bus, error);
}
bool AU_AbstractAU::setMaximumFramesToRenderToSensibleValue(QTRError* error) {
    if (ignoreSettingOfMaxFPS.load()) return true;
    return setMaxFramesToRender(2048, error);
}

namespace {
bool noInstance(const char* what, QTRError* error) {
    const std::string text = fmt::format("cannot {} the audio unit: because there is no auClassInstance", what);
    if (error) *error = QTRError::errorWithMessage(text);
    QTR_LOG_INFO(audioLogger(), "{}", text);
    return false;
}
}  // namespace

bool AU_AbstractConnectableAU::start(QTRError* error) {
    QTRAUClass* unit = auClassInstance();
    if (!unit) return noInstance("start", error);
    try {
        if (!unit->audioUnitStart(error)) return false;
        QTR_LOG_INFO(audioLogger(), "Started the audio unit: HAL");
        return true;
    } catch (const QTRException& e) {
        QTRError::create(error, "Could not start the HAL", &e);
        return false;
    }
}

bool AU_AbstractConnectableAU::stop(QTRError* error) {
    QTRAUClass* unit = auClassInstance();
    if (!unit) return noInstance("stop", error);
    try {
        if (!unit->isAudioUnitValid()) {
            QTR_LOG_INFO(audioLogger(), "Not stopping the audio unit: HAL because it is not valid");
            return true;
        }
        if (!unit->audioUnitStop(error)) return false;
        QTR_LOG_INFO(audioLogger(), "Stopped the audio unit: HAL");
        return true;
    } catch (const QTRException& e) {
        QTRError::create(error, "Could not stop the HAL", &e);
        return false;
    }
}

bool AU_AbstractConnectableAU::connect(QTRAUClass* source, std::uint32_t sourceBus, std::uint32_t destinationBus,
                                       QTRError* error) {
    QTRAUClass* unit = auClassInstance();
    if (!unit) return noInstance("connect", error);
    if (!unit->isAudioUnitValid()) {
        QTR_LOG_INFO(audioLogger(), "cannot connect the audio unit: because the auClassInstance doesn't have a valid audio unit");
        return false;
    }
    return AU_AbstractAU::connect(source, sourceBus, destinationBus, error);
}

bool AU_AbstractConnectableAU::disconnectInputBus(std::uint32_t bus, QTRError* error) {
    QTRAUClass* unit = auClassInstance();
    if (!unit) return noInstance("disconnect", error);
    if (!unit->isAudioUnitValid()) {
        QTR_LOG_INFO(audioLogger(), "Not disconnecting the audio unit: HAL because it is not valid");
        return true;
    }
    return AU_AbstractAU::disconnectInputBus(bus, error);
}

}  // namespace qtr
