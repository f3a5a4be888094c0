#include "Dovovo6/Windows/MainWindow/MainViewEnvironment.h"

#include "Dovovo6/App/ApplicationContext.h"

namespace dovovo {

MainViewEnvironment mainViewEnvironment(ApplicationContext& context) {
    const ApplicationContext* c = &context;
    return {.stores = context.storeHolder(),
            .rendering = context.rendering,
            .appState = context.appState,
            .recording = context.optionalGlobalRecordingStore,
            .recordingHistory = context.recordingHistory,
            .errors = context.applicationErrors,
            .delegate = context.appDelegate,
            .now = [c] { return c->shellNow(); }};
}

}  // namespace dovovo
