#include "QTRShared2/AskPermissions/AskPermissionUI.h"

#include <algorithm>
#include <array>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "QTRShared2/AskPermissions/AskPermission.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Views/Kit/Alerts.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace qtr {

namespace {

// Every row's status reads, one at a time, off the main thread.
SerialQueue& readQueue() {
    static auto* queue = new SerialQueue("com.qtr.permissions.rows");  // lives as long as the process
    return *queue;
}

// The rows in the order the dialog always shows them, with their titles.
struct RowSpec {
    AskPermissionTarget target;
    const char* title;
};
constexpr std::array<RowSpec, 4> kRowOrder = {{{AskPermissionTarget::microphone, "Microphone"},
                                              {AskPermissionTarget::camera, "Camera"},
                                              {AskPermissionTarget::screen, "Screen"},
                                              {AskPermissionTarget::accessibility, "Accessibility"}}};

QLabel* greyText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QPalette pal = label->palette();
    QColor grey = pal.color(QPalette::WindowText);
    grey.setAlphaF(0.55);
    pal.setColor(QPalette::WindowText, grey);
    label->setPalette(pal);
    return label;
}

}  // namespace

QColor permissionStatusColor(AskAuthorizationStatus status) {
    switch (status.rawValue) {
        case 3: return kStatusGreen;
        case 1:
        case 2: return kStatusRed;
        default: return kStatusGrey;
    }
}

// ---- ObservablePermission ----

ObservablePermission::ObservablePermission(AskPermissionTarget type, QObject* parent,
                                           std::chrono::milliseconds interval)
    : QObject(parent), type_(type), result_(type, AskAuthorizationStatus{0}) {
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, &ObservablePermission::checkAgain);
    timer_.start();
    // The row that shows it opens now: its state is wanted now, not a tick later.
    checkAgain();
}

ObservablePermission::~ObservablePermission() {
    timer_.stop();
    *alive_ = false;
}

void ObservablePermission::checkAgain() {
    // A read that takes longer than a tick is not overlapped: its answer is the newest.
    if (reading_) return;
    reading_ = true;
    const auto type = type_;
    std::weak_ptr<bool> alive = alive_;
    QPointer<ObservablePermission> self(this);
    readQueue().async([type, alive, self] {
        if (alive.expired()) return;
        // A target without a provider (automation) reads as not determined.
        const AskAuthorizationStatus status = AskPermission::shared().getCurrentPermission(type).granted;
        mainQueue().post([alive, self, status] {
            if (alive.expired() || !self) return;
            self->apply(status);
        });
    });
}

void ObservablePermission::apply(AskAuthorizationStatus status) {
    reading_ = false;
    if (type_ == AskPermissionTarget::camera) {
        QTR_LOG_VERBOSE(Shared2::permissions(), "Check permissions for {} again. Result: {{type: {}, result: {}}}",
                        caseName(type_), caseName(result_.type), result_.result.rawValue);
    }
    result_ = AskPermissionResponse(type_, status);
    ++reads_;
    emit resultChanged();
}

// ---- AskPermissionType ----

// The status dot: a filled circle in the status colour, 18 × 18 with 10 around it.
class AskPermissionType::Dot : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) {
        setFixedSize(38, 38);
        animation_.setEasingCurve(QEasingCurve::InQuad);
        animation_.setDuration(250);
        connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            color_ = v.value<QColor>();
            update();
        });
    }
    void setTarget(const QColor& color, bool eased = true) {
        if (color == target_) return;
        target_ = color;
        animation_.stop();
        if (!isVisible() || !eased) {
            color_ = color;
            update();
            return;
        }
        animation_.setStartValue(color_);
        animation_.setEndValue(color);
        animation_.start();
    }
    QColor color() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(QRectF(10, 10, 18, 18));
    }

private:
    QColor color_ = kStatusGrey;
    QColor target_ = kStatusGrey;
    QVariantAnimation animation_;
};

