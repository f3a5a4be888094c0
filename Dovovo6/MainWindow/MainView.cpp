#include "Dovovo6/MainWindow/MainView.h"


#include <algorithm>

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/Interface/Projections/PresetProjections.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Views/Errors/ErrorBanner.h"
#include "Dovovo6/Views/Errors/ErrorPopup.h"
#include "Dovovo6/Views/DebugViews/StatisticsBarView.h"
#include "Dovovo6/Views/Recording/RecordingButton.h"
#include "Dovovo6/Views/Recording/RecordingToolbar.h"
#include "Dovovo6/Views/Properties/LayerInspector.h"
#include "Dovovo6/Views/Settings/Preferences.h"
#include "Dovovo6/Views/SidePanel/PresetManagement.h"
#include "Dovovo6/Views/SidePanel/SidePanel.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {

namespace {

std::shared_ptr<Dovovo6Store> store(const ApplicationContext& context) { return context.optionalStore; }

QString html(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

}  // namespace

// ---------------------------------------------------------------- PresetPicker

PresetPicker::PresetPicker(ApplicationContext& context, PresetMode mode, bool preventDeleteLast, QWidget* parent)
    : QToolButton(parent), context_(context), mode_(mode), preventDeleteLast_(preventDeleteLast) {
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setToolTip(tr("Preset Selection"));
    setAccessibleName(tr("Selected Preset"));
    setMenu(new QMenu(this));
    setText(tr("No Preset Selected"));
}

void PresetPicker::refresh(const QTRPresetsState& state) {
    entries_ = sortedPickerEntries(pickerEntries(state, mode_));
    auto selected = state.selectedPreset();
    setText(selected ? QString::fromStdString(selected->name) : tr("No Preset Selected"));
    auto* m = menu();
    m->clear();
    for (const auto& entry : entries_) {
        if (entry.isDivider()) {
            m->addSeparator();
            continue;
        }
        auto* item = m->addAction(QString::fromStdString(entry.name));
        item->setCheckable(true);
        item->setChecked(selected && selected->id == entry.uuid);
        const QUuid id = entry.uuid;
        connect(item, &QAction::triggered, this, [this, id] { selectPreset(store(context_).get(), id); });
    }
    // The management items: duplicate and delete of the selected preset (one step each).
    m->addSeparator();
    auto* duplicate = m->addAction(tr("Duplicate Preset"));
    duplicate->setEnabled(selected.has_value());
    // Both act on the selected preset as the store holds it when chosen, as one undo step.
    connect(duplicate, &QAction::triggered, this, [this] {
        if (auto s = store(context_)) PresetListProjection(*s, s->getState()).duplicatePreset("Duplicate Preset");
    });
    auto* remove = m->addAction(tr("Delete Preset"));
    const bool preventDelete = preventDeleteLast_ && entries_.size() == 1;
    remove->setEnabled(selected.has_value() && !preventDelete);
    connect(remove, &QAction::triggered, this, [this] {
        if (auto s = store(context_)) PresetListProjection(*s, s->getState()).removePreset("Remove Preset");
    });
    m->setToolTip(tr("Manage Presets"));
}

// ---------------------------------------------------------------- MainView

MainView::MainView(ApplicationContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName("mainView");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    noPreset_ = new QLabel(tr("NO PRESET SELECTED"), this);
    noPreset_->setAlignment(Qt::AlignCenter);
    QFont big = noPreset_->font();
    big.setPointSizeF(big.pointSizeF() * 2.2);
    noPreset_->setFont(big);
    outer->addWidget(noPreset_, 1);

    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setChildrenCollapsible(false);
    outer->addWidget(split_, 1);
    // The developer figures along the bottom, while "Show Statistics" is on.
    outer->addWidget(new StatisticsBarHost(Preferences::shared(), this));

    // Properties column: the preset of the advanced mode (while its controls are not in
    // the toolbar row), its layers and the selected layer's properties.
    auto* presetSettings = new QWidget;
    auto* props = new QVBoxLayout(presetSettings);
    props->setContentsMargins(8, 8, 8, 0);
    auto* presetLabel = new QLabel(tr("Preset"), presetSettings);
    presetLabel->setStyleSheet("font-weight: bold;");
    props->addWidget(presetLabel);
    auto* presetRow = new QHBoxLayout;
    propertiesPicker_ = new PresetPicker(context_, PresetMode::advanced, false, presetSettings);
    propertiesPicker_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    presetRow->addWidget(propertiesPicker_);
    if (auto s = store(context_)) presetRow->addWidget(new PresetManagementOptions(*s, presetSettings));
    props->addLayout(presetRow);
    if (auto s = store(context_)) {
        sidePanel_ = new SidePanel(*s, Preferences::shared(), presetSettings, split_);
        sidePanel_->properties()->setPanelFactory(layerInspectorFactory(Preferences::shared(), {}));
        sidePanel_->refresh(s->getState());
        properties_ = sidePanel_;
    } else {
        properties_ = presetSettings;
        presetSettings->setParent(split_);
        properties_->setObjectName("propertiesPanel");
    }
    properties_->setMinimumWidth(260);

    // Preview column: toolbar, canvas, status lines.
    previewColumn_ = new QWidget(split_);
    auto* column = new QVBoxLayout(previewColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = new QToolBar(tr("Tools"), previewColumn_);
    toolbar_->setObjectName("tools");
    column->addWidget(toolbar_);
    canvas_ = new PreviewCanvas(context_, previewColumn_);
    column->addWidget(canvas_, 1);
    auto* status = new QWidget(previewColumn_);
    auto* statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(8, 4, 8, 4);
    waiting_ = new QLabel(status);
    waiting_->setObjectName("waitingToStart");
    waiting_->setStyleSheet("color: grey;");
    waiting_->hide();
    statusLayout->addWidget(waiting_);
    timer_ = new QLabel(status);
    timer_->setObjectName("timerSummary");
    timer_->setTextFormat(Qt::RichText);
    timer_->hide();
    statusLayout->addWidget(timer_);
    column->addWidget(status);
    split_->addWidget(properties_);
    split_->addWidget(previewColumn_);
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({260, 700});
    buildToolbar();

    // Errors for the user: alerts one at a time, and the store's message in a banner.
    errorBanner_ = new ErrorBanner(this);
    if (auto s = store(context_)) bindErrorBanner(*errorBanner_, *s);
    std::weak_ptr<bool> alive = alive_;
    errorQueue_ = std::make_shared<ErrorObservable>();
    errorFeed_ = errorQueue_->follow(context_.applicationErrors);
    errorPopup_ = new ErrorPopup(errorQueue_, this);
    // The store's states, at most one refresh per 10 ms (the newest state wins).
    auto pending = std::make_shared<bool>(false);
    if (auto s = store(context_)) {
        subscriptions_.insert(s->stateChanged.sink([this, alive, pending](const Dovovo6State&) {
            qtr::mainQueue().post([this, alive, pending] {
                if (alive.expired() || *pending) return;
                *pending = true;
                QTimer::singleShot(10, this, [this, pending] {
                    *pending = false;
                    refreshNow();
                });
            });
        }));
    }
    if (auto recording = context_.optionalGlobalRecordingStore) {
        subscriptions_.insert(recording->currentRecordingState.sink([this, alive](const V6VideoRecordingState& st) {
            qtr::mainQueue().post([this, alive, st] {
                if (!alive.expired()) refreshRecording(st);
            });
        }));
    }
    timerTick_.setInterval(60 * 1000);
    connect(&timerTick_, &QTimer::timeout, this, &MainView::recomputeTimer);
    timerTick_.start();
    refreshNow();
}

MainView::~MainView() {
    *alive_ = false;
    alive_.reset();
    subscriptions_.cancelAll();
}

void MainView::buildToolbar() {
    // Preset and output: the preset picker and the canvas's size and rate.
    auto* presetGroup = new QWidget(toolbar_);
    auto* pl = new QHBoxLayout(presetGroup);
    pl->setContentsMargins(4, 0, 4, 0);
    picker_ = new PresetPicker(context_, PresetMode::advanced, false, presetGroup);
    pl->addWidget(picker_);
    canvasInfo_ = new QLabel(presetGroup);
    canvasInfo_->setObjectName("canvasInfo");
    pl->addWidget(canvasInfo_);
    presetGroup_ = toolbar_->addWidget(presetGroup);
    auto* spacer = new QWidget(toolbar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(spacer);

    // The recording groups: options, record button and time; then the history.
    const RecordingControls controls = applicationRecordingControls(
        context_.appDelegate, store(context_), context_.optionalGlobalRecordingStore, context_.recordingHistory,
        &Preferences::shared());
    auto* recordGroup = new RecordToolbarGroup(controls, toolbar_);
    record_ = recordGroup->recordButton();
    recordGroup_ = toolbar_->addWidget(recordGroup);
    history_ = new RecordingHistoryButton(controls, applicationFileActions(context_.appDelegate), true, toolbar_);
    historyGroup_ = toolbar_->addWidget(history_);

    toolbar_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(toolbar_, &QToolBar::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu;
        const std::pair<const char*, const char*> groups[] = {
            {"presetAndOutput", "Preset and Output"}, {"record", "Record"}, {"history", "History"}};
        for (const auto& [key, title] : groups) {
            auto* item = menu.addAction(tr(title));
            item->setCheckable(true);
            item->setChecked(toolbarGroupVisible(key));
            const std::string group = key;
            connect(item, &QAction::toggled, this, [this, group](bool on) { setToolbarGroupVisible(group, on); });
        }
        menu.exec(toolbar_->mapToGlobal(at));
    });
    applyToolbarVisibility();
}

bool MainView::toolbarGroupVisible(const std::string& group) const {
    auto saved = qtr::UserDefaults::standard().object("tools");
    if (saved && saved->is_object() && saved->contains(group) && (*saved)[group].is_boolean()) return (*saved)[group];
    if (group == "presetAndOutput") return Preferences::shared().presetsAndOutputHorizontal();
    return true;
}

void MainView::setToolbarGroupVisible(const std::string& group, bool visible) {
    auto saved = qtr::UserDefaults::standard().object("tools").value_or(nlohmann::json::object());
    if (!saved.is_object()) saved = nlohmann::json::object();
    saved[group] = visible;
    qtr::UserDefaults::standard().set("tools", saved);
    applyToolbarVisibility();
}

void MainView::applyToolbarVisibility() {
    presetGroup_->setVisible(toolbarGroupVisible("presetAndOutput"));
    recordGroup_->setVisible(toolbarGroupVisible("record"));
    historyGroup_->setVisible(toolbarGroupVisible("history"));
}

void MainView::refreshNow() {
    auto s = store(context_);
    if (s && s->hasState()) refresh(s->getState());
    if (auto rec = context_.optionalGlobalRecordingStore) refreshRecording(rec->currentRecordingState.value());
}

void MainView::refresh(const Dovovo6State& state) {
    const auto preset = state.presets.selectedPreset();
    const bool advanced = state.presets.viewMode == PresetMode::advanced;
    mode_ = !preset ? "noPreset" : advanced ? "advanced" : "simple";
    noPreset_->setVisible(!preset);
    split_->setVisible(preset.has_value());
    properties_->setVisible(advanced);
    toolbar_->setVisible(advanced);
    applyToolbarVisibility();

    picker_->refresh(state.presets);
    propertiesPicker_->refresh(state.presets);
    canvas_->refresh(preset, advanced && preset && preset->mode == PresetMode::simple);

    if (sidePanel_) sidePanel_->refresh(state);
    if (preset) {
        const auto size = PresetRenderer::canvasSizeFor(*preset);
        canvasInfo_->setText(QString("%1 \u00d7 %2 \u00b7 %3 fps")
                                 .arg(size.width)
                                 .arg(size.height)
                                 .arg(preset->renderSettings.videoSettings.targetFrameRate()));
    }
    const bool horizontal = Preferences::shared().presetsAndOutputHorizontal();
    if (preset && advanced)
        emit titleChanged(QString::fromStdString(mainWindowTitle(horizontal, preset->name)));
    else
        emit titleChanged(QStringLiteral("Dovovo v6"));

    if (preset != shownPreset_) {
        shownPreset_ = preset;
        recomputeTimer();
    }
}

void MainView::recomputeTimer() {
    if (!shownPreset_) {
        timer_->hide();
        return;
    }
    const auto& settings = shownPreset_->renderSettings.timerSettings;
    const double now = secondsSinceReferenceDate();
    QStringList lines;
    for (const auto& l : settings.summaryLines(now)) lines << html(l);
    for (const auto& l : settings.warnings(now)) lines << "<span style='color:#c9a400'>" + html(l) + "</span>";
    for (const auto& l : settings.errors()) lines << "<span style='color:red'>" + html(l) + "</span>";
    timer_->setText(lines.join("<br>"));
    timer_->setVisible(!lines.isEmpty());
}

void MainView::refreshRecording(const V6VideoRecordingState& state) {
    auto text = waitingToStartText(state, state.secondsRelativeToNow());
    waiting_->setText(text ? QString::fromStdString(*text) : QString());
    waiting_->setVisible(text.has_value());
}

LayerListView* MainView::layerList() const { return sidePanel_ ? sidePanel_->list() : nullptr; }

const std::vector<Dovovo6UserVisibleError>& MainView::errors() const { return errorQueue_->errors(); }

void MainView::setErrorQueue(std::shared_ptr<ErrorObservable> queue) {
    if (!queue || queue == errorQueue_) return;
    errorFeed_.cancel();
    delete errorPopup_;
    errorQueue_ = std::move(queue);
    errorPopup_ = new ErrorPopup(errorQueue_, this);
}

void MainView::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

}  // namespace dovovo
