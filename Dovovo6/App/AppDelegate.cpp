#include "Dovovo6/App/AppDelegate.h"

#include "QTRVideo2/Update/QTRUpdateController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QFile>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <random>

#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/App/DesktopOpenAlerts.h"
#include "Dovovo6/Rendering/RecordingRenderer.h"
#include "Dovovo6/Extensions/FolderValidation.h"
#include "Dovovo6/Models/Specifications/LayerTypeInstance.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models/Timer/TimerSettings.h"
#include "Dovovo6/Models2/Layers/AddLayers.h"
#include "Dovovo6/Recording/RecordingFolder.h"
#include "Dovovo6/Recording/WindowHiding.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "Dovovo6/Rendering/Rendering.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/App/FeedbackSender.h"
#include "QTRShared2/Extensions/Bundle.h"
#include "QTRShared2/Extensions/StringExtensions.h"
#include "QTRShared2/Extensions/Screen.h"
#include "Dovovo6/Models/Preferences/LoggingOptions.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Runtime/TimerService.h"
#include "QTRShared2/Timing/NamedClock.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRVideo2/Power/SleepControl.h"
#include "platform/screencapture/wayland/ScreenCastPortal.h"

namespace dovovo {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- settings

namespace shellprefs {
namespace {
qtr::UserDefaults& defaults() { return qtr::UserDefaults::standard(); }
}  // namespace
bool haveSetupDefaults() { return defaults().value<bool>("haveSetupDefaults", false); }
void setHaveSetupDefaults(bool on) { defaults().set("haveSetupDefaults", on); }
std::int64_t lastSavedVersion() { return defaults().value<std::int64_t>("lastSavedVersion", 0); }
void setLastSavedVersion(std::int64_t v) { defaults().set("lastSavedVersion", v); }
bool loggingEnabled() { return defaults().value<bool>("loggingEnabled", false); }
bool hideFeedbackView() { return defaults().value<bool>("hideFeedbackView", false); }
}  // namespace shellprefs

namespace {

qtr::LoggerPtr videoLog() { return qtr::Logging::loggerWithID("video"); }

std::optional<std::pair<std::string, std::string>> systemBrowser() {
    QProcess query;
    query.start("xdg-settings", {"get", "default-web-browser"});
    if (!query.waitForFinished(3000) || query.exitCode() != 0) return std::nullopt;
    const auto desktopFile = query.readAllStandardOutput().trimmed().toStdString();
    if (desktopFile.empty()) return std::nullopt;
    auto id = desktopFile;
    if (id.size() > 8 && id.ends_with(".desktop")) id.resize(id.size() - 8);
    auto name = qtr::Bundle::nameOfAppWithBundleID(id, nullptr);
    if (!name) return std::nullopt;
    return std::make_pair(*name, id);
}

std::vector<std::pair<std::string, qtr::Size>> systemScreens() {
    std::vector<std::pair<std::string, qtr::Size>> list;
    for (const auto& s : qtr::Screen::screens()) list.emplace_back(s.displayName(), s.frame().size);
    return list;
}

}  // namespace

// ---------------------------------------------------------------- construction

AppDelegate::AppDelegate(ApplicationContext& context) : AppDelegate(context, Hooks{}) {}

AppDelegate::AppDelegate(ApplicationContext& context, Hooks hooks)
    : context_(context),
      hooks_(std::move(hooks)),
      unfinishedRecording_({[this] { return presetPersistence.folder(); }, [this] { return context_.recordingHistory(); },
                            [this](const RecordingHistory& h) { saveHistoryNow(h); }}) {
    if (!hooks_.preventSleep) hooks_.preventSleep = [] { return qtr::SleepControl::shared().preventDisplayAndSystemSleep(); };
    if (!hooks_.allowSleep) hooks_.allowSleep = [] { qtr::SleepControl::shared().allowDisplayAndSystemSleep(); };
    if (!hooks_.terminate) hooks_.terminate = [] { QCoreApplication::exit(0); };
    if (!hooks_.countdownScreen)
        hooks_.countdownScreen = [](const std::optional<Preset>& preset) -> QScreen* {
            const auto screens = QGuiApplication::screens();
            if (preset) {
                for (const auto& layer : preset->layers) {
                    auto screen = sckit::decodeScreen(layer.specification.state());
                    if (!screen) continue;
                    if (auto* shown = qtr::Screen::qtScreenWithDisplayId(screen->displayID())) return shown;
                }
            }
            return screens.isEmpty() ? nullptr : screens.first();
        };
    if (!hooks_.keyboardAwayForCountdown) hooks_.keyboardAwayForCountdown = setApplicationKeyboardAway;
    if (!hooks_.browser) hooks_.browser = systemBrowser;
    if (!hooks_.screensForDefaults) hooks_.screensForDefaults = systemScreens;
    setDataFolder(StorePersistence::defaultFolder());
    recording_ = std::make_unique<RecordingController>(recordingEnvironment(), hooks_, std::make_unique<CountdownTimer>());
}

// The stores are read when the controller acts: they exist only after the context's start-up.
RecordingControllerEnvironment AppDelegate::recordingEnvironment() {
    RecordingControllerEnvironment env;
    env.presets = [this] { return context_.optionalStore(); };
    env.recordingStore = [this] { return context_.optionalGlobalRecordingStore(); };
    env.history = [this] { return context_.recordingHistory(); };
    env.renderer = [this]() -> std::optional<std::shared_ptr<RendererForPreset>> {
        auto rendering = context_.rendering();
        if (!rendering) return std::nullopt;
        auto state = rendering->optionalState();
        if (!state) return std::shared_ptr<RendererForPreset>();
        // What the owner last announced to the store.
        if (state->rendererForPreset) return state->rendererForPreset;
        return state->rendering ? state->rendering->rendererForPreset() : nullptr;
    };
    env.clock = [this]() -> qtr::Executor& { return context_.shellExecutor(); };
    env.now = [this] { return context_.shellNow(); };
    env.saveHistory = [this](const RecordingHistory& h) { saveHistoryNow(h); };
    env.recordingStopped = [this](const Recording& r) { unfinishedRecording_.forget(r); };
    return env;
}

void AppDelegate::setDataFolder(const std::filesystem::path& folder) {
    presetPersistence = StorePersistence("presets", folder);
    recordHistoryPersistence = StorePersistence("recordings", folder);
    auto notice = [this](const std::string& message) {
        if (hooks_.showError) hooks_.showError(message);
    };
    presetPersistence.setNoticeHandler(notice);
    recordHistoryPersistence.setNoticeHandler(notice);
}

AppDelegate::~AppDelegate() {
    *alive_ = false;
    subscriptions_.clear();
    presetWriter_.sync([] {});
    if (context_.appDelegate == this) context_.appDelegate = nullptr;
}

std::shared_ptr<RendererForPreset> AppDelegate::currentRenderer() const { return recording_->currentRenderer(); }

// ---------------------------------------------------------------- launch

bool AppDelegate::countLaunchAndAskForFeedback(std::int64_t& stored, bool hideFeedback) {
    const auto n = stored;
    const bool due = (n == 10 || (n > 10 && n % 50 == 0)) && !hideFeedback;
    stored = n + 1;
    return due;
}

void AppDelegate::applicationDidFinishLaunching() {
    qtr::ClockState::globalClockState();
    context_.appDelegate = this;
    setupLogging();
    if (!updater) updater = qtr::QTRUpdateController::make();
    // Background checks while "Update Automatically" is on (Settings ▸ Software Update).
    updater->startAutomaticChecks();
    auto& defaults = qtr::UserDefaults::standard();
    auto launches = defaults.value<std::int64_t>("launches", 0);
    // The feedback window opens when it is due and there is a server to send to.
    if (countLaunchAndAskForFeedback(launches, shellprefs::hideFeedbackView()) &&
        feedbackOriginConfigured(feedbackServerFromEnvironment())) {
        QTR_LOG_INFO(loggers::app(), "Feedback is due at launch {}", launches);
        qtr::mainQueue().post([&context = context_] {
            if (context.openFeedbackWindow) context.openFeedbackWindow();
        });
    }
    defaults.set("launches", launches);
}

void AppDelegate::setupLogging() {
    // The saved per-logger choices override the info level the known loggers start at.
    setupLoggingAtLaunch(shellprefs::loggingEnabled());
}

void AppDelegate::setupStateAndListeners() {
    loadPresetStateIntoStore();
    setupDefaultPresets(false);
    loadRecordingHistory();
    recoverUnfinishedRecording();
    listenForRecordingHistoryChange();
    listenForRecordingInProgress();
    listenForPresetChangeNotifications();
    if (auto store = context_.optionalStore()) {
        const bool advanced = store->getState().presets.viewMode == PresetMode::advanced;
        store->dispatch(UIAction(UIAction::ProViewPreviewShowing{advanced}));
    }
    listenForRenderAndLayoutStartupThenForceARelayout();
}

// ---------------------------------------------------------------- persistence

void AppDelegate::loadPresetStateIntoStore() {
    auto store = context_.optionalStore();
    if (!store) return;
    if (shellprefs::lastSavedVersion() < 3 && !std::filesystem::exists(presetPersistence.folder() / presetPersistence.fileName())) {
        shellprefs::setHaveSetupDefaults(false);
        shellprefs::setLastSavedVersion(3);
        return;
    }
    try {
        auto json = presetPersistence.load();
        if (json) {
            try {
                auto state = QTRPresetsState::fromJSON(*json, *store->captureDeviceDirectory());
                store->dispatch(SetPresetsStateOntoStore(state));
            } catch (const std::exception& error) {
                presetPersistence.keepAside(std::string("it does not hold presets (") + error.what() + ")");
            }
        }
        shellprefs::setLastSavedVersion(3);
    } catch (const std::exception& error) {
        QTR_LOG_AT(loggers::app(), ::qtr::log::Level::emergency, "{}", error.what());
        if (hooks_.showError) hooks_.showError(std::string("The presets could not be loaded: ") + error.what());
    }
}

void AppDelegate::loadRecordingHistory() {
    auto history = context_.recordingHistory();
    if (!history) return;
    try {
        auto json = recordHistoryPersistence.load();
        if (!json) return;
        try {
            auto loaded = RecordingHistory::fromJSON(*json);
            history->dispatch(RecordingHistoryAction(RecordingHistoryAction::ReplaceWith{loaded}));
            checkAudioOnly(loaded);
        } catch (const std::exception& error) {
            recordHistoryPersistence.keepAside(std::string("it does not hold a recording history (") + error.what() + ")");
        }
    } catch (const std::exception& error) {
        QTR_LOG_ERROR(loggers::app(), "Could not load the recording history: {}", error.what());
    }
}

void AppDelegate::checkAudioOnly(RecordingHistory loaded) {
    std::weak_ptr<bool> alive = alive_;
    qtr::globalQueue().post([alive, loaded, context = &context_] {
        // Worked out off the main thread; the flags are then set on the history as it is by
        // then, recording by recording, so entries added meanwhile are kept.
        std::vector<std::pair<Recording, bool>> results;
        for (const auto& r : loaded.recordings) {
            if (!r.requiresResoultion) continue;
            auto url = r.url.url();
            if (!url || !url->isLocalFile()) continue;
            results.emplace_back(r, movieIsAudioOnly(url->toLocalFile().toStdString()));
        }
        qtr::mainQueue().post([alive, results, context] {
            if (!alive.lock() || !*alive.lock()) return;  // the context outlives the delegate
            auto store = context->recordingHistory();
            if (!store) return;
            auto current = store->getState();
            bool changed = false;
            for (auto& r : current.recordings) {
                if (!r.requiresResoultion) continue;
                for (const auto& [checked, audioOnly] : results) {
                    if (checked.url.url() != r.url.url() || checked.date != r.date) continue;
                    r.requiresResoultion = false;
                    r.isAudioOnly = audioOnly;
                    changed = true;
                }
            }
            if (changed) store->dispatch(RecordingHistoryAction(RecordingHistoryAction::ReplaceWith{current}));
        });
    });
}

// ---------------------------------------------------------------- unfinished recordings

void AppDelegate::listenForRecordingInProgress() {
    auto store = context_.optionalGlobalRecordingStore();
    if (!store) return;
    std::weak_ptr<bool> alive = alive_;
    subscriptions_.push_back(store->currentRecordingState.sink([this, alive](const V6VideoRecordingState& state) {
        // A recording the writer gave up on (a full disk) has ended once its times are reset
        // (the writer kept or removed its file before): what it kept is listed at once.
        if (state.recordingState == RecordingStatus::notRecording && !state.recordingStartedAtTime.isValid()) {
            qtr::mainQueue().post([this, alive] {
                if (alive.lock() && recording_->noticeRecordingEndedByItself()) unfinishedRecording_.recordingEndedByItself();
            });
            return;
        }
        const bool writing = state.recordingState == RecordingStatus::recording || state.recordingState == RecordingStatus::paused;
        if (!writing || !state.recordingURL) return;
        qtr::mainQueue().post([this, alive, path = *state.recordingURL] {
            if (alive.lock()) unfinishedRecording_.note(path);
        });
    }));
}

void AppDelegate::reportSaveFailure(const std::string& what, const std::string& error, bool& reported) {
    QTR_LOG_ERROR(loggers::app(), "Could not save {}: {}", what, error);
    if (reported) return;  // one message until a save succeeds again
    reported = true;
    if (hooks_.showError) hooks_.showError("Could not save " + what + ": " + error + " (saving will be retried)");
}

void AppDelegate::saveHistoryNow(const RecordingHistory& history) {
    try {
        recordHistoryPersistence.save(history.toJSON());
        historySaveFailureReported_ = false;
    } catch (const std::exception& error) {
        reportSaveFailure("recording history", error.what(), historySaveFailureReported_);
    }
}

void AppDelegate::savePresetsNow(const Json& presets) {
    try {
        presetPersistence.save(presets);
        presetsSaveFailureReported_ = false;
    } catch (const std::exception& error) {
        reportSaveFailure("presets", error.what(), presetsSaveFailureReported_);
    }
}

namespace {

// Newest value wins; written at the end of each interval that saw a change; an unwritable
// value is tried again at the next interval even without a new change.
template <class T>
struct ThrottledSaver : std::enable_shared_from_this<ThrottledSaver<T>> {
    std::chrono::milliseconds interval;
    qtr::Executor* clock = nullptr;      // the intervals' (main thread)
    std::function<bool(const T&)> save;  // false: try again later
    std::optional<T> last;
    std::optional<T> pending;
    bool scheduled = false;
    qtr::Timer timer;

