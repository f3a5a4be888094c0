#include "Dovovo6/App/AppDelegate.h"

#include "QTRVideo2/Update/QTRUpdateController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QSaveFile>
#include <QScreen>
#include <QFile>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <random>

#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Rendering/RecordingRenderer.h"
#include "Dovovo6/Extensions/FolderValidation.h"
#include "Dovovo6/Models/Specifications/LayerTypeInstance.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models/Timer/TimerSettings.h"
#include "Dovovo6/Models2/Layers/AddLayers.h"
#include "Dovovo6/Recording/RecordingFolder.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "Dovovo6/Rendering/Rendering.h"
#include "Dovovo6/Views/Settings/Preferences.h"
#include "Dovovo6/App/FeedbackSender.h"
#include "QTRShared2/Extensions/Bundle.h"
#include "QTRShared2/Runtime/DataFiles.h"
#include "QTRShared2/Extensions/StringExtensions.h"
#include "QTRShared2/Extensions/Screen.h"
#include "Dovovo6/Views/Settings/Logging/LoggingOptions.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Runtime/TimerService.h"
#include "QTRShared2/Timing/NamedClock.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRVideo2/Power/SleepControl.h"

namespace dovovo {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- settings

namespace shellprefs {
namespace {
qtr::UserDefaults& defaults() { return qtr::UserDefaults::standard(); }
}  // namespace
bool showCountdownTimer() { return defaults().value<bool>("showCountdownTimer", true); }
double countdownTimerDuration() {
    auto v = defaults().object("countdownTimerDuration");
    if (!v || !v->is_number()) return 3.0;
    return v->get<double>();
}
bool dontTryToSleepSystemOnRecord() { return defaults().value<bool>("dontTryToSleepSystemOnRecord", false); }
bool showAlertWhenAbortingRecording() { return defaults().value<bool>("showAlertWhenAbortingRecording", true); }
void setShowAlertWhenAbortingRecording(bool on) { defaults().set("showAlertWhenAbortingRecording", on); }
bool haveSetupDefaults() { return defaults().value<bool>("haveSetupDefaults", false); }
void setHaveSetupDefaults(bool on) { defaults().set("haveSetupDefaults", on); }
std::int64_t lastSavedVersion() { return defaults().value<std::int64_t>("lastSavedVersion", 0); }
void setLastSavedVersion(std::int64_t v) { defaults().set("lastSavedVersion", v); }
bool loggingEnabled() { return defaults().value<bool>("loggingEnabled", false); }
bool hideFeedbackView() { return defaults().value<bool>("hideFeedbackView", false); }
}  // namespace shellprefs

namespace {

qtr::LoggerPtr videoLog() { return qtr::Logging::loggerWithID("video"); }

bool isBusy(RecordingStatus s) {
    return s == RecordingStatus::countdown || s == RecordingStatus::starting || s == RecordingStatus::recording ||
           s == RecordingStatus::paused;
}

std::optional<RecordingStatus> currentStatus(const ApplicationContext& context) {
    auto store = context.optionalGlobalRecordingStore;
    if (!store) return std::nullopt;
    return store->getState().recordingState;
}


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

// Whether the movie holds any stream: false when it holds none or is no movie at all,
// nothing when it cannot be probed (no ffprobe).
std::optional<bool> movieHasStreams(const std::string& path) {
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=index", "-of", "csv=p=0", QString::fromStdString(path)});
    if (!probe.waitForStarted(5000)) return std::nullopt;
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit) return std::nullopt;
    return probe.exitCode() == 0 && !probe.readAllStandardOutput().trimmed().isEmpty();
}

std::vector<std::pair<std::string, qtr::Size>> systemScreens() {
    std::vector<std::pair<std::string, qtr::Size>> list;
    for (const auto& s : qtr::Screen::screens()) list.emplace_back(s.displayName(), s.frame().size);
    return list;
}

}  // namespace

// ---------------------------------------------------------------- construction

AppDelegate::AppDelegate(ApplicationContext& context) : AppDelegate(context, Hooks{}) {}