AskPermissionType::AskPermissionType(QString title, ObservablePermission* permissions, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), permissions_(permissions) {
    permissions_->setParent(this);  // the live state lives as long as its row
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);

    auto* icon = new QLabel(this);
    icon->setFixedSize(32, 32);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(image(permissions_->type()).pixmap(QSize(32, 32), devicePixelRatioF()));
    row->addWidget(icon);
    row->addSpacing(8);

    auto* name = new QLabel(title_, this);
    name->setMinimumWidth(80);
    name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    kit::name(name, title_);
    row->addWidget(name);

    dot_ = new Dot(this);
    dot_->setTarget(permissions_->color());
    kit::name(dot_, title_ + " status");
    row->addWidget(dot_);

    auto* open = new QPushButton(kit::escapedAmpersands(tr("Open %1 permissions").arg(title_)), this);
    kit::name(open, open->text());
    const auto type = permissions_->type();
    connect(open, &QPushButton::clicked, this, [this, type, open] {
        const std::string problem = openPreferences(type);
        if (problem.empty()) return;
        auto* alert = kit::makeAlert(window(), kit::Alert{QString::fromStdString(problem), QString(), {},
                                                          kit::AlertStyle::informational});
        alert->setObjectName("PermissionSettingsAlert");
        alert->setWindowTitle(open->text());
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setModal(false);
        alert->show();
    });
    row->addWidget(open);
    row->addStretch(1);

    connect(permissions_, &ObservablePermission::resultChanged, this,
            [this] { dot_->setTarget(permissions_->color(), permissions_->readCount() > 1); });
    kit::name(this, "Row " + title_);
}

QColor AskPermissionType::dotColor() const { return dot_->color(); }

// ---- AskPermissionUI ----

AskPermissionUI::AskPermissionUI(std::function<void(bool)> onComplete, std::shared_ptr<AskPermissionModel> model,
                                 UserDefaults* defaults, QWidget* parent)
    : QWidget(parent),
      onComplete_(std::move(onComplete)),
      model_(std::move(model)),
      defaults_(defaults ? defaults : &UserDefaults::standard()) {
    kit::name(this, "Permissions");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 10, 20, 20);
    outer->setSizeConstraint(QLayout::SetFixedSize);  // as large as the content needs
    rebuild();

    // Any change of the model rebuilds the content once, after the change has landed.
    std::weak_ptr<bool> alive = alive_;
    QPointer<AskPermissionUI> self(this);
    modelChanges_ = model_->objectWillChange().publisher().sink([alive, self](const int&) {
        mainQueue().post([alive, self] {
            if (alive.expired() || !self || self->rebuildPending_) return;
            self->rebuildPending_ = true;
            mainQueue().post([alive, self] {
                if (alive.expired() || !self) return;
                self->rebuildPending_ = false;
                self->rebuild();
            });
        });
    });
    checkIsComplete();
}

AskPermissionUI::~AskPermissionUI() {
    *alive_ = false;
    modelChanges_.cancel();
}

void AskPermissionUI::rebuild() {
    if (content_) {
        layout()->removeWidget(content_);
        delete content_;
    }
    content_ = new QWidget(this);
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    auto* heading = new QLabel(tr("Permissions"), content_);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.6);
    heading->setFont(headingFont);
    heading->setAlignment(Qt::AlignHCenter);
    heading->setContentsMargins(0, 0, 0, 10);
    kit::name(heading, "Heading");
    stack->addWidget(heading);

    if (model_->showTitleText.get()) {
        const auto& title = model_->title.get();
        auto* line = greyText(QString::fromStdString(title ? *title : std::string(kDefaultTitle)), content_);
        line->setWordWrap(false);
        line->setAlignment(Qt::AlignHCenter);
        QFont small = line->font();
        small.setPointSizeF(small.pointSizeF() * 0.92);
        line->setFont(small);
        kit::name(line, "Explanation");
        stack->addWidget(line);
    }
    stack->addWidget(qtr::kit::divider(content_));

    auto* rows = new QVBoxLayout();
    const auto& wanted = model_->requestedPermissions.get();
    for (const auto& spec : kRowOrder) {
        if (std::find(wanted.begin(), wanted.end(), spec.target) == wanted.end()) continue;
        auto* permission = new ObservablePermission(spec.target);
        rows->addWidget(new AskPermissionType(QString::fromUtf8(spec.title), permission, content_), 0, Qt::AlignLeft);
    }
    stack->addLayout(rows);

    if (!model_->showAsFloatingOverlay.get()) {
        stack->addWidget(qtr::kit::divider(content_));
        auto* note = greyText(tr("It's OK to proceed without granting permissions. Dovovo will re-prompt you to "
                                 "enable them if you try to use features that require them."),
                              content_);
        note->setWordWrap(true);
        kit::name(note, "Note");
        stack->addWidget(note);
    }
    stack->addWidget(qtr::kit::divider(content_));

    if (requiresRestart_) {
        auto* restart = new QLabel(tr("You will need to restart the app after changing permissions"), content_);
        kit::name(restart, "Restart note");
        stack->addWidget(restart);
    }

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    if (model_->showCancelButton.get()) {
        auto* cancel = new QPushButton(tr("Cancel"), content_);
        kit::name(cancel, "Cancel");
        connect(cancel, &QPushButton::clicked, this, [this] { close(false); });
        buttons->addWidget(cancel);
    }
    if (model_->showOKButton.get()) {
        auto* ok = new QPushButton(requiresRestart_ ? tr("Quit App") : tr("Proceed"), content_);
        ok->setDefault(true);
        kit::name(ok, "Confirm");
        connect(ok, &QPushButton::clicked, this, [this] { proceed(); });
        buttons->addWidget(ok);
    }
    if (!model_->showAsFloatingOverlay.get()) {
        auto* toggle = new QCheckBox(tr("Hide this dialog on startup if permissions not granted"), content_);
        toggle->setToolTip(tr("Lets you ignore this dialog on subsequent starts of the app"));
        const bool show = defaults_->value<bool>(kShowDialogKey, true);
        toggle->setChecked(!show);
        kit::name(toggle, "Hide on startup");
        connect(toggle, &QCheckBox::toggled, this, [this](bool on) { defaults_->set(kShowDialogKey, !on); });
        buttons->addWidget(toggle);
    }
    buttons->addStretch(1);
    stack->addLayout(buttons);

    layout()->addWidget(content_);
}

