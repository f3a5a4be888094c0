#include "Dovovo6/Views/Properties/AudioLevelFeed.h"

#include "Dovovo6/Models/Audio/Audio2ConductorAudioLevels.h"

namespace dovovo {

namespace {
AudioLevelFeed::Source& installed() {
    static AudioLevelFeed::Source source;
    return source;
}
}  // namespace

void AudioLevelFeed::install(Source source) { installed() = std::move(source); }

qtr::rx::Publisher<qtr::AudioLevel> AudioLevelFeed::levels(const std::optional<std::string>& deviceID) {
    if (installed()) return installed()(deviceID);
    return Audio2ConductorAudioLevels::shared().audioLevelPublisher().map(
        [deviceID](Audio2ConductorAudioLevels* table) {
            return deviceID ? table->level(*deviceID) : table->scKitGlobal();
        });
}

}  // namespace dovovo
