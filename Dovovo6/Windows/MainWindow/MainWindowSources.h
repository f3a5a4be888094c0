// What the main window reads and where it names what it registers, as its owner holds them
// (the application context unpacks itself into one: mainWindowSources()): the holders the
// secondary windows read (the stores, the delegate, the start-up's end), the errors the person
// must see, the Settings window's side (the slots the window fills with its update check and
// its global shortcuts, and the host the menus hand the Settings window), the Help menu's
// commands, the date the automatic start is judged by, and the owner's start-up, which the
// window's start-up gate runs. What they point at outlives the window. Main thread.
//
//   MainWindow window(delegate, mainWindowSources(context));
//   window.startUp();
#pragma once

#include <chrono>
#include <functional>

#include "Dovovo6/App/SettingsHost.h"
#include "Dovovo6/App/UserVisibleError.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Windows/MainWindow/HelpMenu.h"
#include "Dovovo6/Windows/WindowContents.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

class ApplicationContext;
class ShortcutRegistrar;

struct MainWindowSources {
    WindowSources windows;
    qtr::rx::PassthroughSubject<Dovovo6UserVisibleError>* errors = nullptr;
    // The window names its "Check for Updates" and its global shortcuts here while it lives
    // (`settings` reads the same slots).
    std::function<void(bool beta)>* updateCheck = nullptr;
    ShortcutRegistrar** globalShortcuts = nullptr;
    SettingsHost settings;
    HelpMenuCommands help;
    std::function<std::chrono::system_clock::time_point()> now;
    // Makes what the holders above hold, then runs the delegate's launch routine.
    std::function<void()> startUp;
};
DOVOVO6_EXPORT MainWindowSources mainWindowSources(ApplicationContext& context);

}  // namespace dovovo
