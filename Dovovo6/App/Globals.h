// The process-wide objects of the running application: the application delegate and the
// stores. Main thread.
//
//   Globals::shared().startUp();              // the stores (once, at start-up)
//   Startup::setupGlobals();                  // the delegate's launch routine, then started
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Dovovo6/App/RecordingHistory.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/RecordingStateStore.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

class AppDelegate;
class RendererForPreset;

class Globals {
public:
    static Globals& shared();

    AppDelegate* appDelegate = nullptr;
    std::shared_ptr<Dovovo6Store> optionalStore;
    std::shared_ptr<RenderingStore> rendering;
    std::shared_ptr<V6VideoRecordingStore> optionalGlobalRecordingStore;
    std::shared_ptr<RecordingHistoryStore> recordingHistory;
    qtr::rx::CurrentValueSubject<bool> appStartupComplete{false};

    // Makes and sets up the renderer of a preset; the preset renderer installs itself here.
    using RendererFactory = std::function<qtr::Task<std::shared_ptr<RendererForPreset>>(Preset)>;
    static void setRendererFactory(RendererFactory factory);

    // Creates the four stores (the application store with its middlewares) once.
    void startUp();
    // Drops everything (tests).
    void reset();

private:
    std::vector<qtr::rx::Cancellable> feeds_;
};

struct Startup {
    // Once: the delegate's launch routine when a delegate is set, then start-up is complete.
    static void setupGlobals();
};

}  // namespace dovovo
