#include "Dovovo6/Views/Properties/WindowSourceRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Pickers/LayerSourcePicker.h"
#include "Dovovo6/Views/Properties/InfoPill.h"
#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "Dovovo6/Views/Properties/OneToOneButton.h"
#include "Dovovo6/Views/Properties/OneToOnePrompt.h"
#include "QTRShared2/Extensions/ImageOps.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Capture2Views/ApplicationMetadata.h"

namespace dovovo {

void followStore(Dovovo6Store& store, QObject* owner, qtr::rx::CancellableSet& subscriptions,
                 const std::shared_ptr<bool>& alive, std::function<void()> refresh,
                 std::shared_ptr<qtr::rx::Scheduler> scheduler) {
    std::weak_ptr<bool> weak = alive;
    auto pending = std::make_shared<bool>(false);
    // The wait on the scheduler, cancelled with the subscription (the Qt timer goes with the owner).
    auto wait = std::make_shared<qtr::rx::Cancellable>();
    subscriptions.insert(store.stateChanged.sink([owner, weak, pending, refresh, scheduler, wait](const Dovovo6State&) {
        qtr::mainQueue().post([owner, weak, pending, refresh, scheduler, wait] {
            if (weak.expired() || *pending) return;
            *pending = true;
            auto fire = [weak, pending, refresh] {
                *pending = false;
                if (!weak.expired()) refresh();
            };
            if (scheduler) *wait = scheduler->scheduleAfter(std::chrono::milliseconds(10), fire);
            else QTimer::singleShot(10, owner, fire);
        });
    }));
}

namespace {
// The name the open window's application goes by (its WM_CLASS class), when that window is
// the chosen one and belongs to the application `id`.
std::optional<std::string> liveApplicationName(const ShareableContentSource& content, const qtr::PickerResult& pick,
                                               const std::string& id) {
    if (!content || pick.windowIds.empty()) return std::nullopt;
    try {
        const auto now = content();
        const auto* window = now.windowWithID(static_cast<std::uint32_t>(pick.windowIds.front()));
        if (!window || !window->owningApplication || window->owningApplication->applicationID != id) return std::nullopt;
        const auto& name = window->owningApplication->applicationName;
        if (name.empty()) return std::nullopt;
        return name;
    } catch (const std::exception& e) {
        QTR_LOG_WARNING(loggers::ui(), "Could not look up the chosen window's application: {}", e.what());
        return std::nullopt;
    }
}
}  // namespace

WindowSourceRow::WindowSourceRow(Dovovo6Store& store, const QUuid& layerID, Chooser choose, QWidget* parent,
                                 ShareableContentSource content)
    : QWidget(parent), store_(store), layerID_(layerID), chooser_(std::move(choose)),
      content_(content ? std::move(content) : defaultShareableContentSource()) {
    setObjectName("windowSourceRow");
    if (!chooser_) chooser_ = [](Dovovo6Store& s, const QUuid& p, const QUuid& l) { chooseWindowForLayer(s, p, l); };
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    // The description takes the room up to the button (its lines shorten only past that).
    choose_ = new QPushButton(tr("Choose..."), this);
    choose_->setObjectName("chooseWindow");
    choose_->setAccessibleName(QStringLiteral("Choose..."));
    row_->addWidget(choose_);
    connect(choose_, &QPushButton::clicked, this, [this] {
        const auto found = panels::findLayer(store_.getState(), layerID_);
        if (found) chooser_(store_, found->preset.id, found->layer.id);
    });
    followStore(store_, this, subscriptions_, alive_, [this] { refresh(); });
    refresh();
}

WindowSourceRow::~WindowSourceRow() {
    *alive_ = false;
    subscriptions_.cancelAll();
}

void WindowSourceRow::refresh() {
    const auto found = panels::findLayer(store_.getState(), layerID_);
    setVisible(found.has_value());
    if (!found) return;
    const auto& state = found->layer.state();
    const auto text = state.parameter("singleWindowInfo");
    if (built_ && text == shownInfo_) return;
    built_ = true;
    shownInfo_ = text;
    delete description_;
    // Unreadable text counts as no choice; the stored text stays as it is.
    const auto info = sckit::singleWindowInfo(state);
    if (info) {
        auto app = qtr::ApplicationMetadata::from(
            info->applicationIds.empty() ? std::nullopt : std::optional(info->applicationIds.front()));
        if (!app.name && !app.bundleID.empty()) app.name = liveApplicationName(content_, *info, app.bundleID);
        const auto title = info->windowTitles.empty() ? std::nullopt : std::optional(info->windowTitles.front());
        description_ = new qtr::ApplicationWindowAndTitleView(app, title, Qt::AlignLeading, this);
        showsNotice_ = false;
    } else {
        description_ = new InfoPill({.text = tr("No window chosen yet"), .alignment = Qt::AlignLeading}, this);
        showsNotice_ = true;
    }
    description_->setObjectName("windowDescription");
    row_->insertWidget(0, description_, 1);
}

SizingToolsRow::SizingToolsRow(Dovovo6Store& store, const QUuid& layerID, QWidget* parent) : QWidget(parent) {
    setObjectName("sizingToolsRow");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(tr("Sizing Tools"), this));
    row->addStretch(1);
    button_ = new OneToOneButton(store, layerID, tr(kHeading), this);
    row->addWidget(button_);
    // The row goes with its button.
    if (!button_->isShown()) hide();
    connect(button_, &OneToOneButton::shownChanged, this, &QWidget::setVisible);
}

OneToOnePrompt* SizingToolsRow::prompt() const { return button_->prompt(); }

}  // namespace dovovo
