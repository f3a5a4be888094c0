#include "Dovovo6/Views/Recording/RecordingToolbar.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/Views/Recording/ControlPopover.h"
#include "Dovovo6/Views/Recording/RecordingButton.h"
#include "Dovovo6/Views/Recording/RecordingOptions.h"
#include "Dovovo6/Views/Recording/RecordingTime.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRVideo2/Writing/Views/PlayerView.h"

namespace dovovo {

RecordingOptionsButton::RecordingOptionsButton(RecordingControls controls, QWidget* parent)
    : ElidingToolButton(parent), controls_(std::move(controls)) {
    setObjectName("recordingOptions");
    setAutoRaise(true);
    setAccessibleName(tr("Recording Options"));
    setToolTip(tr("Options for recording (output size, quality, etc)"));
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    popover_ = new ControlPopover(this);
    connect(this, &QToolButton::clicked, this, &RecordingOptionsButton::openOptions);
    if (controls_.store) {
        preset_ = observableValue<PresetAndVideoSettingsProjection>(*controls_.store);
        subscriptions_.insert(preset_->objectDidChange.sink([this](const auto&) { refresh(); }));
    }
    if (controls_.recording) {
        state_ = recordingStateObservable(*controls_.recording);
        subscriptions_.insert(state_->objectDidChange.sink([this](const auto&) { refresh(); }));
    }
    refresh();
}

RecordingOptionsButton::~RecordingOptionsButton() { subscriptions_.cancelAll(); }

void RecordingOptionsButton::openOptions() {
    if (popover_->isOpen() || recordingActive(controls_.status())) return;
    popover_->setContent(new RecordingOptionsContent(controls_));
    popover_->open();
}

void RecordingOptionsButton::refresh() {
    const auto vs = preset_ ? preset_->current().videoSettings : std::nullopt;
    setVisible(vs.has_value());
    if (!vs) {
        popover_->close();
        return;
    }
    setText(QString::fromStdString(vs->summary()));
    const bool active = state_ && recordingActive(state_->current().recordingState);
    setEnabled(!active);
    if (active) popover_->close();
}

RecordToolbarGroup::RecordToolbarGroup(RecordingControls controls, QWidget* parent) : QWidget(parent) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(4, 0, 4, 0);
    options_ = new RecordingOptionsButton(controls, this);
    h->addWidget(options_);
    const RecordingControls c = controls;
    record_ = new RecordingButton(
        controls, [c](bool start) { c.request(start ? RecordingRequest::start : RecordingRequest::stop); }, 1.0, true,
        this);
    h->addWidget(record_);
    time_ = new RecordingTime(controls, QStringLiteral("00:00"), this);
    h->addWidget(time_);
}

QWidget* openPlayerWindow(const QString& path) {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName("playerWindow");
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QFileInfo(path).fileName());
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* player = new qtr::PlayerView(window);
    layout->addWidget(player);
    // It closes as the desktop's windows do, whichever of its controls has the focus.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
    player->reload(path);
    window->resize(720, 460);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

RecordingControls applicationRecordingControls(AppDelegate* delegate, std::shared_ptr<Dovovo6Store> store,
                                               std::shared_ptr<V6VideoRecordingStore> recording,
                                               std::shared_ptr<RecordingHistoryStore> history, Preferences* preferences) {
    RecordingControls c;
    c.store = std::move(store);
    c.recording = std::move(recording);
    c.history = std::move(history);
    c.preferences = preferences;
    QPointer<QObject> guard(delegate);
    c.send = [delegate, guard](RecordingRequest r) {
        if (!guard) return;
        switch (r) {
            case RecordingRequest::start: delegate->startRecording(); break;
            case RecordingRequest::stop: delegate->stopRecording(); break;
            case RecordingRequest::pause: delegate->pauseRecording(); break;
            case RecordingRequest::resume: delegate->resumeRecording(); break;
            case RecordingRequest::abort: delegate->abortRecording(); break;
        }
    };
    return c;
}

RecordingFileActions applicationFileActions(AppDelegate* delegate, std::function<void(const QString&)> showTrimWindow) {
    RecordingFileActions a = RecordingFileActions::desktop();
    QPointer<QObject> guard(delegate);
    a.openRecording = [delegate, guard](const QString& path) {
        if (!guard) return;
        qtr::spawn(qtr::mainQueue(), delegate->openRecording(path.toStdString(), 5, 2.0));
    };
    a.trim = [showTrimWindow = std::move(showTrimWindow)](const QString& path) {
        if (showTrimWindow) showTrimWindow(path);
    };
    a.preview = [](const QString& path) { openPlayerWindow(path); };
    return a;
}

}  // namespace dovovo
