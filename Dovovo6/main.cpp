// Dovovo6: screen, camera and audio recorder.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

#include "AppInfoGenerated.h"
#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/App/AppDelegateAlerts.h"
#include "Dovovo6/App/AppDelegateInstanceLock.h"
#include "Dovovo6/App/InstanceStart.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/App/StorePersistence.h"
#include "Dovovo6/App/ResourceShortageResponse.h"
#include "Dovovo6/App/DBusService.h"
#include "Dovovo6/App/DiscoveredCaptureDevices.h"
#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Windows/FeedbackView.h"
#include "Dovovo6/Windows/ShellMenus.h"
#include "Dovovo6/Audio/GlobalAudioState.h"
#include "Dovovo6/Interface/Map/InterfaceMap.h"
#include "Dovovo6/FrameSources/RunningApplicationsMonitor.h"
#include "Dovovo6/Views/Settings/SettingsWindow.h"
#include "Dovovo6/Windows/MainWindow/MainWindow.h"
#include "Dovovo6/FrameSources/FrameSource/FrameSourceFactory.h"
#include "Dovovo6/Models/Specifications/ContentFilters.h"
#include "Dovovo6/Models2/Keypress/KeypressListening.h"
#include "Dovovo6/ScreenHighlighting/PresetToHighlighterBridge.h"
#include "Dovovo6/Models2/Middleware/PresetMiddleware.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Rendering/Telemetry.h"
#include "Dovovo6/Models2/Preset/SimpleModeLayerSync.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Windows/AboutCommand.h"
#include "Dovovo6/Windows/ApplicationWindows.h"
#include "Dovovo6/Recording/WindowHiding.h"
#include "Dovovo6/Windows/MainWindow/LayerContextMenuCommands.h"
#include "Dovovo6/Windows/MenuBarExtra.h"
#include "QTRShared2/AskPermissions/AskPermissionUI.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRVideo2/Highlighter/HighlightWindows.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Views/Kit/Alerts.h"
#include "QTRShared2/Views/Kit/Look.h"
#include "platform/portalparent/PortalParentWindow.h"
#include "platform/screencapture/ScreenMemory.h"
#include "platform/screencapture/wayland/ScreenCastPortal.h"
#include "platform/screencapture/wayland/ScreenCastTokens.h"

namespace {

int signalPipe[2] = {-1, -1};

void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &byte, 1);
}

// The kit's alert: the texts as written ("Save & Quit" is no Alt+Space), the buttons in the
// order given, the first the default.
dovovo::AlertAnswer runAlert(const dovovo::AlertSpec& spec) {
    qtr::kit::Alert alert{QString::fromStdString(spec.messageText), QString::fromStdString(spec.informativeText), {}};
    for (std::size_t i = 0; i < spec.buttons.size(); ++i)
        alert.buttons.push_back({QString::fromStdString(spec.buttons[i]), static_cast<int>(i)});
    if (spec.suppressionTitle) alert.suppressionText = QString::fromStdString(*spec.suppressionTitle);
    std::unique_ptr<QMessageBox> box(qtr::kit::makeAlert(nullptr, alert));
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    // The one who asked may close it (a stop of the start that asks).
    if (spec.handle) spec.handle->close = [&box] { box->done(0); };
    box->exec();
    if (spec.handle) spec.handle->close = nullptr;
    dovovo::AlertAnswer answer;
    // The kit keeps each button's tag on it.
    if (QAbstractButton* clicked = box->clickedButton(); clicked && box->buttons().contains(clicked))
        answer.button = clicked->property("qtrAlertTag").toInt();
    answer.suppressed = box->checkBox() && box->checkBox()->isChecked();
    return answer;
}

}  // namespace

