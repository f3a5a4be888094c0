// SubRip (SRT) subtitles: cues numbered from 1, each as its number, the time line
// "HH:MM:SS,mmm --> HH:MM:SS,mmm" and the text, an empty line between cues, every line ending
// in a single line feed, UTF-8 without a byte-order mark. Times are truncated to whole
// milliseconds; negative times are written as 0; hours are not limited to two digits.
#pragma once

#include <string>
#include <vector>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

struct DOVOVO6_EXPORT SubtitleCue {
    QUuid identity = QUuid::createUuid();  // never written
    double start = 0;
    double end = 0;
    std::string text;
};

DOVOVO6_EXPORT std::string srtTime(double seconds);
std::string encodeSRT(const std::vector<SubtitleCue>& cues);

}  // namespace dovovo
