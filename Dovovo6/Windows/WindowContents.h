// What the application's secondary windows show. Each content is made by a replaceable
// factory, so a fuller view can take the place of the one built here without touching the
// windows: the about view (product name and version), the control panel's record buttons,
// the editing canvas of the selected preset, and the developer views (global/rendering/interface/preset state, named
// clocks, statistics, counted instances, the store inspector's log). A content that reads the
// application is handed what it reads (WindowSources), not the context. Main thread.
//
//   windowContents().about = [] { return new MyAboutView; };   // before the window is made
//   QWidget* panel = windowContents().controlPanel(windowSources(context));
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "Dovovo6/App/ApplicationStoreHolder.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

class AppDelegate;
class ApplicationContext;
class GlobalApplicationState;
class Preferences;
class RecordingHistoryStore;
class RenderingStore;
class V6VideoRecordingStore;

// What the application's secondary windows and their contents read, as the application
// context holds it (windowSources below): the holders of its stores, read when a content is
// made or later at each use (several views keep the holder and read it once start-up has made
// what it holds), the application store's holder with its installations, the delegate the
// recording actions go to and the flag of the start-up's end. None is null; the context
// outlives what is handed these.
struct WindowSources {
    AppDelegate* const* delegate = nullptr;
    ApplicationStoreHolder stores;
    const std::shared_ptr<RenderingStore>* rendering = nullptr;
    const std::shared_ptr<V6VideoRecordingStore>* recording = nullptr;
    const std::shared_ptr<RecordingHistoryStore>* recordingHistory = nullptr;
    const std::shared_ptr<GlobalApplicationState>* appState = nullptr;
    const qtr::rx::CurrentValueSubject<bool>* startupComplete = nullptr;
};
DOVOVO6_EXPORT WindowSources windowSources(const ApplicationContext& context);

struct DOVOVO6_EXPORT WindowContentFactories {
    std::function<QWidget*()> about;
    std::function<QWidget*(const WindowSources&)> controlPanel;
    std::function<QWidget*(const WindowSources&)> preview;
    std::function<QWidget*(const WindowSources&)> presetDebugging;
    std::function<QWidget*()> clockDebugging;
    // Seconds of samples shown and seconds between refreshes.
    std::function<QWidget*(double durationToShow, double updateSpeed)> statistics;
    std::function<QWidget*()> instanceCounter;
    // The store inspector; it begins its log with the application store (now or once installed).
    std::function<QWidget*(const WindowSources&)> storeState;
};
// The process's factories; the built-in views until replaced.
DOVOVO6_EXPORT WindowContentFactories& windowContents();

}  // namespace dovovo
