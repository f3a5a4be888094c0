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
#include "Dovovo6/Views/DebugViews/StatisticsBarView.h"
#include "Dovovo6/Views/Settings/Preferences.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {

namespace {

std::shared_ptr<Dovovo6Store> store() { return Globals::shared().optionalStore; }

std::optional<Preset> selectedPreset() {
    auto s = store();
    if (!s || !s->hasState()) return std::nullopt;
    return s->getState().presets.selectedPreset();
}

QString html(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

}  // namespace

// ---------------------------------------------------------------- PresetPicker

PresetPicker::PresetPicker(PresetMode mode, bool preventDeleteLast, QWidget* parent)
    : QToolButton(parent), mode_(mode), preventDeleteLast_(preventDeleteLast) {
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
        connect(item, &QAction::triggered, this, [id] { selectPreset(store().get(), id); });
    }
    // The management items: duplicate and delete of the selected preset (one step each).
    m->addSeparator();
    auto* duplicate = m->addAction(tr("Duplicate Preset"));
    duplicate->setEnabled(selected.has_value());
    // Both act on the selected preset as the store holds it when chosen, as one undo step.
    connect(duplicate, &QAction::triggered, this, [] {
        if (auto s = store()) PresetListProjection(*s, s->getState()).duplicatePreset("Duplicate Preset");
    });
    auto* remove = m->addAction(tr("Delete Preset"));
    const bool preventDelete = preventDeleteLast_ && entries_.size() == 1;
    remove->setEnabled(selected.has_value() && !preventDelete);
    connect(remove, &QAction::triggered, this, [] {
        if (auto s = store()) PresetListProjection(*s, s->getState()).removePreset("Remove Preset");
    });
    m->setToolTip(tr("Manage Presets"));
}

// ---------------------------------------------------------------- MainView