AppDelegate::AppDelegate(ApplicationContext& context, Hooks hooks) : context_(context), hooks_(std::move(hooks)) {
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
    if (!hooks_.browser) hooks_.browser = systemBrowser;
    if (!hooks_.screensForDefaults) hooks_.screensForDefaults = systemScreens;
    setDataFolder(StorePersistence::defaultFolder());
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

std::shared_ptr<RendererForPreset> AppDelegate::currentRenderer() const {
    auto rendering = context_.rendering;
    if (!rendering) return nullptr;
    auto state = rendering->optionalState();
    if (!state) return nullptr;
    // What the owner last announced to the store.
    if (state->rendererForPreset) return state->rendererForPreset;
    return state->rendering ? state->rendering->rendererForPreset() : nullptr;
}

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
    if (auto store = context_.optionalStore) {
        const bool advanced = store->getState().presets.viewMode == PresetMode::advanced;
        store->dispatch(UIAction(UIAction::ProViewPreviewShowing{advanced}));
    }
    listenForRenderAndLayoutStartupThenForceARelayout();
}

// ---------------------------------------------------------------- persistence

void AppDelegate::loadPresetStateIntoStore() {
    auto store = context_.optionalStore;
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
    auto history = context_.recordingHistory;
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
            auto store = context->recordingHistory;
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

std::filesystem::path AppDelegate::recordingInProgressFile() const {
    return presetPersistence.folder() /
           (std::string("recording-in-progress") + (StorePersistence::testMarkerSet() ? "-testing.json" : ".json"));
}

void AppDelegate::recoverUnfinishedRecording() {
    std::filesystem::path file;
    try {
        file = recordingInProgressFile();
    } catch (const std::exception& error) {
        QTR_LOG_ERROR(loggers::app(), "Could not look for an unfinished recording: {}", error.what());
        return;
    }
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return;
    std::optional<Recording> recording;
    // Read as the data files are: a pipe or a device in its place must not hold the start.
    const auto read = qtr::readDataFile(file);
    if (read.status == qtr::DataFileRead::Status::refused) {
        QTR_LOG_ERROR(loggers::app(), "The note of an unfinished recording {} cannot be read: it {}", file.string(),
                      read.problem);
    } else if (read.status == qtr::DataFileRead::Status::read) {
        try {
            recording = Recording::fromJSON(qtr::parseDataJSON<Json>(read.bytes));
        } catch (const std::exception& error) {
            QTR_LOG_ERROR(loggers::app(), "The note of an unfinished recording {} cannot be read: {}", file.string(),
                          error.what());
        }
    }
    recordingInProgress_.reset();
    std::filesystem::remove(file, ec);
    auto history = context_.recordingHistory;
    if (!recording || !history) return;
    const auto url = recording->url.url();
    if (!url || !url->isLocalFile()) return;
    const auto path = url->toLocalFile().toStdString();
    if (!std::filesystem::exists(path, ec) || std::filesystem::file_size(path, ec) == 0 || ec) {
        QTR_LOG_INFO(loggers::app(), "The unfinished recording {} is gone; nothing to add to the history", path);
        return;
    }
    for (const auto& known : history->getState().recordings)
        if (known.url.url() == url) return;
    recording->requiresResoultion = false;
    recording->isAudioOnly = movieIsAudioOnly(path);
    history->dispatch(RecordingHistoryAction(RecordingHistoryAction::AddRecording{*recording}));
    saveHistoryNow(history->getState());
    QTR_LOG_WARNING(loggers::app(), "The recording {} was not finished when the recorder last ended; it is in the history",
                    path);
}

void AppDelegate::listenForRecordingInProgress() {
    auto store = context_.optionalGlobalRecordingStore;
    if (!store) return;
    std::weak_ptr<bool> alive = alive_;
    subscriptions_.push_back(store->currentRecordingState.sink([this, alive](const V6VideoRecordingState& state) {
        const bool writing = state.recordingState == RecordingStatus::recording || state.recordingState == RecordingStatus::paused;
        if (!writing || !state.recordingURL) return;
        qtr::mainQueue().post([this, alive, path = *state.recordingURL] {
            if (alive.lock()) noteRecordingInProgress(path);
        });
    }));
}

void AppDelegate::noteRecordingInProgress(const std::string& path) {
    if (recordingInProgress_ == path) return;
    // A note still there belongs to an earlier recording that was never stopped here.
    recoverUnfinishedRecording();
    Recording recording{qtr::BookmarkedURL(QUrl::fromLocalFile(QString::fromStdString(path))), std::chrono::system_clock::now()};
    try {
        const auto file = recordingInProgressFile();
        const auto bytes = recording.toJSON().dump(2);
        QSaveFile out(QString::fromStdString(file.string()));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
            !out.commit())
            throw std::runtime_error(out.errorString().toStdString());
        recordingInProgress_ = path;
    } catch (const std::exception& error) {
        QTR_LOG_ERROR(loggers::app(), "Could not note the recording {} as under way: {}", path, error.what());
    }
}

