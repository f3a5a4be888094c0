// Where the audio panels' meters get their levels: the audio conductor's level table,
// installed by the application once the conductor runs. A meter asks for the levels of
// one input (a layer's identifier text) or, with none, the shared application-sound level.
// Without an installed feed a meter receives one level of minus infinity (silence).
//
//   AudioLevelFeed::install([table](const std::optional<std::string>& id) { return table->levels(id); });
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "QTRAudio2/Levels/AudioLevel.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

namespace dovovo {

struct AudioLevelFeed {
    using Source = std::function<qtr::rx::Publisher<qtr::AudioLevel>(const std::optional<std::string>& deviceID)>;
    // Main thread; none removes it.
    static void install(Source source);
    static qtr::rx::Publisher<qtr::AudioLevel> levels(const std::optional<std::string>& deviceID);
};

}  // namespace dovovo
