// The control panel's level meters for assistive technology and tests: a meter reads as a
// level indicator (a progress bar) whose value is the level it shows in dBFS (0 at full scale, negative below it;
// silence reads as the floor, -120). The value's text is "<value> dBFS" with one decimal,
// which is also what the interface map shows for the meter. Main thread.
//
//   auto* view = new qtr::AudioLevelView(...);
//   view->setAccessibleName("Mic Audio");
//   exposeLevelInDBFS(view);
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"

#include <QString>

namespace qtr {
class AudioLevelView;
}

namespace dovovo {

// The lowest value a meter reads; a display level at or below it reads as this.
inline constexpr double kMeterFloorDBFS = -120.0;

// A meter's display level (amplitude, 0...1) in dBFS, floored; NaN and levels <= 0 read
// as the floor, levels above full scale as 0.
DOVOVO6_EXPORT double meterLevelInDBFS(float displayLevel);
// "-6.0 dBFS".
DOVOVO6_EXPORT QString meterValueText(double dbfs);

// Makes the meter report its level in dBFS as its accessible value, and announce changes
// while an assistive client listens.
void exposeLevelInDBFS(qtr::AudioLevelView* view);

}  // namespace dovovo
