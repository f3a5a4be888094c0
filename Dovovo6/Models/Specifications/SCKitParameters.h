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

bool showCursor(const InputSpecificationState& s);
void setShowCursor(InputSpecificationState& s, bool value);
bool clickAnimations(const InputSpecificationState& s);
void setClickAnimations(InputSpecificationState& s, bool value);
bool partialMatching(const InputSpecificationState& s);
void setPartialMatching(InputSpecificationState& s, bool value);
bool scKitPermissionGranted(const InputSpecificationState& s);
void setSCKitPermissionGranted(InputSpecificationState& s, bool value);
bool useSelected(const InputSpecificationState& s);

std::vector<std::string> appIDs(const InputSpecificationState& s);
void addAppID(InputSpecificationState& s, const std::string& appID);
void removeAppID(InputSpecificationState& s, const std::string& appID);
// "useSelected" on, the identifiers stored (merged with the stored ones when asked), the
// window list emptied, and the change recorded in the layer's input state every time.
void setAppIDs(InputSpecification& spec, const std::vector<std::string>& appIDs, bool merging);

std::vector<std::uint32_t> windowIDs(const InputSpecificationState& s);
void setWindowIDs(InputSpecificationState& s, const std::vector<std::uint32_t>& ids);

// `singleWindow` for a missing, unreadable or out-of-range entry.
qtr::ScreenCaptureKind captureKind(const InputSpecificationState& s);
// Logs the kind, stores it, then adjusts "useSelected" to it.
void setCaptureKind(InputSpecificationState& s, qtr::ScreenCaptureKind kind);
void adjustParametersToSuitCurrentKind(InputSpecificationState& s);

std::optional<qtr::PickerResult> singleWindowInfo(const InputSpecificationState& s);
// Keeps the old entry when the value cannot be encoded.
void setSingleWindowInfo(InputSpecificationState& s, const qtr::PickerResult& info);

// The stored display description; none when missing, not Base64 or not a description
// (the last logged at error level).
std::optional<qtr::ScreenInfo> decodeScreenInfo(const InputSpecificationState& s);
// The connected screen the stored description names.
std::optional<qtr::Screen> decodeScreen(const InputSpecificationState& s);
// Stores the description of the screen under "screen"; false (logged, entry unchanged)
// when it cannot be encoded.
bool storeScreenInfo(InputSpecificationState& s, const qtr::ScreenInfo& info);

// Stores the display under "screen" and, when asked, makes it the most recent entry of the
// display stack. Nothing changes when the description cannot be encoded (logged).
void setDisplay(InputSpecificationState& s, const qtr::Screen& display, bool updateDisplayStack);
// Removes every entry with the display's screen number, then appends the display.
void updateDisplayStack(InputSpecificationState& s, const qtr::Screen& display);

// A hash of what the content filter depends on: kind, selection flag, picked window, layer
// type, the caller's extra values, and (for selections) the resolved display.
std::int64_t filterInputsHashValue(const InputSpecificationState& s,
                                   const std::function<void(qtr::Hasher&)>& extra = nullptr);

// The displays the layer was set to, bottom (oldest) first, the last one on top. Stored
// Base64 under "displayStack" as a Stack ({"array": [...]}); the bare list of earlier
// builds still reads. Text of neither form, or not Base64, reads as empty (logged).
std::vector<qtr::ScreenInfo> displayStack(const InputSpecificationState& s);
// Stores the stack in the Stack form.
void setDisplayStack(InputSpecificationState& s, const std::vector<qtr::ScreenInfo>& stack);

std::optional<qtr::Size> nativeFrameSize(const InputSpecificationState& s);
void setNativeFrameSize(InputSpecificationState& s, std::optional<qtr::Size> size);

// New capture states. Both throw ModelEncodingError when the display cannot be stored.
// The whole screen (or an area of it) of the given screen.
InputSpecificationState makeCaptureState(const qtr::Screen& screen, qtr::ScreenCaptureKind kind);
// On the first connected screen. Without any screen the state has no "screen", reads as
// disconnected, and no native size.
InputSpecificationState makeCaptureState(qtr::ScreenCaptureKind kind);

}  // namespace sckit
}  // namespace dovovo