    void offer(const T& value) {
        if (last && *last == value && !pending) return;
        if (pending && *pending == value) return;
        pending = value;
        schedule();
    }
    void schedule() {
        if (scheduled) return;
        scheduled = true;
        std::weak_ptr<ThrottledSaver> weak = this->shared_from_this();
        timer = qtr::Timer::oneShot(*clock, interval, [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->scheduled = false;
            if (!self->pending) return;
            auto value = *self->pending;
            if (self->save(value)) {
                self->last = value;
                if (self->pending && *self->pending == value) self->pending.reset();
            }
            if (self->pending) self->schedule();
        });
    }
};

}  // namespace

void AppDelegate::listenForRecordingHistoryChange(std::chrono::milliseconds interval) {
    auto store = context_.recordingHistory();
    if (!store) return;
    auto saver = std::make_shared<ThrottledSaver<RecordingHistory>>();
    saver->interval = interval;
    saver->clock = &context_.shellExecutor();
    saver->last = store->getState();
    saver->save = [this](const RecordingHistory& h) {
        saveHistoryNow(h);
        return !historySaveFailureReported_;
    };
    subscriptions_.push_back(store->stateChanged.sink([saver](const RecordingHistory& h) { saver->offer(h); }));
    subscriptions_.push_back(qtr::rx::Cancellable([saver] { saver->timer.cancel(); }));
}

void AppDelegate::listenForPresetChangeNotifications(std::chrono::milliseconds interval) {
    auto store = context_.optionalStore();
    if (!store) return;
    auto saver = std::make_shared<ThrottledSaver<QTRPresetsState>>();
    saver->interval = interval;
    saver->clock = &context_.shellExecutor();
    // The main thread hands over a copy; encoding and writing happen on the writer's queue.
    std::weak_ptr<ThrottledSaver<QTRPresetsState>> weakSaver = saver;
    std::weak_ptr<Dovovo6Store> weakStore = store;
    saver->save = [this, weakSaver, weakStore](const QTRPresetsState& s) {
        std::weak_ptr<bool> alive = alive_;
        ++presetWritesInFlight_;
        presetWriter_.async([this, alive, weakSaver, weakStore, saved = presetsToSave(s)] {
            std::optional<std::string> error;
            try {
                presetPersistence.save(saved.toJSON());
            } catch (const std::exception& e) {
                error = e.what();
            }
            qtr::mainQueue().post([this, alive, weakSaver, weakStore, error] {
                if (!alive.lock()) return;
                --presetWritesInFlight_;
                if (!error) {
                    presetsSaveFailureReported_ = false;
                    return;
                }
                reportSaveFailure("presets", *error, presetsSaveFailureReported_);
                // Tried again at the next interval, even without a new change, with the
                // presets as they are now: the failed state may be older than one waiting
                // or already written since.
                auto saver = weakSaver.lock();
                auto current = weakStore.lock();
                if (saver && current) {
                    saver->last.reset();
                    saver->offer(current->getState().presets);
                }
            });
        });
        return true;
    };
    // The defaults made at first launch are written even if nothing changes afterwards.
    if (presetPersistence.status() != StorePersistence::LoadStatus::loaded) saver->offer(store->getState().presets);
    else saver->last = store->getState().presets;
    subscriptions_.push_back(store->stateChanged.sink([saver](const Dovovo6State& s) { saver->offer(s.presets); }));
    subscriptions_.push_back(qtr::rx::Cancellable([saver] { saver->timer.cancel(); }));
}

qtr::SleepAwaiter AppDelegate::shellPause(std::chrono::milliseconds delay) const {
    return qtr::SleepAwaiter{delay, &context_.shellExecutor()};
}

// ---------------------------------------------------------------- default presets

void AppDelegate::setupDefaultPresets(bool force) {
    auto store = context_.optionalStore();
    if (!store) return;
    const auto snapshot = store->getState().presets;
    if (shellprefs::haveSetupDefaults() && !force && !snapshot.presets.empty()) return;
    auto hasName = [&](const std::string& name) {
        return std::any_of(snapshot.presets.begin(), snapshot.presets.end(), [&](const Preset& p) { return p.name == name; });
    };
    const auto screens = hooks_.screensForDefaults();
    std::optional<qtr::Size> firstSize;
    if (!screens.empty())
        firstSize = qtr::Size{std::round(screens.front().second.width), std::round(screens.front().second.height)};
    auto base = [&](const std::string& name, PresetMode mode, bool screenSized) {
        Preset p(name);
        p.renderSettings = RenderSettings::defaultSettings();
        p.mode = mode;
        p.simpleModeState = PresetSimpleModeState{};
        p.simpleModeState.parameters["type"] = "screenOrArea";
        if (screenSized && firstSize) {
            auto video = p.renderSettings.videoSettings;
            video.setScaling(1.0);
            video.setTargetFrameSize(*firstSize);
            p.renderSettings.videoSettings = video;
        }
        return p;
    };
    const auto allScreens = qtr::Screen::screens();
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const auto& name = screens[i].first;
        if (hasName(name)) continue;
        auto preset = base(name, PresetMode::advanced, true);
        preset.isDovovoDefault = true;
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{preset}));
        try {
            if (i >= allScreens.size()) throw std::runtime_error("screen gone");
            auto state = LayerTypeInstance{LayerTypeInstance::SCKitEntireScreen{allScreens[i]}}.makeLayerType(
                allScreens, *store->captureDeviceDirectory());
            addLayer(*store, state, *store->getState().presets.findPreset(preset.id), true);
        } catch (const std::exception&) {
            QTR_LOG_AT(loggers::app(), ::qtr::log::Level::emergency, "Could not create screen capture kit for screen: {}", name);
        }
    }
    if (!hasName("Main Display")) {
        auto main = base("Main Display", PresetMode::simple, true);
        main.isDovovoDefault = true;
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{main}));
    }
    if (auto browser = hooks_.browser()) {
        const auto& [name, id] = *browser;
        QTR_LOG_INFO(loggers::app(), "Add preset for: {}, bundle: {} with ID: {}", name,
                     QUrl::fromLocalFile(QString::fromStdString(qtr::Bundle::urlForApplication(id).value_or("").string())).toString().toStdString(),
                     id);
        if (!hasName(name)) {
            auto preset = base(name, PresetMode::simple, false);
            preset.simpleModeState.parameters["type"] = "application";
            store->dispatch(PresetStoreAction(PresetStoreAction::Add{preset}));
            try {
                auto layer = addLayer(*store, InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::applications)),
                                      *store->getState().presets.findPreset(preset.id), true);
                auto current = *store->getState().presets.findPreset(preset.id);
                qtr::PickerResult pick;
                pick.kind = qtr::ScreenCaptureKind::applications;
                pick.applicationIds = {id};
                store->dispatch(PresetStoreAction::layer(current, layer, PresetLayerAction::SetSingleWindowInfo{pick}));
                store->dispatch(PresetStoreAction::layer(
                    current, layer, PresetLayerAction::ExternalSpecReducer{"set app IDs", [id](InputSpecification& spec) {
                                                                               sckit::setAppIDs(spec, {id}, false);
                                                                           }}));
                store->dispatch(PresetStoreAction::layer(current, layer, PresetLayerAction::ChangeNameAndSetEdited{"Display", true}));
            } catch (const std::exception&) {
                QTR_LOG_AT(loggers::app(), ::qtr::log::Level::emergency, "Could not create screen capture kit for the browser: {}", name);
            }
        }
    }
    const auto after = store->getState().presets;
    for (const auto& p : after.presets)
        if (p.name == "Main Display") {
            store->dispatch(PresetStoreAction(PresetStoreAction::Select{p}));
            break;
        }
    shellprefs::setHaveSetupDefaults(true);
    const auto final = store->getState().presets;
    if (final.viewMode == PresetMode::advanced) {
        auto selected = final.selectedPreset();
        if (!selected || selected->mode == PresetMode::simple)
            for (const auto& p : final.presets)
                if (p.mode == PresetMode::advanced) {
                    store->dispatch(PresetStoreAction(PresetStoreAction::Select{p}));
                    break;
                }
    }
    // Adding presets is not an edit the user can undo.
    store->clearUndoHistory();
}

