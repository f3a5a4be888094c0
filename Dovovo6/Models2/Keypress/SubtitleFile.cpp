#include "Dovovo6/Models2/Keypress/SubtitleFile.h"

#include <cmath>
#include <cstdio>
#include <cstdint>

namespace dovovo {

std::string srtTime(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const double whole = std::trunc(seconds);
    const auto total = static_cast<std::uint64_t>(whole);
    const auto millis = static_cast<unsigned>(std::trunc((seconds - whole) * 1000.0));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02llu:%02u:%02u,%03u", static_cast<unsigned long long>(total / 3600),
                  static_cast<unsigned>((total / 60) % 60), static_cast<unsigned>(total % 60), millis);
    return buffer;
}

std::string encodeSRT(const std::vector<SubtitleCue>& cues) {
    std::string out;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        if (i > 0) out += "\n";
        out += std::to_string(i + 1) + "\n";
        out += srtTime(cues[i].start) + " --> " + srtTime(cues[i].end) + "\n";
        out += cues[i].text + "\n";
    }
    return out;
}

}  // namespace dovovo
