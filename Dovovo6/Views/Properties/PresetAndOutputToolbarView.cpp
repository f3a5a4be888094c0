#include "Dovovo6/Views/Properties/PresetAndOutputToolbarView.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QVBoxLayout>

#include "Dovovo6/Views/Properties/AppLevelAudioSettingsView.h"
#include "Dovovo6/Views/Properties/OutputSizeSettingsView.h"
#include "Dovovo6/Views/Properties/PropertiesHeader.h"
#include "Dovovo6/Views/Settings/CaptureRateControl.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {

namespace {

constexpr const char* kToolsKey = "tools";

// Follows the recording's status on the main queue.
void followRecording(const std::shared_ptr<V6VideoRecordingStore>& recording, qtr::rx::CancellableSet& subscriptions,
                     const std::shared_ptr<bool>& alive, std::function<void(RecordingStatus)> apply) {
    if (!recording) return;
    std::weak_ptr<bool> weak = alive;
    subscriptions.insert(recording->currentRecordingState.sink([weak, apply](const V6VideoRecordingState& state) {
        const auto status = state.recordingState;
        qtr::mainQueue().post([weak, apply, status] {
            if (!weak.expired()) apply(status);
        });
    }));
    apply(recording->currentRecordingState.value().recordingState);
}

}  // namespace

bool isRecordingBusy(RecordingStatus status) {
    switch (status) {
        case RecordingStatus::countdown:
        case RecordingStatus::starting:
        case RecordingStatus::recording:
        case RecordingStatus::paused: return true;
        case RecordingStatus::notRecording:
        case RecordingStatus::waitingToStart:
        case RecordingStatus::finishing: return false;
    }
    return false;
}

const std::vector<int>& renderRateOptions() {
    static const std::vector<int> options{5, 10, 15, 20, 25, 30, 40, 50, 60};
    return options;
}

PresetAndOutputToolbarView::PresetAndOutputToolbarView(Dovovo6Store& store,
                                                       std::shared_ptr<V6VideoRecordingStore> recording,
                                                       Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    setObjectName("presetAndOutputToolbar");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(8);
    if (options_.showPresetSelection && options_.makePresetPicker) {
        preset_ = new QWidget(this);
        preset_->setObjectName("preset");
        auto* h = new QHBoxLayout(preset_);
        h->setContentsMargins(0, 0, 0, 0);
        if (options_.showPresetLeftLabel) {
            auto* label = new QLabel(tr("Presets") + QStringLiteral("  \u2192"), preset_);
            label->setStyleSheet(QStringLiteral("color: rgba(127, 127, 127, 0.9); padding-right: 5px;"));
            h->addWidget(label);
        }
        picker_ = options_.makePresetPicker(preset_);
        h->addWidget(picker_);
        row->addWidget(preset_);
    }
    if (options_.showCanvasSize) {
        size_ = new OutputSizeSettingsView(store, {.showLabel = false, .showCroppedIndicator = true}, this);
        size_->setObjectName("outSize");
        row->addWidget(size_);
    }
    if (options_.showFrameRate) {
        auto* rate = new CaptureRateControl(store, true, renderRateOptions(), 120, this);
        rate->setObjectName("renderSettings");
        if (rate->menuButton()) rate->menuButton()->setAccessibleName(QStringLiteral("Render FPS"));
        rate_ = rate;
        row->addWidget(rate_);
    }
    if (options_.showAudioPreviewDevice) {
        audio_ = new AppLevelAudioSettingsView(store, false, nullptr, this, options_.scheduler);
        audio_->setObjectName("audio");
        row->addWidget(audio_);
    }
    applyItemVisibility();
    followRecording(recording, subscriptions_, alive_, [this](RecordingStatus s) { applyRecordingStatus(s); });
}

PresetAndOutputToolbarView::~PresetAndOutputToolbarView() {
    *alive_ = false;
    subscriptions_.cancelAll();
}

QWidget* PresetAndOutputToolbarView::item(const std::string& identifier) const {
    if (identifier == "preset") return preset_;
    if (identifier == "outSize") return size_;
    if (identifier == "renderSettings") return rate_;
    if (identifier == "audio") return audio_;
    return nullptr;
}

qtr::UserDefaults& PresetAndOutputToolbarView::defaults() const {
    return options_.defaults ? *options_.defaults : qtr::UserDefaults::standard();
}

bool PresetAndOutputToolbarView::itemShown(const std::string& identifier) const {
    auto saved = defaults().object(kToolsKey);
    if (saved && saved->is_object() && saved->contains(identifier) && (*saved)[identifier].is_boolean())
        return (*saved)[identifier].get<bool>();
    return true;
}

void PresetAndOutputToolbarView::setItemShown(const std::string& identifier, bool shown) {
    auto saved = defaults().object(kToolsKey).value_or(nlohmann::json::object());
    if (!saved.is_object()) saved = nlohmann::json::object();
    saved[identifier] = shown;
    defaults().set(kToolsKey, saved);
    applyItemVisibility();
}

