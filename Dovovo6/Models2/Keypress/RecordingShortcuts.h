// The application's recording shortcuts as stored: six names with their defaults
// (startRecording Ctrl+Shift+1, stopRecording Ctrl+Shift+2, abortRecording none,
// pauseRecording Ctrl+Shift+P, resumeRecording Ctrl+Shift+R, showControlPanel
// Ctrl+Shift+period), each kept in the user defaults under "KeyboardShortcuts_<name>" as
// key text ("Ctrl+Shift+1"; empty: none). The keypress layers leave the assigned ones out;
// the main window binds them system-wide (GlobalShortcuts).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QKeySequence>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Keypress/KeypressStringConstructor.h"
#include "platform/input/GlobalHotKeys.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {

struct DOVOVO6_EXPORT RecordingShortcut {
    const char* name;
    const char* title;  // what an error calls it
    QKeySequence defaultKeys;
};
// In registration order.
DOVOVO6_EXPORT const std::vector<RecordingShortcut>& recordingShortcuts();

// The stored combination of a name, else its default; a stored value that cannot be read
// gives the default with one warning per name.
DOVOVO6_EXPORT QKeySequence assignedShortcut(const std::string& name,
                                             qtr::UserDefaults& defaults = qtr::UserDefaults::standard());
// The X combination of one key with modifiers; none for an empty sequence or a key it cannot name.
DOVOVO6_EXPORT std::optional<qtr::platform::HotKeyCombination> hotKeyCombination(const QKeySequence& keys);
// The user-defaults key that holds a name's combination ("KeyboardShortcuts_<name>").
DOVOVO6_EXPORT std::string shortcutStorageKey(const std::string& name);
// One key with modifiers as the keypress layers see it (a virtual key code and their
// modifier bits); none for an empty sequence or a key that has no virtual key code.
DOVOVO6_EXPORT std::optional<KeyboardShortcut> keyboardShortcut(const QKeySequence& keys);
// What each name is assigned now, as keypress layers see it.
DOVOVO6_EXPORT KeyboardShortcutLookup assignedKeyboardShortcuts(qtr::UserDefaults& defaults = qtr::UserDefaults::standard());

}  // namespace dovovo
