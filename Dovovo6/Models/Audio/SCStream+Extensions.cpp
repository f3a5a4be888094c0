#include "Dovovo6/Models/Audio/SCStream+Extensions.h"

#include <cmath>
#include <limits>

#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "QTRVideo2/Metal/MTLTextureToCMSampleBufferConverter.h"

namespace dovovo {

namespace {
// Pixels as an int, fractions dropped; a size that is not finite or beyond an int imposes
// nothing on that side rather than overflowing.
int pixels(double v) {
    if (!std::isfinite(v) || v < 0 || v > static_cast<double>(std::numeric_limits<int>::max())) return 0;
    return static_cast<int>(v);
}
}  // namespace

std::pair<qtr::platform::StreamConfiguration, std::string> streamConfiguration(const InputSpecificationState& state,
                                                                               qtr::Size size) {
    qtr::platform::StreamConfiguration configuration;
    // The capture library's default depth, and room for the pictures a movie writer reads
    // in place from the capture's buffers (a display recorded alone): without it the capture
    // finds no free buffer at some frames and the movie repeats a picture. A buffer is made
    // only when none is free, so the room costs memory only while it is used.
    configuration.queueDepth = qtr::platform::StreamConfiguration{}.queueDepth +
                               static_cast<int>(qtr::MTLTextureToCMSampleBufferConverter::kLayerBuffersKept);
    if (!(size.width == 0 && size.height == 0)) {
        configuration.width = pixels(size.width);
        configuration.height = pixels(size.height);
    }
    configuration.showsCursor = sckit::showCursor(state);
    std::string description = "size: " + coding::numberText(size.width) + "x" + coding::numberText(size.height) +
                              ", showCursor: " + (configuration.showsCursor ? "true" : "false");
    return {configuration, description};
}

qtr::Task<std::optional<qtr::platform::ScreenCaptureError>> startStreamIgnoringAlreadyStartedWarning(
    qtr::platform::DisplayStream& stream, qtr::ActorFactory& actors) {
    co_await qtr::on(scKitStreamActor(actors));
    if (stream.isRunning()) co_return std::nullopt;
    try {
        stream.start();
    } catch (const qtr::platform::ScreenCaptureError& error) {
        QTR_LOG_ERROR(loggers::app(), "Failed to start stream: {}", error.what());
        co_return error;
    }
    co_return std::nullopt;
}

}  // namespace dovovo
