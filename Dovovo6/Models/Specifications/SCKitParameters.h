// The parameters of a screen-capture layer: cursor, click animations, the selection flag,
// applications and windows, the capture kind, the picked window, the display and the
// display stack, the native frame size and the permission mark. Getters never fail: a
// missing or unreadable entry gives the default.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/InputSpecification.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRVideo2/Capture2/PickerResult.h"
#include "QTRVideo2/Capture2/ScreenCaptureKind.h"

namespace dovovo {

// The keys of the family, in declaration order; each key is its case name.
enum class SCKitProperties {
    showCursor, clickAnimations, leftClickAnimationSettings, rightClickAnimationSettings, useSelected, appIDs, windowIDs,
    partialMatching, captureKind, singleWindowInfo, screen, displayStack, nativeFrameSize, scKitPermissionGranted
};
const std::vector<std::string>& scKitPropertyKeys();
std::string key(SCKitProperties property);
std::optional<SCKitProperties> scKitPropertyFromKey(const std::string& key);

namespace sckit {

DOVOVO6_EXPORT bool showCursor(const InputSpecificationState& s);
DOVOVO6_EXPORT void setShowCursor(InputSpecificationState& s, bool value);
DOVOVO6_EXPORT bool clickAnimations(const InputSpecificationState& s);
DOVOVO6_EXPORT void setClickAnimations(InputSpecificationState& s, bool value);
bool partialMatching(const InputSpecificationState& s);
DOVOVO6_EXPORT void setPartialMatching(InputSpecificationState& s, bool value);
bool scKitPermissionGranted(const InputSpecificationState& s);
void setSCKitPermissionGranted(InputSpecificationState& s, bool value);
bool useSelected(const InputSpecificationState& s);

DOVOVO6_EXPORT std::vector<std::string> appIDs(const InputSpecificationState& s);
DOVOVO6_EXPORT void addAppID(InputSpecificationState& s, const std::string& appID);
DOVOVO6_EXPORT void removeAppID(InputSpecificationState& s, const std::string& appID);
// "useSelected" on, the identifiers stored (merged with the stored ones when asked), the
// window list emptied, and the change recorded in the layer's input state every time.
DOVOVO6_EXPORT void setAppIDs(InputSpecification& spec, const std::vector<std::string>& appIDs, bool merging);

DOVOVO6_EXPORT std::vector<std::uint32_t> windowIDs(const InputSpecificationState& s);
DOVOVO6_EXPORT void setWindowIDs(InputSpecificationState& s, const std::vector<std::uint32_t>& ids);

// `singleWindow` for a missing, unreadable or out-of-range entry.
DOVOVO6_EXPORT qtr::ScreenCaptureKind captureKind(const InputSpecificationState& s);
// Logs the kind, stores it, then adjusts "useSelected" to it.
void setCaptureKind(InputSpecificationState& s, qtr::ScreenCaptureKind kind);
void adjustParametersToSuitCurrentKind(InputSpecificationState& s);

DOVOVO6_EXPORT std::optional<qtr::PickerResult> singleWindowInfo(const InputSpecificationState& s);
// Keeps the old entry when the value cannot be encoded.
DOVOVO6_EXPORT void setSingleWindowInfo(InputSpecificationState& s, const qtr::PickerResult& info);

// The stored display description; none when missing, not Base64 or not a description
// (the last logged at error level).
DOVOVO6_EXPORT std::optional<qtr::ScreenInfo> decodeScreenInfo(const InputSpecificationState& s);
// The connected screen the stored description names.
DOVOVO6_EXPORT std::optional<qtr::Screen> decodeScreen(const InputSpecificationState& s);
// The one among `screens` the stored description names (the store's connected screens).
DOVOVO6_EXPORT std::optional<qtr::Screen> decodeScreen(const InputSpecificationState& s,
                                                       const std::vector<qtr::Screen>& screens);
// Stores the description of the screen under "screen"; false (logged, entry unchanged)
// when it cannot be encoded.
DOVOVO6_EXPORT bool storeScreenInfo(InputSpecificationState& s, const qtr::ScreenInfo& info);

// Stores the display under "screen" and, when asked, makes it the most recent entry of the
// display stack. Nothing changes when the description cannot be encoded (logged).
DOVOVO6_EXPORT void setDisplay(InputSpecificationState& s, const qtr::Screen& display, bool updateDisplayStack);
// Removes every entry with the display's screen number, then appends the display.
void updateDisplayStack(InputSpecificationState& s, const qtr::Screen& display);

// A hash of what the content filter depends on: kind, selection flag, picked window, layer
// type, the caller's extra values, and (for selections) the resolved display.
DOVOVO6_EXPORT std::int64_t filterInputsHashValue(const InputSpecificationState& s,
                                   const std::function<void(qtr::Hasher&)>& extra = nullptr);

// The displays the layer was set to, bottom (oldest) first, the last one on top. Stored
// Base64 under "displayStack" as a Stack ({"array": [...]}); the bare list of earlier
// builds still reads. Text of neither form, or not Base64, reads as empty (logged).
DOVOVO6_EXPORT std::vector<qtr::ScreenInfo> displayStack(const InputSpecificationState& s);
// Stores the stack in the Stack form.
DOVOVO6_EXPORT void setDisplayStack(InputSpecificationState& s, const std::vector<qtr::ScreenInfo>& stack);

DOVOVO6_EXPORT std::optional<qtr::Size> nativeFrameSize(const InputSpecificationState& s);
DOVOVO6_EXPORT void setNativeFrameSize(InputSpecificationState& s, std::optional<qtr::Size> size);

// New capture states. Both throw ModelEncodingError when the display cannot be stored.
// The whole screen (or an area of it) of the given screen.
DOVOVO6_EXPORT InputSpecificationState makeCaptureState(const qtr::Screen& screen, qtr::ScreenCaptureKind kind);
// On the first of `screens` (the connected ones). Without any screen the state has no
// "screen", reads as disconnected, and no native size.
DOVOVO6_EXPORT InputSpecificationState makeCaptureState(qtr::ScreenCaptureKind kind,
                                                        const std::vector<qtr::Screen>& screens);
// As above on the system's screens (tools and tests that make a state outside any store).
DOVOVO6_EXPORT InputSpecificationState makeCaptureState(qtr::ScreenCaptureKind kind);

}  // namespace sckit
}  // namespace dovovo
