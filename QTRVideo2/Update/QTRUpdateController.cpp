#include "QTRVideo2/Update/QTRUpdateController.h"

#include <cmath>

#include <QDesktopServices>
#include <QUrl>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace qtr {

std::shared_ptr<QTRUpdateController> QTRUpdateController::make(std::shared_ptr<platform::Updater> updater,
                                                               BundleInfo bundle) {
    return std::shared_ptr<QTRUpdateController>(new QTRUpdateController(std::move(updater), std::move(bundle)));
}

QTRUpdateController::QTRUpdateController(std::shared_ptr<platform::Updater> updater, BundleInfo bundle)
    : updater_(updater ? std::move(updater) : std::make_shared<platform::Updater>()), bundle_(std::move(bundle)) {}

std::vector<platform::FeedParameter> QTRUpdateController::feedParameters(bool sendingProfile) const {
    std::vector<platform::FeedParameter> out;
    out.push_back({"checkbeta", checkBetaUpdates ? "1" : "0", std::string("Running Beta"),
                   std::string(checkBetaUpdates ? "Yes" : "No")});
    out.push_back({"secure", "1", std::string("Update over HTTPS"), std::string("Yes")});
    if (sendingProfile) return out;  // no profile of our own: the two fixed entries only
    out.push_back({"osVersion", platform::systemVersionFromOsRelease(), std::nullopt, std::nullopt});
    if (bundle_.version) out.push_back({"appVersion", *bundle_.version, std::nullopt, std::nullopt});
    if (bundle_.shortVersion) out.push_back({"appShortVersion", *bundle_.shortVersion, std::nullopt, std::nullopt});
    return out;
}

platform::UpdaterConfiguration QTRUpdateController::configuration() const {
    platform::UpdaterConfiguration c;
    c.feedURL = feedURLOverride.value_or(UserDefaults::standard().stringForKey(kFeedURLKey));
    c.publicKeyBase64 = publicKeyOverride.value_or(UserDefaults::standard().stringForKey(kPublicKeyKey));
    c.currentVersion = currentVersionOverride.value_or(bundle_.version.value_or("0"));
    c.systemVersion = platform::systemVersionFromOsRelease();
    c.allowInsecureLoopback = allowInsecureLoopback;
    return c;
}

std::string QTRUpdateController::requestURL() const {
    return platform::feedRequestURL(configuration().feedURL, feedParameters(sendProfile));
}

void QTRUpdateController::checkForUpdates(bool showDialogIfNoUpdate, UpdateCallback callback) {
    updateCallback_ = std::move(callback);
    run(showDialogIfNoUpdate, showDialogIfNoUpdate);
}

void QTRUpdateController::checkForAnAvailableUpdateNoUI(UpdateWithInfoCallback callback) {
    updateWithInfoCallback_ = std::move(callback);
    run(false, false);
}

void QTRUpdateController::run(bool interactive, bool showIfNoUpdate) {
    inProgress_ = true;
    std::weak_ptr<QTRUpdateController> weak = weak_from_this();
    updater_->check(configuration(), feedParameters(sendProfile),
                    [weak, interactive, showIfNoUpdate](const platform::Updater::CheckResult& result) {
                        // Outcomes are handled on the main queue, where callers wait.
                        mainQueue().post([weak, interactive, showIfNoUpdate, result] {
                            auto self = weak.lock();
                            if (!self) return;
                            self->inProgress_ = false;
                            self->lastCheckError_ = result.error;
                            if (!result.error.empty()) {
                                // Not a check that answered: "last checked" stays where it was.
                                QTR_LOG_ERROR(Shared2::app(), "Update check failed: {}", result.error);
                            } else {
                                self->updaterLastCheck_ = std::chrono::system_clock::now();
                                const double seconds = std::chrono::duration<double>(
                                                           self->updaterLastCheck_->time_since_epoch())
                                                           .count();
                                UserDefaults::standard().set(kLastCheckKey, seconds);
                            }
                            if (self->schedule_) self->schedule_->checkFinished(result.error.empty());
                            if (result.item) {
                                self->didFindValidUpdate(*result.item);
                            } else {
                                self->didNotFindUpdate();
                            }
                            if (interactive && self->presenter) self->presenter(self, result.item, showIfNoUpdate);
                        });
                    });
}

void QTRUpdateController::didFindValidUpdate(const platform::UpdateItem& item) {
    if (updateCallback_) updateCallback_(true);
    if (updateWithInfoCallback_) updateWithInfoCallback_(true, item);
}

void QTRUpdateController::didNotFindUpdate() {
    if (updateCallback_) updateCallback_(false);
    if (updateWithInfoCallback_) updateWithInfoCallback_(false, std::nullopt);
}

void QTRUpdateController::startAutomaticChecks(UpdateCheckSchedule::Environment environment) {
    std::weak_ptr<QTRUpdateController> weak = weak_from_this();
    UpdateCheckSchedule::Hooks hooks;
    hooks.enabled = [] { return UserDefaults::standard().value<bool>(kAutomaticChecksKey, true); };
    hooks.lastCheck = [weak]() -> std::optional<UpdateCheckSchedule::TimePoint> {
        auto self = weak.lock();
        return self ? self->lastUpdated() : std::nullopt;
    };
    hooks.check = [weak] {
        auto self = weak.lock();
        // Nothing to ask without a feed; a check already running answers for this one.
        if (!self || self->inProgress_ || self->configuration().feedURL.empty()) return false;
        self->sendProfile = UserDefaults::standard().value<bool>(kSendProfileKey, true);
        QTR_LOG_INFO(Shared2::app(), "Checking for updates automatically");
        self->run(false, false);
        return true;
    };
    schedule_ = std::make_unique<UpdateCheckSchedule>(std::move(hooks), std::move(environment));
    // The switch is flipped in the settings, on whatever thread; the schedule lives on the
    // main queue.
    switchFollower_ = UserDefaults::standard().publisher(kAutomaticChecksKey).sink([weak](const nlohmann::json&) {
        mainQueue().post([weak] {
            if (auto self = weak.lock(); self && self->schedule_) self->schedule_->switchChanged();
        });
    });
    schedule_->start();
}

void QTRUpdateController::stopAutomaticChecks() {
    switchFollower_.cancel();
    schedule_.reset();
}

std::optional<std::chrono::system_clock::time_point> QTRUpdateController::lastUpdated() const {
    if (auto seconds = UserDefaults::standard().get<double>(kLastCheckKey); seconds && std::isfinite(*seconds)) {
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(*seconds)));
    }
    return updaterLastCheck_;
}

void QTRUpdateController::download(const platform::UpdateItem& item, const std::filesystem::path& folder,
                                   std::function<void(const platform::Updater::DownloadResult&)> completion) {
    updater_->download(configuration(), item, folder,
                       [completion](const platform::Updater::DownloadResult& result) {
                           if (!result.path) {
                               QTR_LOG_ERROR(Shared2::app(), "Failed to download update with: {}", result.error);
                           }
                           if (completion) completion(result);
                       });
}

bool QTRUpdateController::install(const std::optional<std::filesystem::path>& file, const std::string& releasePage) {
    if (file) return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file->string())));
    if (platform::refuseAddress(releasePage, false).empty()) {
        return QDesktopServices::openUrl(QUrl(QString::fromStdString(releasePage)));
    }
    return false;
}

}  // namespace qtr