void AppDelegate::forgetRecordingInProgress(const Recording& recording) {
    const auto url = recording.url.url();
    if (!recordingInProgress_ || !url || url->toLocalFile().toStdString() != *recordingInProgress_) return;
    recordingInProgress_.reset();
    std::error_code ec;
    try {
        std::filesystem::remove(recordingInProgressFile(), ec);
    } catch (const std::exception& error) {
        QTR_LOG_ERROR(loggers::app(), "Could not remove the note of the recording under way: {}", error.what());
    }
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
    auto store = context_.recordingHistory;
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
    auto store = context_.optionalStore;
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
    auto store = context_.optionalStore;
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
        auto store = context_.optionalStore;
        if (!store) return;
        for (const auto& p : store->getState().presets.presets)
            if (p.isDovovoDefault) store->dispatch(PresetStoreAction(PresetStoreAction::Remove{p}));
        setupDefaultPresets(true);
    });
}

// ---------------------------------------------------------------- recording

bool AppDelegate::preventSleepForRecording() {
    if (shellprefs::dontTryToSleepSystemOnRecord()) return true;
    if (hooks_.preventSleep()) return true;
    if (!hooks_.runAlert) return true;
    auto answer = hooks_.runAlert({"Could not prevent system sleep",
                                   "We were unable to stop the display sleeping. The recording may fail if the display "
                                   "or system goes to sleep. To record without asking, turn off \"Prevent Display and "
                                   "System sleep while recording\" in Settings \u25B8 Recording.",
                                   {"Carry On", "Cancel"},
                                   std::nullopt});
    // "Cancel" abandons the start.
    return answer.button != 1;
}

// ---------------------------------------------------------------- the recording gate

void AppDelegate::becomeIdle() {
    phase_ = RecordingPhase::idle;
    rendererStarting_ = false;
    stopWanted_ = abortWanted_ = false;
    recordingSide_.reset();
    ++idleCount_;
}

void AppDelegate::noticeRecordingEndedByItself() {
    if (phase_ != RecordingPhase::recording) return;
    if (currentStatus(context_) != RecordingStatus::notRecording) return;
    QTR_LOG_INFO(videoLog(), "The recording ended by itself");
    becomeIdle();
    hooks_.allowSleep();
}

void AppDelegate::startRecording() {
    if (terminating_) return;
    noticeRecordingEndedByItself();
    switch (phase_) {
        case RecordingPhase::idle:
            // A recording not made through these actions (the continuous test) is left alone.
            if (auto status = currentStatus(context_); status && isBusy(*status)) return;
            break;
        case RecordingPhase::starting:
            // A scheduled start still waiting for its moment runs the start sequence again;
            // any other start under way is left to finish.
            if (!automaticStartTimer_ || stopWanted_) return;
            automaticStartTimer_.reset();
            break;
        case RecordingPhase::recording:
            return;
        case RecordingPhase::stopping:
            startAfterStop_ = true;
            return;
    }
    beginStartAttempt(0);
}

void AppDelegate::beginStartAttempt(int delayMilliseconds) {
    phase_ = RecordingPhase::starting;
    stopWanted_ = abortWanted_ = false;
    recordingSide_.reset();
    const auto attempt = ++attempt_;
    qtr::spawn(qtr::mainQueue(), beginStartSequence(attempt, delayMilliseconds));
}

bool AppDelegate::startGoesOn(std::uint64_t attempt) {
    if (!isCurrentStart(attempt)) return false;
    if (!stopWanted_) return true;
    QTR_LOG_INFO(videoLog(), "The start was stopped before anything was recorded");
    endStartWithoutRecording();
    return false;
}

void AppDelegate::endStartWithoutRecording() {
    automaticStartTimer_.reset();
    if (countdownTimer.isShowing()) countdownTimer.cancel();
    becomeIdle();
    if (auto store = context_.optionalGlobalRecordingStore;
        store && store->getState().recordingState != RecordingStatus::notRecording)
        store->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::notRecording}));
    hooks_.allowSleep();
}