void AppDelegate::recreateDefaultPresets() {
    qtr::mainQueue().post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock()) return;
        auto store = context_.optionalStore();
        if (!store) return;
        for (const auto& p : store->getState().presets.presets)
            if (p.isDovovoDefault) store->dispatch(PresetStoreAction(PresetStoreAction::Remove{p}));
        setupDefaultPresets(true);
    });
}

RecordingOpener& AppDelegate::recordingOpener() {
    if (!recordingOpener_) recordingOpener_ = std::make_unique<RecordingOpener>(hooks_.recordingOpener);
    return *recordingOpener_;
}

RecordingOpener& AppDelegate::finishedRecordingOpener() {
    if (!finishedRecordingOpener_) {
        // A test's own stand-ins stay; the desktop's, where they fail, say so once a run.
        RecordingOpener::Services services = hooks_.recordingOpener;
        if (!services.openWithDefault)
            services.openWithDefault = [](const std::filesystem::path& file) {
                openFinishedRecordingOrSay(QString::fromStdString(file.string()));
            };
        if (!services.revealInFileManager)
            services.revealInFileManager = [](const std::filesystem::path& file) {
                revealFinishedRecordingOrSay(QString::fromStdString(file.string()));
            };
        finishedRecordingOpener_ = std::make_unique<RecordingOpener>(std::move(services));
    }
    return *finishedRecordingOpener_;
}