void PresetAndOutputToolbarView::applyItemVisibility() {
    // In a toolbar an item is shown and hidden through its action: the toolbar itself hides
    // the widgets it has no room for.
    for (const auto& [id, action] : actions_)
        if (action) action->setVisible(itemsShown_ && itemShown(id));
    if (!actions_.empty()) return;
    for (const char* id : kItems)
        if (auto* w = item(id)) w->setVisible(itemShown(id));
}

std::vector<QAction*> PresetAndOutputToolbarView::placeItemsIn(QToolBar* toolbar, QAction* before) {
    std::vector<QAction*> placed;
    if (!toolbar || !actions_.empty()) return placed;
    for (const char* id : kItems) {
        QWidget* w = item(id);
        if (!w) continue;
        w->setVisible(true);
        // The room between them that the row of this view gives them.
        w->setContentsMargins(4, 0, 4, 0);
        // Its own width, no more: when the toolbar leaves items (and the spacer after them)
        // out of the row, it hands the room they leave to the items that can grow, which
        // spread it between their controls as empty room.
        w->setSizePolicy(QSizePolicy::Fixed, w->sizePolicy().verticalPolicy());
        QAction* action = toolbar->insertWidget(before, w);
        action->setObjectName(QString::fromLatin1(id));
        actions_.emplace_back(id, action);
        placed.push_back(action);
        // Its context menu, also in the toolbar, is the items' menu.
        w->installEventFilter(this);
    }
    hide();
    applyItemVisibility();
    return placed;
}

QAction* PresetAndOutputToolbarView::itemAction(const std::string& identifier) const {
    for (const auto& [id, action] : actions_)
        if (id == identifier) return action;
    return nullptr;
}

void PresetAndOutputToolbarView::setItemsShown(bool shown) {
    itemsShown_ = shown;
    applyItemVisibility();
}

bool PresetAndOutputToolbarView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ContextMenu) {
        for (const char* id : kItems)
            if (watched == item(id)) {
                showItemsMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
                event->accept();
                return true;
            }
    }
    return QWidget::eventFilter(watched, event);
}

void PresetAndOutputToolbarView::applyRecordingStatus(RecordingStatus status) {
    const bool busy = isRecordingBusy(status);
    if (picker_) picker_->setEnabled(!busy);
    if (size_) size_->setEnabled(!busy);
}

void PresetAndOutputToolbarView::contextMenuEvent(QContextMenuEvent* event) {
    showItemsMenu(event->globalPos());
    event->accept();
}

void PresetAndOutputToolbarView::showItemsMenu(const QPoint& globalPosition) {
    QMenu menu;
    const std::pair<const char*, const char*> titles[] = {
        {"preset", "Preset"}, {"outSize", "Canvas Size"}, {"renderSettings", "Render FPS"}, {"audio", "Audio Preview Device"}};
    for (const auto& [id, title] : titles) {
        if (!item(id)) continue;
        auto* action = menu.addAction(tr(title));
        action->setCheckable(true);
        action->setChecked(itemShown(id));
        const std::string key = id;
        connect(action, &QAction::toggled, this, [this, key](bool on) { setItemShown(key, on); });
    }
    menu.exec(globalPosition);
}

PresetAndOutputSettingsView::PresetAndOutputSettingsView(Dovovo6Store& store,
                                                         std::shared_ptr<V6VideoRecordingStore> recording,
                                                         std::function<QWidget*(QWidget* parent)> makePresetPicker,
                                                         QWidget* parent)
    : QWidget(parent) {
    setObjectName("presetAndOutputSettings");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new PropertiesHeader(tr("Preset"), nullptr, nullptr, this));
    auto* group = new QWidget(this);
    auto* rows = new QVBoxLayout(group);
    rows->setContentsMargins(12, 4, 12, 0);
    presetRow_ = new QWidget(group);
    auto* h = new QHBoxLayout(presetRow_);
    h->setContentsMargins(0, 0, 0, 0);
    if (makePresetPicker) h->addWidget(makePresetPicker(presetRow_), 1);
    rows->addWidget(presetRow_);
    // The canvas size on a line of its own: beside the picker a narrow column cut its text.
    size_ = new OutputSizeSettingsView(store, {.showLabel = true, .showCroppedIndicator = true}, group);
    rows->addWidget(size_, 0, Qt::AlignLeft);
    auto* rate = new CaptureRateControl(store, false, renderRateOptions(), 120, group);
    rate->setObjectName("renderSettings");
    rows->addWidget(rate);
    audio_ = new AppLevelAudioSettingsView(store, true, nullptr, group);
    rows->addWidget(audio_);
    column->addWidget(group);
    followRecording(recording, subscriptions_, alive_, [this](RecordingStatus s) { applyRecordingStatus(s); });
}

PresetAndOutputSettingsView::~PresetAndOutputSettingsView() {
    *alive_ = false;
    subscriptions_.cancelAll();
}

void PresetAndOutputSettingsView::applyRecordingStatus(RecordingStatus status) {
    presetRow_->setEnabled(!isRecordingBusy(status));
    size_->setEnabled(!isRecordingBusy(status));
}

}  // namespace dovovo