qtr::Task<void> AppDelegate::beginStartSequence(std::uint64_t attempt, int delayMilliseconds) {
    std::weak_ptr<bool> alive = alive_;
    if (delayMilliseconds > 0) {
        co_await shellPause(std::chrono::milliseconds(delayMilliseconds));
        co_await qtr::on(qtr::mainQueue());
        if (!alive.lock()) co_return;
    }
    if (!startGoesOn(attempt)) co_return;
    const bool carryOn = preventSleepForRecording();  // may ask, modally
    if (!alive.lock()) co_return;
    if (!carryOn) {
        if (isCurrentStart(attempt)) endStartWithoutRecording();
        co_return;
    }
    if (!startGoesOn(attempt)) co_return;
    auto store = context_.optionalStore;
    if (store) {
        if (auto preset = store->getState().presets.selectedPreset()) {
            const auto& start = preset->renderSettings.timerSettings.start;
            if (start.type != TimerInstruction::TimeType::notSet) {
                const double now = std::chrono::duration<double>(context_.shellNow().time_since_epoch()).count() -
                                   coding::kSecondsFrom1970To2001;
                if (auto target = start.targetDate(now)) {
                    scheduleAutomaticStart(wallClockTime(*target));
                    co_return;
                }
            }
        }
    }
    co_await startRecordingNow(attempt);
}

void AppDelegate::scheduleAutomaticStart(std::chrono::system_clock::time_point at) {
    if (auto store = context_.optionalGlobalRecordingStore)
        store->dispatch(V6RecordingAction(V6RecordingAction::SetAutomaticStartTime{at}));
    automaticStartTimer_ = qtr::Timer::repeating(context_.shellExecutor(), 1s, [this] { automaticStartTick(); });
}

void AppDelegate::automaticStartTick() {
    auto store = context_.optionalGlobalRecordingStore;
    if (phase_ != RecordingPhase::starting || !store || store->getState().recordingState != RecordingStatus::waitingToStart) {
        // The wait was left some other way: the start it belonged to ends with it.
        if (phase_ == RecordingPhase::starting) endStartWithoutRecording();
        automaticStartTimer_.reset();
        return;
    }
    const double countdown = shellprefs::showCountdownTimer() ? shellprefs::countdownTimerDuration() : 0.0;
    auto seconds = store->getState().secondsRelativeToNow(context_.shellNow(),
                                                          std::isfinite(countdown) && countdown > 0 ? countdown : 0.0);
    if (seconds && *seconds < 1) {
        automaticStartTimer_.reset();
        qtr::spawn(qtr::mainQueue(), startRecordingNow(attempt_));
        return;
    }
    store->dispatch(V6RecordingAction(V6RecordingAction::KickMePlease{}));
}

namespace {
bool rendersPreset(const std::shared_ptr<RendererForPreset>& renderer, const Preset& preset) {
    return renderer && renderer->preset() && renderer->preset()->id == preset.id;
}
}  // namespace

std::string AppDelegate::whyNothingCanRecord(const std::shared_ptr<RendererForPreset>& renderer) const {
    auto store = context_.optionalStore;
    if (!store || !context_.optionalGlobalRecordingStore || !context_.rendering)
        return "The recorder has not finished starting up. Try again in a moment.";
    const auto selected = store->getState().presets.selectedPreset();
    if (!selected) return "No preset is selected. Choose the preset to record in the main window.";
    // No renderer yet, or still the one of the preset selected before.
    if (!renderer || (recordingSide(renderer) && !rendersPreset(renderer, *selected)))
        return "The preset \"" + selected->name + "\" is not ready to record yet. Try again in a moment.";
    return "The preset \"" + selected->name + "\" cannot be recorded.";
}

void AppDelegate::showStartFailure(const std::string& text) {
    QTR_LOG_ERROR(loggers::app(), "Could not record: {}", text);
    if (hooks_.showStartFailure) {
        // Under its title the reason reads as a sentence of its own.
        auto sentence = text;
        if (!sentence.empty()) sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
        hooks_.showStartFailure("Could not record", sentence);
    } else if (hooks_.showError) {
        hooks_.showError("Could not record: " + text);
    }
}