MainView::MainView(QWidget* parent) : QWidget(parent) {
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

    // Properties column: the preset of the advanced mode and its layers.
    properties_ = new QWidget(split_);
    properties_->setObjectName("propertiesPanel");
    auto* props = new QVBoxLayout(properties_);
    auto* presetLabel = new QLabel(tr("Preset"), properties_);
    presetLabel->setStyleSheet("font-weight: bold;");
    props->addWidget(presetLabel);
    propertiesPicker_ = new PresetPicker(PresetMode::advanced, false, properties_);
    propertiesPicker_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    props->addWidget(propertiesPicker_);
    auto* layersLabel = new QLabel(tr("Layers"), properties_);
    layersLabel->setStyleSheet("font-weight: bold;");
    props->addWidget(layersLabel);
    layers_ = new QListWidget(properties_);
    layers_->setObjectName("layerList");
    props->addWidget(layers_, 1);
    connect(layers_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        auto s = store();
        auto p = selectedPreset();
        if (!s || !p) return;
        const QUuid id(item->data(Qt::UserRole).toString());
        if (auto layer = p->layer(id)) s->dispatch(PresetStoreAction::preset(*p, PresetAction::Select{*layer}));
    });
    properties_->setMinimumWidth(220);

    // Preview column: toolbar, canvas, status lines.
    previewColumn_ = new QWidget(split_);
    auto* column = new QVBoxLayout(previewColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolbar_ = new QToolBar(tr("Tools"), previewColumn_);
    toolbar_->setObjectName("tools");
    column->addWidget(toolbar_);
    canvas_ = new PreviewCanvas(previewColumn_);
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
    errorLine_ = new QLabel(status);
    errorLine_->setStyleSheet("color: red;");
    errorLine_->setWordWrap(true);
    errorLine_->hide();
    statusLayout->addWidget(errorLine_);
    column->addWidget(status);
    split_->addWidget(properties_);
    split_->addWidget(previewColumn_);
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({260, 700});
    buildToolbar();

    // Errors for the user, collected over the content.
    errorPopup_ = new QFrame(this);
    errorPopup_->setObjectName("errorPopup");
    errorPopup_->setStyleSheet("QFrame#errorPopup { background: palette(window); border: 1px solid red; border-radius: 8px; }");
    auto* popupLayout = new QVBoxLayout(errorPopup_);
    errorText_ = new QLabel(errorPopup_);
    errorText_->setWordWrap(true);
    popupLayout->addWidget(errorText_);
    auto* dismiss = new QPushButton(tr("OK"), errorPopup_);
    popupLayout->addWidget(dismiss, 0, Qt::AlignRight);
    connect(dismiss, &QPushButton::clicked, this, [this] {
        errors_.clear();
        showErrors();
    });
    errorPopup_->hide();

    std::weak_ptr<bool> alive = alive_;
    subscriptions_.insert(Globals::shared().applicationErrors.sink([this, alive](const Dovovo6UserVisibleError& e) {
        qtr::mainQueue().post([this, alive, e] {
            if (alive.expired()) return;
            errors_.push_back(e);
            showErrors();
        });
    }));
    // The store's states, at most one refresh per 10 ms (the newest state wins).
    auto pending = std::make_shared<bool>(false);
    if (auto s = store()) {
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
    if (auto recording = Globals::shared().optionalGlobalRecordingStore) {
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
    picker_ = new PresetPicker(PresetMode::advanced, false, presetGroup);
    pl->addWidget(picker_);
    canvasInfo_ = new QLabel(presetGroup);
    canvasInfo_->setObjectName("canvasInfo");
    pl->addWidget(canvasInfo_);
    presetGroup_ = toolbar_->addWidget(presetGroup);
    auto* spacer = new QWidget(toolbar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(spacer);

    record_ = new QToolButton(toolbar_);
    record_->setObjectName("recordButton");
    record_->setText(tr("Record"));
    record_->setToolTip(tr("Start or stop recording"));
    connect(record_, &QToolButton::clicked, this, [this] {
        auto* delegate = Globals::shared().appDelegate;
        if (!delegate) return;
        auto rec = Globals::shared().optionalGlobalRecordingStore;
        const auto status = rec ? rec->currentRecordingState.value().recordingState : RecordingStatus::notRecording;
        if (status == RecordingStatus::notRecording || status == RecordingStatus::finishing)
            delegate->startRecording();
        else
            delegate->stopRecording();
    });
    recordGroup_ = toolbar_->addWidget(record_);

    history_ = new QToolButton(toolbar_);
    history_->setObjectName("historyButton");
    history_->setText(tr("Recordings"));
    history_->setToolTip(tr("Recent recordings"));
    history_->setPopupMode(QToolButton::InstantPopup);
    auto* historyMenu = new QMenu(history_);
    history_->setMenu(historyMenu);
    connect(historyMenu, &QMenu::aboutToShow, this, [historyMenu] {
        historyMenu->clear();
        auto h = Globals::shared().recordingHistory;
        const auto recordings = h && h->hasState() ? h->getState().recordings : std::vector<Recording>{};
        if (recordings.empty()) historyMenu->addAction(tr("No Recordings"))->setEnabled(false);
        for (auto it = recordings.rbegin(); it != recordings.rend(); ++it) {
            const QUrl url = it->url.url().value_or(QUrl());
            auto* item = historyMenu->addAction(QFileInfo(url.toLocalFile()).fileName());
            connect(item, &QAction::triggered, [url] { QDesktopServices::openUrl(url); });
        }
    });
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
    auto s = store();
    if (s && s->hasState()) refresh(s->getState());
    if (auto rec = Globals::shared().optionalGlobalRecordingStore) refreshRecording(rec->currentRecordingState.value());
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

    layers_->clear();
    if (preset) {
        for (const auto& l : preset->layers) {
            auto* item = new QListWidgetItem(QString::fromStdString(l.name), layers_);
            item->setData(Qt::UserRole, l.id.toString());
            if (preset->selectedLayerID() && *preset->selectedLayerID() == l.id) item->setSelected(true);
        }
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

    errorLine_->setText(QString::fromStdString(state.ui.errorToShowUser));
    errorLine_->setVisible(!state.ui.errorToShowUser.empty());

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
    const bool idle =
        state.recordingState == RecordingStatus::notRecording || state.recordingState == RecordingStatus::finishing;
    record_->setText(idle ? tr("Record") : tr("Stop"));
}

void MainView::addErrors(const std::vector<Dovovo6UserVisibleError>& errors) {
    errors_.insert(errors_.begin(), errors.begin(), errors.end());
    showErrors();
}

void MainView::showErrors() {
    QStringList lines;
    for (const auto& e : errors_)
        lines << (e.title.empty() ? html(e.message) : "<b>" + html(e.title) + "</b><br>" + html(e.message));
    errorText_->setText(lines.join("<br><br>"));
    errorPopup_->setVisible(!errors_.empty());
    layoutErrorPopup();
}

void MainView::layoutErrorPopup() {
    if (errors_.empty()) return;
    errorPopup_->setFixedWidth(std::clamp(width() - 40, 280, 460));
    errorPopup_->adjustSize();
    errorPopup_->move(std::max(0, (width() - errorPopup_->width()) / 2), std::max(0, (height() - errorPopup_->height()) / 2));
    errorPopup_->raise();
}

void MainView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutErrorPopup();
}

}  // namespace dovovo
