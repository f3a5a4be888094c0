// What the application says of itself and its machine: the about box and the feedback
// message both show these.
#pragma once

#include <QString>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

// "<version>|<build number>".
DOVOVO6_EXPORT QString niceVersionString();
// The hardware name the kernel reports (uname -m).
DOVOVO6_EXPORT QString machineArchName();

}  // namespace dovovo