qtr::Task<void> AppDelegate::startRecordingNow(std::uint64_t attempt) {
    if (!startGoesOn(attempt)) co_return;
    auto renderer = currentRenderer();
    auto side = recordingSide(renderer);
    auto store = context_.optionalGlobalRecordingStore;
    const auto selected = context_.optionalStore ? context_.optionalStore->getState().presets.selectedPreset()
                                                 : std::nullopt;
    // After a change of preset (a start with a preset) the renderer of the one selected
    // before may still be the current one: it never records under the new one.
    if (!side || !store || !selected || !rendersPreset(renderer, *selected)) {
        QTR_LOG_WARNING(videoLog(), "No renderer that can record; the start is ignored");
        showStartFailure(whyNothingCanRecord(renderer));
        endStartWithoutRecording();
        co_return;
    }
    recordingSide_ = side;
    QTR_LOG_INFO(videoLog(), "Starting recording");
    std::weak_ptr<bool> alive = alive_;
    const bool folderUsable = co_await recordingFolderIsUsable(attempt);
    co_await qtr::on(qtr::mainQueue());
    if (!alive.lock()) co_return;
    if (!folderUsable) {
        if (isCurrentStart(attempt)) endStartWithoutRecording();
        co_return;
    }
    if (!startGoesOn(attempt)) co_return;
    const double duration = shellprefs::countdownTimerDuration();
    const bool countdown = shellprefs::showCountdownTimer();
    if (countdown && !(std::isfinite(duration) && duration >= 0)) {
        QTR_LOG_WARNING(loggers::app(), "The countdown length {} is not a number of seconds; recording starts at once", duration);
    }
    if (!countdown || !(std::isfinite(duration) && duration >= 0)) {
        co_await startRenderer(attempt, side, store);
        co_return;
    }
    const auto countdownBegun = co_await qtr::attempt([&] { return side->enterCountdown(store); });
    const bool inCountdown = countdownBegun.ok();
    if (!inCountdown)
        QTR_LOG_ERROR(videoLog(), "The renderer could not begin the countdown: {}", countdownBegun.errorMessage());
    co_await qtr::on(qtr::mainQueue());
    if (!alive.lock()) co_return;
    if (!inCountdown) {
        if (isCurrentStart(attempt)) endStartWithoutRecording();
        co_return;
    }
    if (!startGoesOn(attempt)) co_return;
    auto* screen = hooks_.countdownScreen(renderer ? renderer->preset() : std::nullopt);
    const int seconds = static_cast<int>(std::min(duration, 3600.0));
    countdownTimer.show(screen, seconds, [this, alive, side, store, attempt] {
        if (!alive.lock() || !isCurrentStart(attempt)) return;
        qtr::spawn(qtr::mainQueue(), startRenderer(attempt, side, store));
    }, hooks_.countdownTickMilliseconds, context_.shellExecutor());
}

qtr::Task<void> AppDelegate::startRenderer(std::uint64_t attempt, std::shared_ptr<RecordingRenderer> side,
                                           std::shared_ptr<V6VideoRecordingStore> store) {
    std::weak_ptr<bool> alive = alive_;
    if (!alive.lock() || !startGoesOn(attempt)) co_return;
    // The renderer asks for the stop of this recording (its end time, a writer that gave
    // up); the gate decides.
    std::weak_ptr<RecordingRenderer> weakSide = side;
    auto pleaseStop = [this, alive, weakSide] {
        qtr::mainQueue().post([this, alive, weakSide] {
            if (!alive.lock()) return;
            auto asking = weakSide.lock();
            if (!asking || asking != recordingSide_) return;
            requestStop(false);
        });
    };
    rendererStarting_ = true;
    const std::exception_ptr error = (co_await qtr::attempt([&] { return side->startRecording(store, pleaseStop); })).error();
    co_await qtr::on(qtr::mainQueue());
    if (!alive.lock()) co_return;
    rendererStarting_ = false;
    if (!isCurrentStart(attempt)) co_return;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            QTR_LOG_ERROR(videoLog(), "The renderer could not start recording: {}", e.what());
        } catch (...) {
            QTR_LOG_ERROR(videoLog(), "The renderer could not start recording");
        }
    }
    if (error || store->getState().recordingState == RecordingStatus::notRecording) {
        // Nothing records (the renderer has said why).
        endStartWithoutRecording();
        co_return;
    }
    phase_ = RecordingPhase::recording;
    if (stopWanted_) {
        QTR_LOG_INFO(videoLog(), "A stop came during the start; the recording ends at once");
        requestStop(abortWanted_);
    }
}


