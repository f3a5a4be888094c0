// Which permissions the recorder wants now, whether they are all granted, what the system
// reports for each (re-read once a second), and how the permissions dialog is to look.
// Bound to the main queue: properties are read and set there; the asynchronous operations
// hop there themselves, run their probes on the model's own queue, and call `done` (when
// given) on the main queue when they have finished.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QTRShared2/AskPermissions/AskPermissionTypes.h"
#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/TimerService.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace qtr {

// A property that announces itself: objectWillChange fires before every set, and its own
// publisher gives the current value on subscription and every new value after it.
template <class T>
class Published {
public:
    Published(rx::PassthroughSubject<int>& willChange, T initial)
        : willChange_(willChange), value_(initial), subject_(std::move(initial)) {}
    const T& get() const { return value_; }
    void set(T value) {
        willChange_.send(0);
        value_ = value;
        subject_.send(std::move(value));
    }
    rx::Publisher<T> publisher() const { return subject_.publisher(); }

private:
    rx::PassthroughSubject<int>& willChange_;
    T value_;
    rx::CurrentValueSubject<T> subject_;
};

class QTR_SHARED2_EXPORT AskPermissionModel : public std::enable_shared_from_this<AskPermissionModel> {
public:
    using Targets = std::vector<AskPermissionTarget>;

    // The process-wide model, made on first use with its 1 s check timer and a first
    // evaluation; held until the process exits.
    static std::shared_ptr<AskPermissionModel> shared();
    // Stops the process-wide model's timer and waits for the probe it runs, when the model was
    // made (else nothing). A process that exits through its static destructors (a test's)
    // calls it first: a probe still running on its worker reads statics that exit destroys
    // before the model. Main thread; the model checks nothing afterwards.
    static void endSharedProbes();
    // make(false, false): a model without timer and without initial evaluation (tests,
    // dialogs that check on their own).
    static std::shared_ptr<AskPermissionModel> make(bool startTimer, bool checkNeedsSetup);
    ~AskPermissionModel();

    static Targets recommendedPermissionsOnAppStart();
    static void setRecommendedPermissionsOnAppStart(Targets targets);
    static Targets allThePermissions();
    static void setAllThePermissions(Targets targets);

    rx::PassthroughSubject<int>& objectWillChange() { return objectWillChange_; }
    Published<bool> permissionsHaveBeenTested{objectWillChange_, false};
    Published<bool> privacyNeedsSettingUp{objectWillChange_, false};
    Published<Targets> requestedPermissions{objectWillChange_, {}};
    Published<std::optional<Targets>> permissionsToRestoreOnClose{objectWillChange_, std::nullopt};
    Published<bool> showAsFloatingOverlay{objectWillChange_, false};
    Published<bool> showOKButton{objectWillChange_, true};
    Published<bool> showCancelButton{objectWillChange_, false};
    Published<bool> showTitleText{objectWillChange_, true};
    Published<bool> restoreOnClose{objectWillChange_, false};
    Published<std::optional<std::string>> title{objectWillChange_, std::nullopt};
    Published<std::vector<AskPermissionResponse>> currentlyGrantedPermissions{
        objectWillChange_,
        {AskPermissionResponse::authorized(AskPermissionTarget::screen),
         AskPermissionResponse::authorized(AskPermissionTarget::microphone),
         AskPermissionResponse::authorized(AskPermissionTarget::camera)}};

    bool scKitPermissionGranted() const { return isPermissionCurrentlyGranted(AskPermissionTarget::screen); }
    bool cameraPermissionGranted() const { return isPermissionCurrentlyGranted(AskPermissionTarget::camera); }
    bool microphonePermissionGranted() const { return isPermissionCurrentlyGranted(AskPermissionTarget::microphone); }
    bool isPermissionCurrentlyGranted(AskPermissionTarget target) const;

    // Re-reads every wanted target and publishes the list when it differs. A check asked
    // for while one runs is skipped (its result would race the running one's).
    void checkForChangedPermissions(std::function<void()> done = {});
    void setPrivacyNeedsSetupState(std::function<void()> done = {});
    void setTitle(const std::string& title, bool showAsFloatingOverlay, bool showOKButton, bool showTitleText);
    void setWantedPermissions(const Targets& targets, bool restoreOnClose);
    void hideDialog(std::function<void()> done = {});
    void areAllRequestedGranted(std::function<void(bool)> done);

    // "microphone=true, camera=false"
    static std::string describe(const std::vector<AskPermissionResponse>& responses);

private:
    AskPermissionModel() = default;
    void start(bool startTimer, bool checkNeedsSetup);

    rx::PassthroughSubject<int> objectWillChange_;
    SerialQueue probes_{"com.qtr.permissions"};
    Timer timer_;
    bool checkRunning_ = false;  // main queue only
};

}  // namespace qtr