qtr::Task<void> AppDelegate::openFinishedRecording(std::filesystem::path url, int retry, double delayBetween) {
    co_await finishedRecordingOpener().openRecording(std::move(url), retry, delayBetween);
}

qtr::Task<void> AppDelegate::openRecording(std::filesystem::path url, int retry, double delayBetween) {
    co_await recordingOpener().openRecording(std::move(url), retry, delayBetween);
}

void AppDelegate::openRecording(const std::filesystem::path& url, bool isAudioOnly) {
    recordingOpener().openRecording(url, isAudioOnly);
}

void AppDelegate::toggleControlPanel() {
    if (hooks_.toggleControlPanel) hooks_.toggleControlPanel();
}

void AppDelegate::restoreMainWindow(const std::string& activationToken) {
    if (hooks_.restoreMainWindow) hooks_.restoreMainWindow(activationToken);
}

void AppDelegate::doCountdown() {
    QTR_LOG_INFO(loggers::app(), "Start countdown...");
    const auto screens = QGuiApplication::screens();
    QScreen* screen = nullptr;
    if (!screens.isEmpty()) {
        static std::mt19937 random{std::random_device{}()};
        screen = screens[std::uniform_int_distribution<int>(0, screens.size() - 1)(random)];
    }
    recording_->showCountdownAlone(screen);
}