qtr::Task<bool> AppDelegate::recordingFolderIsUsable(std::uint64_t attempt) {
    std::weak_ptr<bool> alive = alive_;
    RecordingFolderChoice choice;
    if (hooks_.chooseRecordingFolder) choice = co_await hooks_.chooseRecordingFolder();
    else choice = co_await chooseRecordingFolder(recordingFolderPlaces());
    co_await qtr::on(qtr::mainQueue());
    if (!alive.lock()) co_return false;
    if (!choice.usable() && !isCurrentStart(attempt)) {
        // Stopped during the check, and perhaps followed by a newer start: its status and
        // its alerts are not this answer's to set.
        QTR_LOG_INFO(videoLog(), "The recording folder of a withdrawn start cannot be used");
        co_return false;
    }
    if (!choice.usable()) {
        // Said once however often the start is asked for: one alert, its text the newest.
        const bool second = choice.fallback != choice.preferred;
        showStartFailure("the recording folder " + choice.preferred + " cannot be used (" + choice.problem.value_or("") +
                         ")" +
                         (second ? ", nor can " + choice.fallback + " (" + choice.fallbackProblem.value_or("") + ")"
                                 : std::string()) +
                         ". Choose another recording folder in Settings.");
        if (auto store = context_.optionalGlobalRecordingStore)
            store->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::notRecording}));
        co_return false;
    }
    if (choice.fellBack()) {
        const auto message = "The recording folder " + choice.preferred + " cannot be used (" + *choice.problem +
                             "). Recordings are saved in " + choice.folder + ", which is now the recording folder.";
        QTR_LOG_ERROR(loggers::app(), "{}", message);
        // Read before anything goes on: the countdown, a window above all others, would
        // cover an alert that did not wait, and the recording would begin unannounced.
        if (hooks_.runAlert) {
            hooks_.runAlert({message, "", {"OK"}, std::nullopt});
            if (!alive.lock()) co_return false;
        } else if (hooks_.showError) {
            hooks_.showError(message);
        }
    }
    co_return true;
}

bool AppDelegate::startRecordingWithPreset(const QUuid& presetID) {
    auto store = context_.optionalStore;
    if (!store) return false;
    const auto state = store->getState().presets;
    if (!state.findPreset(presetID)) return false;
    noticeRecordingEndedByItself();
    // A start or recording under way keeps its preset: the request does nothing more.
    if (terminating_ || phase_ != RecordingPhase::idle) {
        QTR_LOG_INFO(videoLog(), "A start with a preset while a recording is under way is ignored");
        return true;
    }
    if (auto status = currentStatus(context_); status && isBusy(*status)) return true;
    auto selected = state.selectedPreset();
    if (selected && selected->id == presetID) {
        startRecording();
        return true;
    }
    store->dispatch(PresetStoreAction(PresetStoreAction::SelectHavingUUID{presetID}));
    // The renderer of the newly selected preset is given a moment to be made.
    beginStartAttempt(hooks_.startWithPresetDelayMilliseconds);
    return true;
}

void AppDelegate::stopRecording() { requestStop(false); }

void AppDelegate::requestStop(bool abort) {
    noticeRecordingEndedByItself();
    switch (phase_) {
        case RecordingPhase::idle: {
            auto status = currentStatus(context_);
            if (!status || !isBusy(*status)) return;
            // A recording not made through these actions (the continuous test).
            qtr::spawn(qtr::mainQueue(), [](AppDelegate* self) -> qtr::Task<void> {
                self->hooks_.allowSleep();
                if (auto side = recordingSide(self->currentRenderer())) co_await self->stopRenderer(side);
            }(this));
            return;
        }
        case RecordingPhase::starting:
            // Until the renderer starts nothing has been recorded: the start ends now, and its
            // step under way (a question, the folder check, the countdown) finds it gone. The
            // renderer's start cannot be withdrawn: its recording is stopped once it exists.
            if (!rendererStarting_) {
                QTR_LOG_INFO(videoLog(), "The start was stopped before anything was recorded");
                endStartWithoutRecording();
                return;
            }
            stopWanted_ = true;
            abortWanted_ = abortWanted_ || abort;
            return;
        case RecordingPhase::recording:
            phase_ = RecordingPhase::stopping;
            startAfterStop_ = false;
            abortWanted_ = abort;
            qtr::spawn(qtr::mainQueue(), stopTask(abort));
            return;
        case RecordingPhase::stopping:
            // The stop under way also withdraws a start asked for meanwhile.
            startAfterStop_ = false;
            abortWanted_ = abortWanted_ || abort;
            return;
    }
}

