// The application's global recording shortcuts (their names, defaults and stored
// combinations: Models2/Keypress/RecordingShortcuts.h). Registered system-wide when the
// main window starts; each acts on key release through the application delegate. A combination another
// application holds is an error the user sees, naming the shortcut; the others still work.
// The recording menus show the assigned combinations.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/App/UserVisibleError.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Keypress/RecordingShortcuts.h"
#include "Dovovo6/Views/Settings/Shortcuts/ShortcutRegistrar.h"
#include "platform/input/GlobalHotKeys.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

class AppDelegate;

struct DOVOVO6_EXPORT GlobalShortcutDefinition {
    const char* name;
    const char* title;  // what an error calls it
    QKeySequence defaultKeys;
    void (AppDelegate::*action)();
};
// In registration order.
const std::vector<GlobalShortcutDefinition>& globalShortcutDefinitions();

class DOVOVO6_EXPORT GlobalShortcuts final : public ShortcutRegistrar {
public:
    // Opens the display's registrar; without a display the shortcuts are only shown. The
    // shortcuts act through the delegate in `delegate`, read at each press (nothing while it
    // is null); the errors the user must see go to `errors`. Both outlive the shortcuts.
    GlobalShortcuts(AppDelegate* const& delegate, qtr::rx::PassthroughSubject<Dovovo6UserVisibleError>& errors);
    ~GlobalShortcuts() override;
    // Grabs every assigned combination; returns the errors reported (each also sent to
    // the errors given and the "app" logger).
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

    AppDelegate* const& delegate_;
    qtr::rx::PassthroughSubject<Dovovo6UserVisibleError>& errors_;
    std::unique_ptr<qtr::platform::GlobalHotKeys> hotKeys_;
};

}  // namespace dovovo
