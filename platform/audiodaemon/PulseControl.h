// Plain, blocking requests to the sound server for the application-audio route: modules
// (the capture sink, loopbacks), the default sink, and the playing streams (sink inputs)
// with the process that plays each. One connection, its own main-loop thread; every call
// waits for the server's answer (at most the timeout) and reports failure as a value.
//
//   PulseControl pulse;                       // PULSE_SERVER or the user's server
//   auto sink = pulse.defaultSink();
//   for (auto& in : pulse.sinkInputs()) if (in.pid == 1234) pulse.moveSinkInput(in.index, "x");
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audiodaemon/PlatformAudiodaemonExport.h"

namespace qtr::platform {

struct QTR_PLATFORM_AUDIODAEMON_EXPORT SinkInputInfo {
    std::uint32_t index = 0;
    std::uint32_t sinkIndex = 0;
    std::string sinkName;
    std::int32_t pid = 0;  // the playing process (0 when the stream does not say)
    std::string applicationName;
    std::uint32_t ownerModule = 0xFFFFFFFFu;  // the module that made it (loopbacks), else none
};

struct QTR_PLATFORM_AUDIODAEMON_EXPORT SinkInfo {
    std::uint32_t index = 0;
    std::string name;
    std::string description;
    std::string uidProperty;  // the "qtr.uid" property, empty when absent
    std::uint32_t ownerModule = 0xFFFFFFFFu;
};

// What the daemon needs of the sound server (a fake stands in for it in tests).
class QTR_PLATFORM_AUDIODAEMON_EXPORT SoundServerControl {
public:
    virtual ~SoundServerControl() = default;
    virtual bool connected() const = 0;
    // The module's index; nothing on failure.
    virtual std::optional<std::uint32_t> loadModule(const std::string& name, const std::string& arguments) = 0;
    virtual bool unloadModule(std::uint32_t index) = 0;
    virtual std::optional<std::string> defaultSink() = 0;
    virtual bool setDefaultSink(const std::string& name) = 0;
    virtual std::vector<SinkInfo> sinks() = 0;
    virtual std::vector<SinkInputInfo> sinkInputs() = 0;
    virtual bool moveSinkInput(std::uint32_t index, const std::string& sinkName) = 0;
    // 0...100 percent of the normal volume on every channel.
    virtual bool setSinkInputVolumePercent(std::uint32_t index, std::uint32_t percent) = 0;
};

class QTR_PLATFORM_AUDIODAEMON_EXPORT PulseControl final : public SoundServerControl {
public:
    explicit PulseControl(const std::string& clientName = "Dovovo6 audio control", int timeoutMs = 3000);
    ~PulseControl() override;
    PulseControl(const PulseControl&) = delete;
    PulseControl& operator=(const PulseControl&) = delete;

    bool connected() const override;
    const std::string& lastError() const { return error_; }
    std::optional<std::uint32_t> loadModule(const std::string& name, const std::string& arguments) override;
    bool unloadModule(std::uint32_t index) override;
    std::optional<std::string> defaultSink() override;
    bool setDefaultSink(const std::string& name) override;
    std::vector<SinkInfo> sinks() override;
    std::vector<SinkInputInfo> sinkInputs() override;
    bool moveSinkInput(std::uint32_t index, const std::string& sinkName) override;
    bool setSinkInputVolumePercent(std::uint32_t index, std::uint32_t percent) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

// The sink whose name or "qtr.uid" property is `uid`; nothing when none is.
QTR_PLATFORM_AUDIODAEMON_EXPORT std::optional<SinkInfo> findSinkByUID(SoundServerControl& server, const std::string& uid);

}  // namespace qtr::platform
