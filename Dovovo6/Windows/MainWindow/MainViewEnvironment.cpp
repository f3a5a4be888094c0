#include "Dovovo6/Windows/MainWindow/MainViewEnvironment.h"

#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Windows/MainWindow/HelpMenuCommands.h"

namespace dovovo {

MainWindowSources mainWindowSources(ApplicationContext& context) {
    ApplicationContext* c = &context;
    return {.windows = windowSources(context),
            .errors = &context.applicationErrors,
            .updateCheck = &context.updateCheck,
            .globalShortcuts = &context.globalShortcuts,
            .settings = context.settingsHost(),
            .help = helpMenuCommands(context),
            .now = [c] { return c->shellNow(); },
            .startUp = [c] {
                c->startUp();
                c->completeStartUp();
            }};
}

MainViewEnvironment mainViewEnvironment(const MainWindowSources& sources) {
    const WindowSources& w = sources.windows;
    return {.stores = w.stores,
            .rendering = *w.rendering,
            .appState = *w.appState,
            .recording = *w.recording,
            .recordingHistory = *w.recordingHistory,
            .errors = *sources.errors,
            .delegate = *w.delegate,
            .now = sources.now};
}

MainViewEnvironment mainViewEnvironment(ApplicationContext& context) { return mainViewEnvironment(mainWindowSources(context)); }

}  // namespace dovovo
