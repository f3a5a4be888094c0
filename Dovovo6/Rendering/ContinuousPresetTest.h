// One pass of the layer-manipulation test of continuous testing: the first pass adds and
// selects the preset "ContinuousTestModePreset" (the first preset of that name, a user's
// too, is the test preset); every later pass adds to it an entire-screen layer "Full Screen"
// (the first display, at its native size) and a window layer "Single" (1920 by 1080) aimed
// at this application's clock-movie window (the window titled with `movie`'s file name; an
// empty title without a movie). Nothing is removed. Failures print
// "Failed to create layers: " and leave the store unchanged; without a store (or before its
// state) nothing happens. Main thread for the store.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/Task.h"

namespace dovovo {

class Dovovo6Store;

DOVOVO6_EXPORT qtr::Task<void> runContinuousPresetTest(std::shared_ptr<Dovovo6Store> store,
                                                       std::optional<std::filesystem::path> movie);

}  // namespace dovovo