// ---------------------------------------------------------------- quit

void AppDelegate::requestQuit(bool ask) {
    ++quitRequests_;
    if (terminating_) return;
    // A quit that does not ask (SIGTERM, SIGINT) goes on while the person is being asked;
    // the alert's answer then finds the quit under way.
    if (quitAlertOpen_ && ask) return;
    recording_->noticeRecordingEndedByItself();
    bool saveAndQuit = false;
    if (recording_->isBusy()) {
        if (ask && hooks_.runAlert) {
            quitAlertOpen_ = true;
            auto answer = hooks_.runAlert({"Are you sure you want to quit?",
                                           "You are currently recording. Do you want to quit anyway (the recording will "
                                           "be stopped & saved)?",
                                           {"Save & Quit", "Continue Recording"},
                                           std::nullopt});
            quitAlertOpen_ = false;
            if (answer.button != 0) return;  // "Continue Recording"
            if (terminating_) return;
        }
        saveAndQuit = true;
    }
    terminating_ = true;
    recording_->refuseStarts();
    // A layer's capture may be waiting for the desktop's chooser (for minutes): it gives up
    // now, or the renderer it belongs to could not stop and the quit would never end.
    qtr::platform::ScreenCastPortal::withdrawAll();
    // The quit is answered once every task started here has finished: the recording is
    // saved before the process ends.
    pendingTerminateReplies_ = 0;
    auto renderer = recordingSide(currentRenderer());
    if (saveAndQuit) ++pendingTerminateReplies_;
    if (renderer) ++pendingTerminateReplies_;
    if (pendingTerminateReplies_ == 0) {
        ++pendingTerminateReplies_;
        replyToTerminate();
        return;
    }
    if (saveAndQuit) qtr::spawn(qtr::mainQueue(), stopAndQuitTask());
    if (renderer) qtr::spawn(qtr::mainQueue(), shutdownTask(renderer));
}

