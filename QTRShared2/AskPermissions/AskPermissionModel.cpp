#include "QTRShared2/AskPermissions/AskPermissionModel.h"

#include <atomic>
#include <mutex>

#include "QTRShared2/AskPermissions/AskPermission.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace qtr {

namespace {
std::mutex& listsMutex() {
    static std::mutex m;
    return m;
}
AskPermissionModel::Targets& recommended() {
    static AskPermissionModel::Targets t = {AskPermissionTarget::microphone, AskPermissionTarget::camera,
                                            AskPermissionTarget::screen};
    return t;
}
AskPermissionModel::Targets& all() {
    static AskPermissionModel::Targets t = {AskPermissionTarget::microphone, AskPermissionTarget::camera,
                                            AskPermissionTarget::screen, AskPermissionTarget::accessibility};
    return t;
}

// Runs `work` on the main queue: at once when already there.
void onMain(std::function<void()> work) {
    if (mainQueue().isCurrent()) work();
    else mainQueue().post(std::move(work));
}
}  // namespace

AskPermissionModel::Targets AskPermissionModel::recommendedPermissionsOnAppStart() {
    std::lock_guard lock(listsMutex());
    return recommended();
}
void AskPermissionModel::setRecommendedPermissionsOnAppStart(Targets targets) {
    std::lock_guard lock(listsMutex());
    recommended() = std::move(targets);
}
AskPermissionModel::Targets AskPermissionModel::allThePermissions() {
    std::lock_guard lock(listsMutex());
    return all();
}
void AskPermissionModel::setAllThePermissions(Targets targets) {
    std::lock_guard lock(listsMutex());
    all() = std::move(targets);
}

namespace {
// The process-wide model once made (null before), for endSharedProbes(), which must not make it.
std::atomic<AskPermissionModel*> sharedModel{nullptr};
}  // namespace

std::shared_ptr<AskPermissionModel> AskPermissionModel::shared() {
    static std::shared_ptr<AskPermissionModel> model = [] {
        auto made = make(true, true);
        sharedModel = made.get();
        return made;
    }();
    return model;
}

void AskPermissionModel::endSharedProbes() {
    auto* model = sharedModel.load();
    if (!model) return;
    model->timer_.cancel();
    model->probes_.sync([] {});
}

std::shared_ptr<AskPermissionModel> AskPermissionModel::make(bool startTimer, bool checkNeedsSetup) {
    std::shared_ptr<AskPermissionModel> model(new AskPermissionModel());
    model->start(startTimer, checkNeedsSetup);
    return model;
}

void AskPermissionModel::start(bool startTimer, bool checkNeedsSetup) {
    QTR_LOG_DEBUG(Shared2::permissions(), "Init AskPermissionModel");
    requestedPermissions.set(recommendedPermissionsOnAppStart());
    std::weak_ptr<AskPermissionModel> weak = weak_from_this();
    if (startTimer) {
        timer_ = Timer::repeating(mainQueue(), std::chrono::seconds(1), [weak] {
            if (auto model = weak.lock()) model->checkForChangedPermissions();
        });
    }
    if (checkNeedsSetup) {
        mainQueue().post([weak] {
            auto model = weak.lock();
            if (!model) return;
            QTR_LOG_INFO(Shared2::permissions(), "AskPermissionModel: Kick off permissions check");
            model->setPrivacyNeedsSetupState();
        });
    }
}

AskPermissionModel::~AskPermissionModel() {
    timer_.cancel();
    QTR_LOG_DEBUG(Shared2::permissions(), "Deinit AskPermissionModel");
}

bool AskPermissionModel::isPermissionCurrentlyGranted(AskPermissionTarget target) const {
    for (const auto& r : currentlyGrantedPermissions.get()) {
        if (r.type == target && r.result.rawValue == 3) return true;
    }
    return false;
}

