#include "Dovovo6/Windows/RecordingMenu.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPointer>
#include <QThread>

#include "Dovovo6/App/AppDelegate.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"
#include "QTRShared2/Views/WindowHelpers.h"
#include "QTRVideo2/Extensions/MediaExtensions.h"

namespace dovovo {

// ---------------------------------------------------------------- proxy

RecordingStateProxy::RecordingStateProxy(QObject* parent) : QObject(parent) {}

RecordingStateProxy::~RecordingStateProxy() { subscription_.cancel(); }

void RecordingStateProxy::follow(std::shared_ptr<V6VideoRecordingStore> store) {
    // Only the latest store counts: values still on their way from the one before are
    // dropped by their generation.
    subscription_.cancel();
    const auto generation = ++generation_;
    store_ = std::move(store);
    if (!store_) {
        deliver(V6VideoRecordingState::initial(), generation);
        return;
    }
    QPointer<RecordingStateProxy> self(this);
    subscription_ = store_->currentRecordingState.sink([self, generation](const V6VideoRecordingState& s) {
        if (!self) return;
        if (QThread::currentThread() == self->thread()) {
            self->deliver(s, generation);
            return;
        }
        QMetaObject::invokeMethod(
            self.data(), [self, s, generation] { if (self) self->deliver(s, generation); }, Qt::QueuedConnection);
    });
}

void RecordingStateProxy::deliver(const V6VideoRecordingState& state, std::uint64_t generation) {
    if (generation != generation_ || state == state_) return;
    state_ = state;
    emit stateChanged();
}

// ---------------------------------------------------------------- items

namespace {

bool startable(RecordingStatus s) { return s == RecordingStatus::notRecording || s == RecordingStatus::finishing; }
bool stoppable(RecordingStatus s) { return s != RecordingStatus::notRecording && s != RecordingStatus::finishing; }
bool pausable(RecordingStatus s) {
    return s == RecordingStatus::countdown || s == RecordingStatus::starting || s == RecordingStatus::recording;
}
bool resumable(RecordingStatus s) { return s == RecordingStatus::paused; }
bool abortable(RecordingStatus s) {
    return s != RecordingStatus::notRecording && s != RecordingStatus::waitingToStart && s != RecordingStatus::finishing;
}
bool busy(RecordingStatus s) {
    return s == RecordingStatus::countdown || s == RecordingStatus::starting || s == RecordingStatus::recording ||
           s == RecordingStatus::paused;
}

ShortcutLookup& shortcutLookup() {
    static ShortcutLookup lookup;
    return lookup;
}

}  // namespace

const std::vector<RecordingItemSpec>& recordingItemSpecs() {
    static const std::vector<RecordingItemSpec> specs{
        {"Start Recording", menutag::startRecording, "startRecording", &AppDelegate::startRecording, startable},
        {"Stop Recording", menutag::stopRecording, "stopRecording", &AppDelegate::stopRecording, stoppable},
        {nullptr, 0, nullptr, nullptr, nullptr},
        {"Pause Recording", menutag::pauseRecording, "pauseRecording", &AppDelegate::pauseRecording, pausable},
        {"Resume Recording", menutag::resumeRecording, "resumeRecording", &AppDelegate::resumeRecording, resumable},
        {nullptr, 0, nullptr, nullptr, nullptr},
        {"Abort Recording", menutag::abortRecording, "abortRecording", &AppDelegate::abortRecording, abortable},
        {nullptr, 0, nullptr, nullptr, nullptr},
        {"Toggle Control Panel", 0, "showControlPanel", &AppDelegate::toggleControlPanel, nullptr},
        {nullptr, 0, nullptr, nullptr, nullptr},
    };
    return specs;
}

void setRecordingShortcutLookup(ShortcutLookup lookup) { shortcutLookup() = std::move(lookup); }

QKeySequence recordingShortcut(const std::string& name) {
    if (shortcutLookup()) return shortcutLookup()(name);
    if (name == "startRecording") return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_1);
    if (name == "stopRecording") return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_2);
    if (name == "pauseRecording") return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P);
    if (name == "resumeRecording") return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R);
    if (name == "showControlPanel") return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Period);
    return {};
}

