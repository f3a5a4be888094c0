#include "Dovovo6/App/RecordingOpener.h"

#include <chrono>

#include <QUrl>

#include "Dovovo6/App/DesktopOpenAlerts.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRVideo2/Extensions/SCKitExtensions.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/media/MovieProbe.h"

namespace dovovo {

namespace {

QUrl fileUrl(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); }

// Both say so in an alert when the desktop cannot do it.
void revealWithFileManager(const std::filesystem::path& file) {
    revealItemOrSay(QString::fromStdString(file.string()));
}

}  // namespace

RecordingOpener::Services RecordingOpener::desktopServices() {
    Services s;
    s.isAudioOnly = [](const std::filesystem::path& file, std::string& error) -> std::optional<bool> {
        auto tracks = qtr::platform::probeMovieTracks(file, error);
        if (!tracks) return std::nullopt;
        return !tracks->hasVideo();
    };
    s.chosenApplication = [](bool audioOnly) {
        auto& prefs = Preferences::shared();
        return audioOnly ? prefs.appToUseToOpenAudio() : prefs.appToUseToOpenVideo();
    };
    s.openWithDefault = [](const std::filesystem::path& file) { openFileOrSay(QString::fromStdString(file.string())); };
    s.revealInFileManager = revealWithFileManager;
    s.isInstalled = [](const std::string& id) { return qtr::platform::ApplicationDirectory::findApplication(id).has_value(); };
    s.openWith = [](const std::filesystem::path& file, const std::string& id) {
        qtr::openApp(fileUrl(file).toString().toStdString(), id, nullptr);
    };
    s.pause = [](double seconds) -> qtr::Task<void> {
        co_await qtr::sleepFor(std::chrono::duration_cast<qtr::Nanoseconds>(std::chrono::duration<double>(seconds)));
    };
    return s;
}

RecordingOpener::RecordingOpener() : RecordingOpener(desktopServices()) {}

RecordingOpener::RecordingOpener(Services services) : services_(std::move(services)) {
    auto real = desktopServices();
    if (!services_.isAudioOnly) services_.isAudioOnly = real.isAudioOnly;
    if (!services_.chosenApplication) services_.chosenApplication = real.chosenApplication;
    if (!services_.openWithDefault) services_.openWithDefault = real.openWithDefault;
    if (!services_.revealInFileManager) services_.revealInFileManager = real.revealInFileManager;
    if (!services_.isInstalled) services_.isInstalled = real.isInstalled;
    if (!services_.openWith) services_.openWith = real.openWith;
    if (!services_.pause) services_.pause = real.pause;
}

qtr::Task<void> RecordingOpener::openRecording(std::filesystem::path url, int retry, double delayBetween) {
    const int attempts = std::max(retry, 0) + 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::string error;
        co_await qtr::on(qtr::globalQueue());
        const auto audioOnly = services_.isAudioOnly(url, error);
        co_await qtr::on(qtr::mainQueue());
        if (audioOnly) {
            openRecording(url, *audioOnly);
            co_return;
        }
        QTR_LOG_ERROR(loggers::app(), "Could not open recording: {}. Cannot load tracks: {}", url.string(), error);
        auto paused = co_await qtr::attempt([&] { return services_.pause(delayBetween); });
        if (!paused) QTR_LOG_ERROR(loggers::app(), "Could not wait while retrying ... {}", paused.errorMessage());
    }
}

void RecordingOpener::openRecording(const std::filesystem::path& url, bool isAudioOnly) {
    const auto chosen = services_.chosenApplication(isAudioOnly);
    if (!chosen || chosen->empty()) {
        services_.openWithDefault(url);
    } else if (isShowInFileManagerID(*chosen)) {
        services_.revealInFileManager(url);
    } else if (services_.isInstalled(*chosen)) {
        QTR_LOG_INFO(loggers::app(), "Opening url {} using bundle: {}", url.string(), *chosen);
        services_.openWith(url, *chosen);
    }
}

}  // namespace dovovo
