// The process's audio I/O on the sound server. The library that holds the sound backend
// installs it, so a program asks for it here and never constructs the backend itself:
//
//   qtr::installSoundServerIO();   // at start-up, before the first stream opens
//
// A backend installed before (a test's fake, a null device router) stays.
#pragma once

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

// Makes the sound server the process's stream backend unless one is installed.
QTR_SHARED2_EXPORT void installSoundServerIO();

}  // namespace qtr