RecordingMenuItems::RecordingMenuItems(AppDelegate* const& delegate, QMenu* menu, RecordingStateProxy& proxy,
                                       Qt::ShortcutContext shortcutContext)
    : QObject(menu), proxy_(proxy) {
    for (const auto& spec : recordingItemSpecs()) {
        if (!spec.title) {
            menu->addSeparator();
            continue;
        }
        auto* action = menu->addAction(QApplication::translate("RecordingMenu", spec.title));
        if (spec.tag) action->setData(spec.tag);
        if (spec.shortcutName) {
            action->setShortcut(recordingShortcut(spec.shortcutName));
            // The toggle's keys are shown only: in a window they are the View menu's item's
            // (two items taking the same keys in one window would leave them to neither).
            action->setShortcutContext(spec.enabledWhen ? shortcutContext : Qt::WidgetShortcut);
        }
        const auto method = spec.action;
        connect(action, &QAction::triggered, this, [method, holder = &delegate] {
            if (auto* chosen = *holder) (chosen->*method)();
        });
        actions_.push_back(action);
        if (spec.enabledWhen)
            items_.emplace_back(action, spec.enabledWhen);
        else
            toggle_ = action;
    }
    connect(&proxy_, &RecordingStateProxy::stateChanged, this, &RecordingMenuItems::update);
    update();
}

QAction* RecordingMenuItems::item(int tag) const {
    for (auto* action : actions_)
        if (qtr::menuTag(action) == tag) return action;
    return nullptr;
}

void RecordingMenuItems::update() {
    const auto status = proxy_.state().recordingState;
    for (auto& [action, enabled] : items_) action->setEnabled(enabled(status));
}

QAction* settingsMenuItem(QObject* parent, std::function<void()> show) {
    auto* action = new QAction(QApplication::translate("RecordingMenu", "Settings..."), parent);
    action->setData(menutag::settings);
    QObject::connect(action, &QAction::triggered, [show = std::move(show)] {
        if (show) show();
    });
    return action;
}

bool validateMenuItem(const std::shared_ptr<V6VideoRecordingStore>& recording, int tag) {
    const auto& store = recording;
    if (!store) return true;
    const auto s = store->getState().recordingState;
    switch (tag) {
        case menutag::startRecording: return startable(s);
        case menutag::stopRecording: return stoppable(s);
        case menutag::abortRecording: return busy(s);
        case menutag::pauseRecording: return pausable(s);
        case menutag::resumeRecording: return resumable(s);
        default: return true;
    }
}

bool validateMenuItem(const std::shared_ptr<V6VideoRecordingStore>& recording, const QAction* item) {
    return validateMenuItem(recording, qtr::menuTag(item));
}

// ---------------------------------------------------------------- status image

std::string statusSymbolName(RecordingStatus status) {
    switch (status) {
        case RecordingStatus::notRecording: return "circle";
        case RecordingStatus::waitingToStart: return "timer.circle";
        case RecordingStatus::countdown: return "ellipsis.circle.fill";
        case RecordingStatus::starting:
        case RecordingStatus::recording: return "circle.circle.fill";
        case RecordingStatus::paused: return "pause.circle.fill";
        case RecordingStatus::finishing: return "recordingtape.circle";
    }
    return "circle";
}

MediaTime statusLabelTime(const V6VideoRecordingState& state, MediaTime now, std::optional<std::int64_t> secondsLeft) {
    if (state.recordingState == RecordingStatus::waitingToStart)
        return secondsLeft ? MediaTime{*secondsLeft, 1} : MediaTime::zero(1);
    MediaTime reference = now;
    if (state.recordingIsPaused && state.recordingPausedAtTime) reference = *state.recordingPausedAtTime;
    return reference - state.recordingStartedAtTime - state.recordingTotalPauseTime;
}

MediaTime statusLabelTime(const V6VideoRecordingState& state) {
    const auto secondsLeft =
        state.recordingState == RecordingStatus::waitingToStart ? state.secondsRelativeToNow() : std::nullopt;
    return statusLabelTime(state, qtr::MediaTimeExtensions::now(), secondsLeft);
}

QRect statusImageSymbolRect() { return QRect(47, 2, 18, 18); }

QImage makeStatusImage(const MediaTime& elapsed, RecordingStatus status, double devicePixelRatio) {
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    QImage image(QSize(qRound(65 * ratio), qRound(22 * ratio)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = QApplication::font();
    font.setPixelSize(9);  // the mini control size
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Drawn from the bottom-left corner: "Dovovo" from y 10, the time from y 0.
    painter.drawText(QRectF(5, 1, 42, 11), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Dovovo"));
    painter.drawText(QRectF(5, 11, 42, 11), Qt::AlignLeft | Qt::AlignBottom,
                     QString::fromStdString(qtr::MediaTimeExtensions::hhmmssLabel(elapsed)));
    const QRect symbol = statusImageSymbolRect();
    const QImage picture =
        qtr::SymbolRegistry::shared().image(statusSymbolName(status), qRound(symbol.width() * ratio), Qt::black);
    painter.drawImage(QRectF(symbol), picture);
    return image;
}

}  // namespace dovovo