qtr::Task<void> AppDelegate::stopAndQuitTask() {
    // A start under way ends (a countdown has recorded nothing; a renderer starting is
    // stopped once it has started); a recording is stopped and saved.
    if (auto stopped = co_await qtr::attempt([&] { return stopCurrentRecording(); }); !stopped)
        QTR_LOG_ERROR(videoLog(), "Could not stop the recording: {}", stopped.errorMessage());
    co_await qtr::on(qtr::mainQueue());
    replyToTerminate();
}

qtr::Task<void> AppDelegate::shutdownTask(std::shared_ptr<RecordingRenderer> renderer) {
    QTR_LOG_INFO(loggers::app(), "Shutting down rendering due to termination");
    // The recording (when one is being saved) finishes first.
    while (pendingTerminateReplies_ > 1 && recording_->isBusy()) {
        co_await shellPause(50ms);
        co_await qtr::on(qtr::mainQueue());
    }
    if (auto stopped = co_await qtr::attempt([&] { return renderer->stopAndCleanup(); }); !stopped)
        QTR_LOG_WARNING(qtr::Logging::loggerWithID("rendering"), "Could not stop rendering: {}", stopped.errorMessage());
    co_await qtr::on(qtr::mainQueue());
    co_await shellPause(std::chrono::milliseconds(hooks_.shutdownPauseMilliseconds));
    co_await qtr::on(qtr::mainQueue());
    replyToTerminate();
}