std::string AskPermissionModel::describe(const std::vector<AskPermissionResponse>& responses) {
    std::string out;
    for (size_t i = 0; i < responses.size(); ++i) {
        if (i) out += ", ";
        out += caseName(responses[i].type) + "=" + (responses[i].granted() ? "true" : "false");
    }
    return out;
}

void AskPermissionModel::checkForChangedPermissions(std::function<void()> done) {
    auto self = shared_from_this();
    onMain([self, done] {
        if (self->checkRunning_) {
            if (done) done();
            return;
        }
        self->checkRunning_ = true;
        auto wanted = self->requestedPermissions.get();
        std::weak_ptr<AskPermissionModel> weak = self;
        self->probes_.async([weak, wanted, done] {
            std::vector<AskPermissionResponse> fresh;
            for (auto target : wanted) {
                // A target without provider (automation) reads as not determined.
                fresh.emplace_back(target, AskPermission::shared().getCurrentPermission(target).granted);
            }
            mainQueue().post([weak, fresh, done] {
                auto self = weak.lock();
                if (!self) return;
                self->checkRunning_ = false;
                const auto& old = self->currentlyGrantedPermissions.get();
                if (fresh != old) {
                    QTR_LOG_INFO(Shared2::permissions(), "AskPermissionModel: Permissions changed. Was: {} Now: {}",
                                 describe(old), describe(fresh));
                    self->currentlyGrantedPermissions.set(fresh);
                }
                if (done) done();
            });
        });
    });
}

void AskPermissionModel::setPrivacyNeedsSetupState(std::function<void()> done) {
    auto self = shared_from_this();
    onMain([self, done] {
        auto wanted = self->requestedPermissions.get();
        std::weak_ptr<AskPermissionModel> weak = self;
        self->probes_.async([weak, wanted, done] {
            bool allGranted = AskPermission::areAllGranted(wanted);
            mainQueue().post([weak, wanted, allGranted, done] {
                auto self = weak.lock();
                if (!self) return;
                std::string whats;
                for (size_t i = 0; i < wanted.size(); ++i) whats += (i ? ", \"" : "\"") + dialogWhat(wanted[i]) + "\"";
                QTR_LOG_INFO(Shared2::permissions(), "AskPermissionModel: requested permissions: [{}]", whats);
                QTR_LOG_INFO(Shared2::permissions(), "AskPermissionModel: need to prompt for those permissions: {}",
                             allGranted ? "false" : "true");
                self->privacyNeedsSettingUp.set(!allGranted);
                self->permissionsHaveBeenTested.set(true);
                if (done) done();
            });
        });
    });
}

void AskPermissionModel::setTitle(const std::string& text, bool floating, bool okButton, bool titleText) {
    title.set(text);
    showOKButton.set(okButton);
    showTitleText.set(titleText);
    showAsFloatingOverlay.set(floating);
    showCancelButton.set(floating);
}

void AskPermissionModel::setWantedPermissions(const Targets& targets, bool restore) {
    restoreOnClose.set(restore);
    permissionsToRestoreOnClose.set(requestedPermissions.get());
    requestedPermissions.set(targets);
    setPrivacyNeedsSetupState();
}

void AskPermissionModel::hideDialog(std::function<void()> done) {
    auto self = shared_from_this();
    onMain([self, done] {
        if (self->restoreOnClose.get() && self->permissionsToRestoreOnClose.get()) {
            self->requestedPermissions.set(*self->permissionsToRestoreOnClose.get());
            self->permissionsToRestoreOnClose.set(std::nullopt);
        }
        self->privacyNeedsSettingUp.set(false);
        self->title.set(std::nullopt);
        if (done) done();
    });
}

void AskPermissionModel::areAllRequestedGranted(std::function<void(bool)> done) {
    auto self = shared_from_this();
    onMain([self, done] {
        auto wanted = self->requestedPermissions.get();
        self->probes_.async([wanted, done] {
            bool all = AskPermission::areAllGranted(wanted);
            mainQueue().post([done, all] {
                if (done) done(all);
            });
        });
    });
}

}  // namespace qtr
