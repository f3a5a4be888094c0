// Device I/O streams on the sound server. Each stream has its own threaded main loop and
// connection, so each device has its own I/O thread. Samples travel as 32-bit float at the
// client's rate and channel count; the server converts to the device (a capture of the
// source's channel count keeps the source's channel order). Playback renders
// whole quanta until the server's request is covered (the buffer is kept at four quanta
// and asked for one at a time); capture collects whole quanta. A stream set to hand over
// blocks (Stream::setBlockQuanta) has its buffer attributes changed on the server while it
// runs: a capture is handed fragments of the block; a playback keeps single quanta (a
// larger request would be read out of the capture rings ahead of time). Sample time counts the
// stream's frames; host time is CLOCK_MONOTONIC plus (playback) or minus (capture) the
// stream latency (before the server's first timing report a capture's first fragment is
// taken to have begun one granted fragment before it was read). An empty device name
// follows the server's default device.
// State changes reach the client on a notifier thread of the stream, never inside the
// main loop's lock. A lost server or a removed device fails the stream.
#pragma once

#include <memory>
#include <string>

#include "QTRShared2/QTRShared2Export.h"
#include "platform/audio/IoStream.h"

namespace qtr::platform::io {

class QTR_SHARED2_EXPORT PulseBackend final : public Backend {
public:
    explicit PulseBackend(std::string server = {}) : server_(std::move(server)) {}
    std::unique_ptr<Stream> open(const StreamRequest& request, StreamClient* client, std::string* error) override;
    bool servesDevice(const std::string&) const override { return true; }

private:
    std::string server_;
};

// Null devices by name, everything else on the sound server.
class QTR_SHARED2_EXPORT RoutingBackend final : public Backend {
public:
    RoutingBackend(std::shared_ptr<Backend> null, std::shared_ptr<Backend> server)
        : null_(std::move(null)), server_(std::move(server)) {}
    std::unique_ptr<Stream> open(const StreamRequest& request, StreamClient* client, std::string* error) override {
        if (null_ && null_->servesDevice(request.device)) return null_->open(request, client, error);
        return server_->open(request, client, error);
    }
    bool servesDevice(const std::string& device) const override {
        return (null_ && null_->servesDevice(device)) || server_->servesDevice(device);
    }

private:
    std::shared_ptr<Backend> null_, server_;
};

}  // namespace qtr::platform::io