qtr::Task<void> AppDelegate::stopTask(bool abort) {
    std::weak_ptr<bool> alive = alive_;
    auto side = recordingSide_;
    hooks_.allowSleep();
    QTR_LOG_INFO(videoLog(), "Stop recording");
    // The writer reports "recording" with its first frame: still "starting", nothing was
    // written yet, and the movie may end up holding no stream at all.
    const bool nothingWrittenYet = currentStatus(context_) == RecordingStatus::starting;
    std::optional<Recording> recording;
    if (side) {
        auto stopped = co_await qtr::attempt([&] { return stopRenderer(side); });
        if (stopped) recording = std::move(*stopped);
        else QTR_LOG_ERROR(videoLog(), "Could not stop the recording: {}", stopped.errorMessage());
    }
    co_await qtr::on(qtr::mainQueue());
    if (!alive.lock()) co_return;
    const auto url = recording ? recording->url.url() : std::nullopt;
    if (recording && !(abort || abortWanted_) && nothingWrittenYet && url && url->isLocalFile()) {
        // A movie that does not play is not kept (nor listed): the stop came before the first frame.
        const auto path = url->toLocalFile().toStdString();
        co_await qtr::on(qtr::globalQueue());
        const auto plays = movieHasStreams(path);
        co_await qtr::on(qtr::mainQueue());
        if (!alive.lock()) co_return;
        if (plays == false) {
            QTR_LOG_INFO(videoLog(), "The recording was stopped before its first frame; {} holds nothing and is removed", path);
            abortWanted_ = true;
        }
    }
    if (recording && (abort || abortWanted_)) discardRecording(*recording);
    lastStopped_ = recording;
    // The writer has finished: whatever it last reported, nothing records now.
    if (auto store = context_.optionalGlobalRecordingStore;
        store && store->getState().recordingState != RecordingStatus::notRecording)
        store->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::notRecording}));
    becomeIdle();
    if (std::exchange(startAfterStop_, false) && !terminating_) startRecording();
}


RecordingOpener& AppDelegate::recordingOpener() {
    if (!recordingOpener_) recordingOpener_ = std::make_unique<RecordingOpener>(hooks_.recordingOpener);
    return *recordingOpener_;
}

qtr::Task<void> AppDelegate::openRecording(std::filesystem::path url, int retry, double delayBetween) {
    co_await recordingOpener().openRecording(std::move(url), retry, delayBetween);
}

void AppDelegate::openRecording(const std::filesystem::path& url, bool isAudioOnly) {
    recordingOpener().openRecording(url, isAudioOnly);
}

qtr::Task<std::optional<Recording>> AppDelegate::stopCurrentRecording() {
    std::weak_ptr<bool> alive = alive_;
    noticeRecordingEndedByItself();
    if (phase_ == RecordingPhase::idle) {
        // A recording not made through these actions (the continuous test), if any.
        if (auto status = currentStatus(context_); status && !isBusy(*status)) co_return std::nullopt;
        hooks_.allowSleep();
        auto side = recordingSide(currentRenderer());
        if (!side) co_return std::nullopt;
        QTR_LOG_INFO(videoLog(), "Stop recording");
        co_return co_await stopRenderer(side);
    }
    const auto idleBefore = idleCount_;
    lastStopped_.reset();
    requestStop(false);
    while (alive.lock() && idleCount_ == idleBefore) {
        co_await shellPause(10ms);
        co_await qtr::on(qtr::mainQueue());
    }
    if (!alive.lock()) co_return std::nullopt;
    co_return lastStopped_;
}

qtr::Task<std::optional<Recording>> AppDelegate::stopRenderer(std::shared_ptr<RecordingRenderer> renderer) {
    auto recording = co_await renderer->stopRecording();
    co_await qtr::on(qtr::mainQueue());
    if (!recording) co_return std::nullopt;
    if (auto history = context_.recordingHistory) {
        history->dispatch(RecordingHistoryAction(RecordingHistoryAction::AddRecording{*recording}));
        // Written at once, not at the end of the save interval: the note of the recording
        // under way goes now, and a crash in the next seconds must not lose the entry.
        saveHistoryNow(history->getState());
    }
    forgetRecordingInProgress(*recording);
    co_return recording;
}

