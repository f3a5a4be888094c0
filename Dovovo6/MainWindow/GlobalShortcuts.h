// The application's global recording shortcuts: six names with their defaults
// (startRecording Ctrl+Shift+1, stopRecording Ctrl+Shift+2, abortRecording none,
// pauseRecording Ctrl+Shift+P, resumeRecording Ctrl+Shift+R, showControlPanel
// Ctrl+Shift+period), each stored in the user defaults under "KeyboardShortcuts_<name>" as
// key text ("Ctrl+Shift+1"; empty: none). Registered system-wide when the main window starts;
// each acts on key release through the application delegate. A combination another
// application holds is an error the user sees, naming the shortcut; the others still work.
// The recording menus show the assigned combinations.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QKeySequence>

#include "Dovovo6/Dovovo6Export.h"
#include "Dovovo6/Models2/Keypress/KeypressStringConstructor.h"
#include "Dovovo6/Views/Settings/Shortcuts/ShortcutRegistrar.h"
#include "platform/input/GlobalHotKeys.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {

class AppDelegate;
class ApplicationContext;

struct DOVOVO6_EXPORT GlobalShortcutDefinition {
    const char* name;
    const char* title;  // what an error calls it
    QKeySequence defaultKeys;
    void (AppDelegate::*action)();
};
// In registration order.
const std::vector<GlobalShortcutDefinition>& globalShortcutDefinitions();

// The stored combination of a name, else its default; a stored value that cannot be read
// gives the default with one warning per name.
QKeySequence assignedShortcut(const std::string& name, qtr::UserDefaults& defaults = qtr::UserDefaults::standard());
// The X combination of one key with modifiers; none for an empty sequence or a key it cannot name.
std::optional<qtr::platform::HotKeyCombination> hotKeyCombination(const QKeySequence& keys);
// The user-defaults key that holds a name's combination ("KeyboardShortcuts_<name>").
DOVOVO6_EXPORT std::string shortcutStorageKey(const std::string& name);
// One key with modifiers as the keypress layers see it (a virtual key code and their
// modifier bits); none for an empty sequence or a key that has no virtual key code.
DOVOVO6_EXPORT std::optional<KeyboardShortcut> keyboardShortcut(const QKeySequence& keys);
// What each name is assigned now, as keypress layers see it.
DOVOVO6_EXPORT KeyboardShortcutLookup assignedKeyboardShortcuts(qtr::UserDefaults& defaults = qtr::UserDefaults::standard());

class DOVOVO6_EXPORT GlobalShortcuts final : public ShortcutRegistrar {
public:
    // Opens the display's registrar; without a display the shortcuts are only shown. The
    // shortcuts act through the context's delegate (nothing before it is known).
    explicit GlobalShortcuts(ApplicationContext& context);
    ~GlobalShortcuts() override;
    // Grabs every assigned combination; returns the errors reported (each also sent to
    // the context's applicationErrors and the "app" logger).
    std::vector<std::string> registerAll();
    bool isRegistered(const std::string& name) const;

    // One name at a time, for the shortcuts pane: the grab released, grabbed again with
    // the name's current combination (the error also reported as registerAll does), and
    // whether another application holds a combination (a trial grab, released at once).
    void disable(const std::string& name) override;
    std::optional<std::string> enable(const std::string& name) override;
    std::optional<std::string> heldElsewhere(const QKeySequence& keys) override;

private:
    std::optional<std::string> registerOne(const GlobalShortcutDefinition& definition);

    ApplicationContext& context_;
    std::unique_ptr<qtr::platform::GlobalHotKeys> hotKeys_;
};

}  // namespace dovovo
