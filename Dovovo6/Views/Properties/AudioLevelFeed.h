// Where the audio panels' meters get their levels: the audio conductor's level table. A
// meter asks for the levels of one input (a layer's identifier text) or, with none, the
// shared application-sound level; it gets one value after each poll of the table (none
// while no conductor meters). Tests and tools may install another source.
//
//   AudioLevelFeed::install([](const std::optional<std::string>& id) { return fake.publisher(); });
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRAudio2/Levels/AudioLevel.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

namespace dovovo {

struct DOVOVO6_EXPORT AudioLevelFeed {
    using Source = std::function<qtr::rx::Publisher<qtr::AudioLevel>(const std::optional<std::string>& deviceID)>;
    // Main thread; none goes back to the conductor's table.
    static void install(Source source);
    static qtr::rx::Publisher<qtr::AudioLevel> levels(const std::optional<std::string>& deviceID);
};

}  // namespace dovovo