void AppDelegate::replyToTerminate() {
    if (--pendingTerminateReplies_ > 0) return;
    applicationWillTerminate();
    hooks_.terminate();
}

void AppDelegate::applicationWillTerminate() {
    subscriptions_.clear();
    presetWriter_.sync([] {});  // a write under way finishes before the last one
    if (auto store = context_.optionalStore()) {
        try {
            presetPersistence.save(presetsToSave(store->getState().presets).toJSON());
        } catch (const std::exception& error) {
            QTR_LOG_ERROR(loggers::app(), "Could not save presets: {}", error.what());
        }
    }
    // The history too: a recording saved by "Save & Quit" would otherwise be lost.
    if (auto history = context_.recordingHistory()) {
        try {
            recordHistoryPersistence.save(history->getState().toJSON());
        } catch (const std::exception& error) {
            QTR_LOG_ERROR(loggers::app(), "Could not save recording history: {}", error.what());
        }
    }
}

}  // namespace dovovo

namespace dovovo {

void AppDelegate::checkForUpdatesAction() { checkForUpdates(true, true, {}); }

void AppDelegate::checkForUpdates(bool beta, bool showDialogIfNoUpdate, std::function<void(bool)> callback) {
    if (!updater) return;
    // Nothing is sent without consent: the profile follows the user's switch (on while unset).
    const auto allowed = qtr::UserDefaults::standard().object(qtr::QTRUpdateController::kSendProfileKey);
    updater->sendProfile = !(allowed && allowed->is_boolean()) || allowed->get<bool>();
    updater->checkBetaUpdates = beta;
    updater->checkForUpdates(showDialogIfNoUpdate, std::move(callback));
}

}  // namespace dovovo