void AppDelegate::abortRecording() {
    noticeRecordingEndedByItself();
    if (phase_ == RecordingPhase::idle) {
        auto status = currentStatus(context_);
        if (!status || !isBusy(*status)) return;
    }
    if (abortAlertOpen_) return;  // one question at a time
    if (shellprefs::showAlertWhenAbortingRecording() && hooks_.runAlert) {
        abortAlertOpen_ = true;
        auto answer = hooks_.runAlert({"Abort Recording", "Are you sure?", {"OK", "Cancel"},
                                       std::string("Do not show again (will always abort immediately)")});
        abortAlertOpen_ = false;
        if (answer.suppressed) shellprefs::setShowAlertWhenAbortingRecording(false);
        if (answer.button == 1) return;
    }
    if (phase_ == RecordingPhase::idle) {
        // A recording not made through these actions (the continuous test).
        qtr::spawn(qtr::mainQueue(), [](AppDelegate* self) -> qtr::Task<void> {
            auto recording = co_await self->stopCurrentRecording();
            if (recording) self->discardRecording(*recording);
        }(this));
        return;
    }
    requestStop(true);
}

void AppDelegate::discardRecording(const Recording& recording) {
    if (auto history = context_.recordingHistory) {
        history->dispatch(RecordingHistoryAction(RecordingHistoryAction::RemoveRecording{recording}));
        saveHistoryNow(history->getState());
    }
    auto url = recording.url.url();
    if (!url || !url->isLocalFile()) return;
    std::error_code error;
    std::filesystem::remove(url->toLocalFile().toStdString(), error);
    if (error) QTR_LOG_ERROR(loggers::app(), "Failed to remove recording file: {}", error.message());
}

void AppDelegate::pauseRecording() {
    noticeRecordingEndedByItself();
    // Only a recording pauses: a start under way has no writer to pause.
    if (phase_ != RecordingPhase::recording || !recordingSide_) return;
    qtr::spawn(qtr::mainQueue(), recordingSide_->pauseRecording());
}

void AppDelegate::resumeRecording() {
    noticeRecordingEndedByItself();
    if (phase_ != RecordingPhase::recording || !recordingSide_) return;
    qtr::spawn(qtr::mainQueue(), recordingSide_->resumeRecording());
}


void AppDelegate::toggleControlPanel() {
    if (hooks_.toggleControlPanel) hooks_.toggleControlPanel();
}

void AppDelegate::restoreMainWindow() {
    if (hooks_.restoreMainWindow) hooks_.restoreMainWindow();
}

void AppDelegate::doCountdown() {
    QTR_LOG_INFO(loggers::app(), "Start countdown...");
    const auto screens = QGuiApplication::screens();
    QScreen* screen = nullptr;
    if (!screens.isEmpty()) {
        static std::mt19937 random{std::random_device{}()};
        screen = screens[std::uniform_int_distribution<int>(0, screens.size() - 1)(random)];
    }
    const double duration = shellprefs::countdownTimerDuration();
    const int seconds = std::isfinite(duration) && duration >= 0 ? static_cast<int>(std::min(duration, 3600.0)) : 0;
    countdownTimer.show(screen, seconds, [] { QTR_LOG_INFO(loggers::app(), "Done countdown"); },
                        hooks_.countdownTickMilliseconds, context_.shellExecutor());
}

// ---------------------------------------------------------------- quit

void AppDelegate::requestQuit(bool ask) {
    ++quitRequests_;
    if (terminating_) return;
    // A quit that does not ask (SIGTERM, SIGINT) goes on while the person is being asked;
    // the alert's answer then finds the quit under way.
    if (quitAlertOpen_ && ask) return;
    noticeRecordingEndedByItself();
    bool saveAndQuit = false;
    const auto status = currentStatus(context_);
    if (phase_ != RecordingPhase::idle || (status && isBusy(*status))) {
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
    while (pendingTerminateReplies_ > 1 &&
           (phase_ != RecordingPhase::idle || (currentStatus(context_) && isBusy(*currentStatus(context_))))) {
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
    if (auto store = context_.optionalStore) {
        try {
            presetPersistence.save(presetsToSave(store->getState().presets).toJSON());
        } catch (const std::exception& error) {
            QTR_LOG_ERROR(loggers::app(), "Could not save presets: {}", error.what());
        }
    }
    // The history too: a recording saved by "Save & Quit" would otherwise be lost.
    if (auto history = context_.recordingHistory) {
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
