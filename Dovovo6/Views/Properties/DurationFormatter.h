// The duration field's formatter: prints hours, minutes and seconds positionally
// ("1:05:00") and reads typed text back.
//
// Reading: the text is split at every ":" and empty pieces are dropped; one piece is
// seconds, two are minutes and seconds, three are hours, minutes and seconds; none or more
// than three reject the text. A piece that is not a signed decimal integer (letters,
// spaces, an overflow) counts as 0. Values are not limited or carried: "90" is second 90.
#pragma once

#include <optional>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Timer/TimerSettings.h"

namespace dovovo {

struct DOVOVO6_EXPORT DurationFormatter {
    // Hour, minute and second set (0 for those the text did not give); none when rejected.
    static std::optional<DateComponents> parse(const std::string& text);
    // "H:MM:SS"; parse() reads it back to the same hour, minute and second.
    static std::string format(const DateComponents& components);
};

}  // namespace dovovo