int main(int argc, char** argv) {
    // The launcher's activation token, for a second start to hand the running recorder: a
    // Wayland session raises its window only for one.
    const QString activationToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    // A file-size limit (ulimit -f) met by a write is a failed write (EFBIG) that the movie
    // and the data files report and survive, not a signal that ends the process mid-take.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    // On Qt's Wayland platform the monitors (and their scale) are the application's screens.
    dovovo::listApplicationScreensOnNativeWayland();
    QApplication::setApplicationName(QTR_APP_NAME);
    QApplication::setApplicationVersion(QTR_APP_VERSION);
    QApplication::setDesktopFileName(QTR_APP_ID);
    QApplication::setQuitOnLastWindowClosed(false);
    // "Save & Quit", "Output & Monitored": an ampersand in a control's text is shown as written.
    qtr::kit::useLiteralAmpersands();
    // With DOVOVO6_UI_MAP set, the map of what is on screen that tests drive the windows by.
    const auto interfaceMap = dovovo::InterfaceMap::installFromEnvironment();

    // Memory or threads that run out stop a recording with its movie kept, not the process;
    // a start without the room for the reserve that allows it ends here.
    if (!dovovo::holdMemoryReserveAtStart()) std::_Exit(1);

    // Folders that take no file (a read-only home) end the start before anything is read:
    // every change would be lost at the quit.
    if (const auto problem = dovovo::StorePersistence::startUpFolderProblem()) {
        dovovo::showStartUpProblem(*problem);
        return 1;
    }

    // One recorder per user, decided before any of its files is read: the lock beside the
    // data files. A second start asks the running recorder to bring its main window back
    // and ends; one that cannot reach it says so in a window and ends.
    dovovo::InstanceLock instanceLock(dovovo::StorePersistence::defaultFolder() / "instance.lock");
    auto bus = QDBusConnection::sessionBus();
    const auto instanceStart = dovovo::decideInstanceStart(instanceLock, bus);
    if (instanceStart == dovovo::InstanceStart::refused) return 1;
    if (instanceStart == dovovo::InstanceStart::handOver) {
        // Brought back only once the running recorder said so; one that does not answer is said.
        if (!dovovo::handOverToRunningInstance(instanceLock, bus, activationToken)) return 1;
        std::fprintf(stderr, "Dovovo6 is already running: its main window is brought back\n");
        return 0;
    }

    // Before our first window maps: where a compositing manager draws the desktop, the screen
    // as it is now is the only picture of what will lie beneath our windows, which every
    // display capture leaves out (platform/screencapture/ScreenMemory.h). Kept for the run.
    const auto screenBeforeOurWindows =
        qtr::platform::ScreenMemory::seed(std::nullopt, {static_cast<std::int32_t>(::getpid())});

    // Before our first window takes the keyboard: the recording's walk hands it back to
    // the window that had it (Recording/WindowHiding.h).
    dovovo::followActiveWindows();

    // A screen-cast tokens file that cannot be read is said in the application's log.
    qtr::platform::ScreenCastTokens::setProblemLog(
        [](const std::string& line) { QTR_LOG_ERROR(dovovo::loggers::app(), "{}", line); });

    // Device layers find their cameras and microphones among the discovered devices.
    // The context hands them to its store and to every part it starts.
    const auto captureDevices = std::make_shared<dovovo::DiscoveredCaptureDevices>();

    // The stores, the delegate, the renderer factory and the error channel the application
    // shares; every window, menu and the renderer's builder is handed this one. (The process
    // leaves through _Exit below, so it is not torn down after the windows either.)
    dovovo::ApplicationContext context;
    context.setCaptureDevices(captureDevices);
    // Simple-mode presets get their managed layers from their capture type.
    context.setSimpleModeSynchronizer([](dovovo::Dovovo6Store& store, const dovovo::Preset& preset,
                                         const std::string& reason) {
        dovovo::synchronizeSimpleModePropsToLayers(store, preset, preset, reason);
    });

    dovovo::ShellMainWindow* mainWindow = nullptr;
    // The preview, control panel, about box and developer windows, made once the stores exist.
    std::optional<dovovo::ApplicationWindows> windows;
    // Alerts that do not wait never pile up: one window per title.
    dovovo::OneAlertPerKind alerts([&mainWindow]() -> QWidget* { return mainWindow; });
    dovovo::AppDelegate::Hooks hooks;
    hooks.showStartFailure = [&alerts](const std::string& title, const std::string& text) {
        alerts.show(QString::fromStdString(title), QString::fromStdString(text));
    };
    hooks.toggleControlPanel = [&windows] {
        if (windows) windows->toggleControlPanel();
    };
    hooks.runAlert = runAlert;
    hooks.showError = [&mainWindow](const std::string& message) {
        auto* box = qtr::kit::makeAlert(mainWindow, qtr::kit::Alert{QString::fromStdString(message), QString(), {},
                                                                    qtr::kit::AlertStyle::critical});
        box->setWindowTitle(QApplication::applicationDisplayName());
        box->setModal(false);
        box->show();
    };
    // A settings save that cannot be written whole is said in a window too, as the presets' are.
    qtr::UserDefaults::standard().setSaveFailureHandler([showError = hooks.showError](const std::string& message) {
        qtr::mainQueue().post([showError, message] { showError(message); });
    });
    hooks.restoreMainWindow = [&mainWindow](const std::string& activationToken) {
        if (mainWindow) mainWindow->restore(QString::fromStdString(activationToken));
    };
    dovovo::AppDelegate delegate(context, hooks);
    dovovo::ResourceShortageResponse shortageResponse(delegate, context);
    // "Quit App" of the permissions form quits as every quit does: a recording is saved.
    qtr::AskPermissionUI::setQuitHandler([&delegate] { delegate.requestQuit(false); });
    // The stores and the interface flags are made before any window or menu asks for them;
    // the launch routine that loads what they hold runs from the main window's start-up gate.
    delegate.applicationDidFinishLaunching();
    context.startUp();
    windows.emplace(dovovo::windowSources(context), dovovo::Preferences::shared());
    dovovo::MainWindow window(delegate, dovovo::mainWindowSources(context));
    mainWindow = &window;

    // SIGTERM and SIGINT are "Save & Quit" without asking.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }
    QSocketNotifier quitNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, [&] {
        char byte;
        [[maybe_unused]] auto n = ::read(signalPipe[0], &byte, 1);
        delegate.requestQuit(false);
    });

    dovovo::DBusRecordingService service(delegate);
    QObject::connect(&delegate, &dovovo::AppDelegate::startupCompleted, [&service] { service.registerOnSessionBus(); });

    // With "emitTracing" on, spans go to the collector the environment names.
    dovovo::GlobalTelemetry::setUpIfEnabled();
    // Outlines around the captured layers on the screens, refreshed at the preference's rate.
    qtr::Highlighter::setDefaultWindowFactory(qtr::qtHighlightWindowFactory());
    context.highlighter()->startUpdateTimer(dovovo::Preferences::shared().highlightingUpdateInterval());
    // Typed keys reach the keypress layers (and their captions) from launch on.
    dovovo::startKeypressListeningAtLaunch();
    // The selected preset gets a live renderer (its synchroniser, sources and composition).
    // The audio conductor of the selected preset, replaced after a restart of the sound server.
    dovovo::GlobalAudioState::installSoundServerIO();
    auto audio = dovovo::GlobalAudioState::create(
        dovovo::GlobalAudioState::conductorFactory(context.optionalStore(), context.actors), context.actors);
    dovovo::GlobalAudioState::install(audio);
    if (auto appState = context.appState()) appState->setAudio(audio);
    dovovo::PresetRendererEnvironment rendererEnvironment;
    // The renderer, its synchroniser, layer renderer and sources take their actors from the
    // context's factory.
    rendererEnvironment.actors = context.actors;
    // The recording's timers (the automatic stop, the rate adaptation) tick on a queue of
    // their own, so layout work of the renderer's queue does not delay them; the fixed grid
    // of rendered frames has a thread of its own in the layer renderer.
    static auto* recordingClock = new qtr::SerialQueue("com.dovovo.recording-clock");
    rendererEnvironment.recordingScheduler = qtr::rx::executorScheduler(*recordingClock);
    rendererEnvironment.takeSoundFrom(audio);
    rendererEnvironment.userVisibleError = [&context](const std::string& message) {
        context.applicationErrors.send(dovovo::Dovovo6UserVisibleError::now(message));
    };
    // The conductor's own errors (a microphone that went away) reach the user the same way.
    auto audioErrors = audio->userVisibleErrors().sink([&context](const std::string& message) {
        qtr::mainQueue().post([&context, message] { context.applicationErrors.send(dovovo::Dovovo6UserVisibleError::now(message)); });
    });
    // Application and window layers follow their applications as they start and quit.
    rendererEnvironment.synchronizer.subscribeToRunningApps =
        [monitor = context.runningApplications()](std::function<void(const std::vector<std::string>&)> handler) {
            return monitor->appsHaveChanged().sink(
                [handler](const dovovo::RunningAppChange& change) { handler(change.appIDs); });
        };
    // The layers' screen captures report what they show to the context's highlighter.
    rendererEnvironment.synchronizer.makeSource = [highlighter = context.highlighter(), actors = context.actors](
                                                      dovovo::Preset preset, dovovo::PresetLayer layer) {
        return dovovo::FrameSourceFactory::make(std::move(preset), std::move(layer), highlighter, actors);
    };
    rendererEnvironment.highlights = context.highlighter();
    // Recordings report what the user must see in alerts that do not wait.
    rendererEnvironment.alert = [&alerts](const std::string& title, const std::string& text) {
        qtr::mainQueue().post([&alerts, title, text] { alerts.show(QString::fromStdString(title), QString::fromStdString(text)); });
    };
    // The finished movie opens through the delegate (as the user chose to open movies).
    rendererEnvironment.openRecording = [&delegate](const std::string& path) {
        qtr::spawn(qtr::mainQueue(), delegate.openFinishedRecording(path, 5, 2.0));
    };
    // Nothing is composed while no screen shows the preview (the simple mode, a minimised
    // window) and no recording runs.
    rendererEnvironment.restsWhileNoPreviewShows = true;
    rendererEnvironment.applicationRecordingStore = context.optionalGlobalRecordingStore();
    rendererEnvironment.applicationState = context.appState();
    rendererEnvironment.openFile = [](const std::string& path) {
        qtr::mainQueue().post([path] { QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))); });
    };
    context.openFeedbackWindow = [&context] { dovovo::showFeedbackWindow(context.optionalStore()); };
    context.setRendererFactory(
        dovovo::presetRendererBuilder(context.optionalStore(), rendererEnvironment));
    if (auto store = context.optionalStore(); store && !store->undoManager())
        store->setUndoManager(std::make_shared<dovovo::UndoManager>());
    window.recordingState().follow(context.optionalGlobalRecordingStore());
    // The tray item; while a tray shows it, closing the main window only hides it.
    dovovo::Dovovo6MenuBarExtra tray(context.appDelegate, context.optionalGlobalRecordingStore(),
                                     [&context] { dovovo::SettingsWindow::showShared(context.settingsHost()); },
                                     [&delegate] { delegate.requestQuit(true); });
    tray.recordingState().follow(context.optionalGlobalRecordingStore());
    tray.show();
    window.setHidesOnClose([&tray] { return tray.isShownByHost(); });
    dovovo::installAboutCommand(window.menuBar(), [&windows] { windows->showAboutBox(); });
    dovovo::installLayerCommandGroups();
    window.show();
    // On a Wayland session the screen permission is asked for in the desktop's chooser.
    qtr::platform::ScreenCastPortal::installAsPermissionRequest();
    // The desktop's screen-cast chooser belongs to the main window (and stays over it).
    auto unfollowParent = qtr::platform::followPortalParentWindow(
        window.windowHandle(), [](std::string handle) { qtr::platform::ScreenCastPortal::setDefaultParentWindow(std::move(handle)); });
    // The start-up of the stores' users runs once the main window shows (the window's gate
    // then moves from the start-up screen to the application); then the windows follow
    // their preferences and those left open reopen.
    qtr::mainQueue().post([&window, &windows] {
        window.startUp();
        windows->installObservers();
        windows->openWindowsAtLaunch();
    });
    // A start that ran out of memory or threads on the way is not left half made.
    if (dovovo::reportShortageDuringStart()) std::_Exit(1);
    const int code = QApplication::exec();
    unfollowParent();
    dovovo::GlobalTelemetry::shutdown();
    windows->cancelObservers();
    // The stores go while the application object and the windows still exist.
    context.reset();
    qtr::UserDefaults::standard().synchronize();
    std::fflush(nullptr);
    // The process-wide device caches are not torn down in an order that is safe at exit;
    // everything that must outlive the process has been written above.
    std::_Exit(code);
}