std::vector<AskPermissionType*> AskPermissionUI::rows() const {
    std::vector<AskPermissionType*> out;
    if (!content_) return out;
    for (QObject* child : content_->children())  // in the order they were made
        if (auto* row = qobject_cast<AskPermissionType*>(child)) out.push_back(row);
    return out;
}

void AskPermissionUI::setRequiresRestart(bool value) {
    if (requiresRestart_ == value) return;
    requiresRestart_ = value;
    rebuild();
}

void AskPermissionUI::checkIsComplete() {
    auto model = model_;
    std::weak_ptr<bool> alive = alive_;
    QPointer<AskPermissionUI> self(this);
    readQueue().async([model, alive, self] {
        if (alive.expired()) return;
        AVFoundationPermission camera(true);
        (void)camera.currentAuthorizationStatus();
        ScreenPermissions screen;
        (void)screen.currentAuthorizationStatus();
        const bool cameraUndecided = camera.authorizationStatus().previous.rawValue == 0;
        mainQueue().post([model, alive, self, cameraUndecided] {
            if (alive.expired() || !self) return;
            const auto& wanted = model->requestedPermissions.get();
            const bool cameraWanted = std::find(wanted.begin(), wanted.end(), AskPermissionTarget::camera) != wanted.end();
            ++self->restartChecks_;
            self->setRequiresRestart(cameraUndecided && cameraWanted);
        });
    });
}

namespace {
std::function<void()>& quitHandler() {
    static std::function<void()> handler;
    return handler;
}
}  // namespace

void AskPermissionUI::setQuitHandler(std::function<void()> handler) { quitHandler() = std::move(handler); }

void AskPermissionUI::proceed() {
    if (requiresRestart_) {
        if (auto quit = quitHandler()) quit();
        else QCoreApplication::quit();
    }
    QTR_LOG_INFO(Shared2::permissions(), "Proceed Clicked");
    close(true);
}

void AskPermissionUI::close(bool success) {
    // Two quick clicks must not run the caller's "go on" path twice.
    if (closing_ || completed_) return;
    closing_ = true;
    std::weak_ptr<bool> alive = alive_;
    QPointer<AskPermissionUI> self(this);
    auto onComplete = onComplete_;
    model_->hideDialog([alive, self, onComplete, success] {
        if (onComplete) onComplete(success);
        if (alive.expired() || !self) return;
        self->completed_ = true;
        emit self->completed(success);
    });
}

void AskPermissionUI::waitForPendingReads() {
    readQueue().sync([] {});
}

void AskPermissionUI::doWeNeedToPrompt(std::vector<AskPermissionTarget> targets, std::function<void(bool)> done) {
    readQueue().async([targets = std::move(targets), done = std::move(done)] {
        const bool prompt = !AskPermission::areAllGranted(targets);
        mainQueue().post([done, prompt] {
            if (done) done(prompt);
        });
    });
}

}  // namespace qtr
