#include "Dovovo6/Panels/AudioLevelFeed.h"

#include <limits>

#include "QTRShared2/Runtime/rx/Subjects.h"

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
    static qtr::rx::CurrentValueSubject<qtr::AudioLevel> silence{
        qtr::AudioLevel(-std::numeric_limits<float>::infinity())};
    return silence.publisher();
}

}  // namespace dovovo
