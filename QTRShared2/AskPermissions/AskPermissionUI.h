// The permissions dialog and its rows. Each row shows one permission's icon, name and a
// status dot that follows the system's answer (re-read once a second), and a button that
// opens the permission's settings page. The dialog lists the rows the permission model
// wants, in a fixed order, explains, and reports once whether the user went on.
//
//   auto* dialog = new qtr::AskPermissionUI([](bool proceeded) { ... });  // model: shared()
//   dialog->show();                                   // frame it as the caller likes
//
//   // a settings page: every permission, no buttons, no explanatory line
//   auto model = qtr::AskPermissionModel::shared();
//   model->setTitle("Permissions", false, false, false);
//   model->setWantedPermissions(qtr::AskPermissionModel::allThePermissions(), false);
//   layout->addWidget(new qtr::AskPermissionUI());
//
//   // one feature's permission as a floating overlay (Cancel and Proceed)
//   model->setTitle("Key presses need accessibility", true, true, true);
//   model->setWantedPermissions({qtr::AskPermissionTarget::accessibility}, true);
//
// The dialog follows the model: a change of its flags or wanted list rebuilds the content
// (the rows are made afresh). Its start-up toggle writes "showPermissionsDialogIfSomeAreMissing"
// (true when the key is absent) into the user defaults given, standard() by default.
//
// Threads: widgets on the main thread. The status reads run on one serial queue shared by
// every row; a row whose read is still running skips the next tick, and a row that goes
// away stops its timer and drops a late answer.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "QTRShared2/AskPermissions/AskPermissionModel.h"
#include "QTRShared2/AskPermissions/AskPermissionTypes.h"
#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qtr {

class UserDefaults;

// The fixed status colours of the dot.
inline const QColor kStatusGreen{0x34, 0xC7, 0x59};
inline const QColor kStatusRed{0xFF, 0x3B, 0x30};
inline const QColor kStatusGrey{0x8E, 0x8E, 0x93};

// 3 → green; 1 and 2 → red; anything else (0 included) → grey.
QTR_SHARED2_EXPORT QColor permissionStatusColor(AskAuthorizationStatus status);

// One permission's live status: starts as (target, 0), is read at once and then re-read once
// every `interval`.
class QTR_SHARED2_EXPORT ObservablePermission : public QObject {
    Q_OBJECT
public:
    explicit ObservablePermission(AskPermissionTarget type, QObject* parent = nullptr,
                                  std::chrono::milliseconds interval = std::chrono::seconds(1));
    ~ObservablePermission() override;

    AskPermissionTarget type() const { return type_; }
    const AskPermissionResponse& result() const { return result_; }
    QColor color() const { return permissionStatusColor(result_.result); }
    // How many reads have finished.
    int readCount() const { return reads_; }

    // One re-read now (skipped while one is running). The answer arrives on the main queue.
    void checkAgain();

signals:
    // After every finished read, also when the status did not change.
    void resultChanged();

private:
    void apply(AskAuthorizationStatus status);
    AskPermissionTarget type_;
    AskPermissionResponse result_;
    QTimer timer_;
    bool reading_ = false;
    int reads_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The row: icon, title, status dot, "Open <title> permissions". The dot takes the first
// status read as it is (no ease from grey), so it shows the state as the row opens; a
// button with nothing to open on this desktop says why in an alert beside the row.
class QTR_SHARED2_EXPORT AskPermissionType : public QWidget {
    Q_OBJECT
public:
    AskPermissionType(QString title, ObservablePermission* permissions, QWidget* parent = nullptr);

    const QString& title() const { return title_; }
    ObservablePermission* permissions() const { return permissions_; }
    // The colour the dot shows now (it moves to the status colour with a short ease-in).
    QColor dotColor() const;

private:
    QString title_;
    ObservablePermission* permissions_;
    class Dot;
    Dot* dot_;
};

class QTR_SHARED2_EXPORT AskPermissionUI : public QWidget {
    Q_OBJECT
public:
    // `onComplete` is told true after Proceed, false after Cancel, once per dialog, after the
    // model's hideDialog() has finished. The restart check starts at once.
    explicit AskPermissionUI(std::function<void(bool)> onComplete = {},
                             std::shared_ptr<AskPermissionModel> model = AskPermissionModel::shared(),
                             UserDefaults* defaults = nullptr, QWidget* parent = nullptr);
    ~AskPermissionUI() override;

    static constexpr const char* kShowDialogKey = "showPermissionsDialogIfSomeAreMissing";
    static constexpr const char* kDefaultTitle =
        "Please give the app permissions, so we can start composing your masterpiece!";

    // True when the model's wanted permissions are not all granted. `done` runs on the main
    // queue; the probes run off it.
    static void doWeNeedToPrompt(std::vector<AskPermissionTarget> targets, std::function<void(bool)> done);
    // Waits until every status read queued so far has run (tests, and before a system
    // behind the probes is replaced).
    static void waitForPendingReads();

    const std::shared_ptr<AskPermissionModel>& model() const { return model_; }
    bool requiresRestart() const { return requiresRestart_; }
    // How many restart checks have answered.
    int restartChecks() const { return restartChecks_; }
    bool hasCompleted() const { return completed_; }
    // The rows now shown, in order.
    std::vector<AskPermissionType*> rows() const;

    // How "Quit App" (Proceed when a restart is needed) quits: the application installs its
    // own quit sequence (a recording under way is stopped and saved first). Without one,
    // the event loop is asked to end.
    static void setQuitHandler(std::function<void()> handler);

    // Starts the restart check again (done once by the constructor).
    void checkIsComplete();
    // Resets the model (hideDialog), then tells onComplete, at most once per dialog.
    void close(bool success);

signals:
    // After onComplete, with the same value.
    void completed(bool success);

private:
    void rebuild();
    void proceed();
    void setRequiresRestart(bool value);

    std::function<void(bool)> onComplete_;
    std::shared_ptr<AskPermissionModel> model_;
    UserDefaults* defaults_;
    bool requiresRestart_ = false;
    int restartChecks_ = 0;
    bool completed_ = false;
    bool closing_ = false;
    bool rebuildPending_ = false;
    QWidget* content_ = nullptr;
    rx::Cancellable modelChanges_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qtr
