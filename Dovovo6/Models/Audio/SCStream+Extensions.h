// The screen-capture stream pieces the layer model supplies: a stream configuration built
// from a capture layer's parameters, and a start that tolerates a stream already running.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/InputSpecification.h"
#include "QTRShared2/Runtime/Task.h"
#include "platform/screencapture/DisplayStream.h"

namespace qtr {
class ActorFactory;
}

namespace dovovo {

// `size` in pixels; a zero size imposes none (the source's size). Returns the configuration
// and "size: 1920.0x1080.0, showCursor: true".
DOVOVO6_EXPORT std::pair<qtr::platform::StreamConfiguration, std::string> streamConfiguration(const InputSpecificationState& state,
                                                                               qtr::Size size);

// Starts the stream on the screen-capture stream queue of `actors` (the factory of the
// stream's owner). A stream that is running already is left alone; a capture error is
// logged ("Failed to start stream: ...") and returned, not thrown; any other error reaches
// the caller.
DOVOVO6_EXPORT qtr::Task<std::optional<qtr::platform::ScreenCaptureError>> startStreamIgnoringAlreadyStartedWarning(
    qtr::platform::DisplayStream& stream, qtr::ActorFactory& actors);

}  // namespace dovovo
