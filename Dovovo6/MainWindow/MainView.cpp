#include "Dovovo6/MainWindow/MainView.h"

#include <set>

#include "Dovovo6/MainWindow/LayerDebugOverlay.h"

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
#include "QTRVideo2/Metal/Views/MetalTexturePreviewView.h"

namespace dovovo {

namespace {

constexpr const char* kGuardText =
    "Editing of 'Simple Mode' presets is not allowed in pro mode at the moment (this might change in future).";

std::shared_ptr<Dovovo6Store> store() { return Globals::shared().optionalStore; }

std::shared_ptr<PresetRenderer> currentPresetRenderer() {
    auto rendering = Globals::shared().rendering;
    if (!rendering || !rendering->hasState()) return nullptr;
    return std::dynamic_pointer_cast<PresetRenderer>(rendering->getState().rendererForPreset);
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

void PresetPicker::refresh(const PresetListProjection& list) {
    std::vector<PresetPickerEntry> entries;
    for (const auto& p : list.presets)
        if (p.mode == mode_) entries.push_back({p.name, p.uuid, p.mode});
    entries_ = sortedPickerEntries(std::move(entries));
    const std::optional<QUuid> selected = list.presetID;
    setText(list.presetName ? QString::fromStdString(*list.presetName) : tr("No Preset Selected"));
    auto* m = menu();
    m->clear();
    for (const auto& entry : entries_) {
        if (entry.isDivider()) {
            m->addSeparator();
            continue;
        }
        auto* item = m->addAction(QString::fromStdString(entry.name));
        item->setCheckable(true);
        item->setChecked(selected && *selected == entry.uuid);
        const QUuid id = entry.uuid;
        Dovovo6Store* s = list.store;
        connect(item, &QAction::triggered, this, [s, id] { selectPreset(s, id); });
    }
    // The management items: duplicate and delete of the selected preset (one step each).
    m->addSeparator();
    auto* duplicate = m->addAction(tr("Duplicate Preset"));
    duplicate->setEnabled(selected.has_value());
    // Both act on the list's selected preset as the store holds it when chosen, as one undo step.
    connect(duplicate, &QAction::triggered, this, [list] { list.duplicatePreset("Duplicate Preset"); });
    auto* remove = m->addAction(tr("Delete Preset"));
    const bool preventDelete = preventDeleteLast_ && entries_.size() == 1;
    remove->setEnabled(selected.has_value() && !preventDelete);
    connect(remove, &QAction::triggered, this, [list] { list.removePreset("Remove Preset"); });
    m->setToolTip(tr("Manage Presets"));
}

// ---------------------------------------------------------------- PreviewCanvas

PreviewCanvas::PreviewCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName("previewCanvas");
    setMinimumSize(320, 180);
    std::shared_ptr<qtr::MetalTexturePublisherObservable> holder;
    if (auto rendering = Globals::shared().rendering; rendering && rendering->hasState() && rendering->getState().rendering)
        holder = rendering->getState().rendering->texturePublisher();
    if (!holder) holder = std::make_shared<qtr::MetalTexturePublisherObservable>();
    preview_ = new qtr::MetalTexturePreviewView(contentSize_, qtr::MetalTexturePreviewView::FillType::fit, holder,
                                                "v6 Main View", this);
    preview_->installEventFilter(this);
    outline_ = new QFrame(this);
    outline_->setObjectName("selectionOutline");
    outline_->setStyleSheet("QFrame#selectionOutline { border: 2px solid #2f80ed; background: transparent; }");
    outline_->setAttribute(Qt::WA_TransparentForMouseEvents);
    outline_->hide();
    guard_ = new QLabel(tr(kGuardText), this);
    guard_->setWordWrap(true);
    guard_->setAlignment(Qt::AlignCenter);
    guard_->setStyleSheet("QLabel { padding: 20px; border-radius: 8px; background: palette(window); color: palette(text); }");
    guard_->hide();
    if (auto state = Globals::shared().appState) {
        QPointer<PreviewCanvas> self(this);
        debugSetting_ = state->changed.sink([self](int) {
            if (self) self->resizeEvent(nullptr);
        });
    }
}

void PreviewCanvas::placeDebugOverlays(const QRectF& picture) {
    auto state = Globals::shared().appState;
    const bool on = state && state->showDebugLayerInfo() && preset_ && !guard_->isVisible();
    std::set<QUuid> wanted;
    if (on)
        for (const auto& layer : preset_->layers) wanted.insert(layer.id);
    for (auto it = debugOverlays_.begin(); it != debugOverlays_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        it->second->deleteLater();
        it = debugOverlays_.erase(it);
    }
    if (!on) return;
    auto renderer = currentPresetRenderer();
    for (const auto& layer : preset_->layers) {
        auto& overlay = debugOverlays_[layer.id];
        if (!overlay) overlay = new PresetLayerDebugOverlay(layer.id, this);
        // Over the layer's place in the composition (y up) when it has one, else the picture.
        QRectF r = picture;
        if (renderer && renderer->composition()) {
            const auto canvas = renderer->composition()->canvasSize();
            if (auto sub = renderer->composition()->rootLayer()->sublayerNamed(uuidText(layer.id));
                sub && canvas.width > 0 && canvas.height > 0) {
                const double k = picture.width() / canvas.width;
                const auto f = sub->frame();
                r = QRectF(picture.x() + f.origin.x * k, picture.y() + (canvas.height - f.origin.y - f.size.height) * k,
                           f.size.width * k, f.size.height * k);
            }
        }
        overlay->setGeometry(r.toAlignedRect());
        overlay->show();
        overlay->raise();
    }
}

void PreviewCanvas::refresh(const std::optional<Preset>& preset, bool guard) {
    preset_ = preset;
    if (preset) {
        const auto size = PresetRenderer::canvasSizeFor(*preset);
        if (size.width > 0 && size.height > 0) {
            contentSize_ = QSizeF(size.width, size.height);
            preview_->setContentSize(contentSize_);
        }
    }
    guard_->setVisible(guard);
    setEnabled(!guard);
    resizeEvent(nullptr);
}

void PreviewCanvas::resizeEvent(QResizeEvent*) {
    preview_->setGeometry(rect());
    const int w = std::min(width() - 40, 520);
    guard_->setFixedWidth(std::max(w, 100));
    guard_->adjustSize();
    guard_->move((width() - guard_->width()) / 2, (height() - guard_->height()) / 2);
    // The selected layer's outline, from its place in the composition (y up).
    outline_->hide();
    auto renderer = currentPresetRenderer();
    auto layer = preset_ && preset_->selectedLayerID() ? preset_->layer(*preset_->selectedLayerID()) : std::nullopt;
    if (renderer && renderer->composition() && layer && !guard_->isVisible()) {
        const auto canvas = renderer->composition()->canvasSize();
        if (auto sub = renderer->composition()->rootLayer()->sublayerNamed(uuidText(layer->id));
            sub && canvas.width > 0 && canvas.height > 0) {
            const auto pic = qtr::MetalTexturePreviewView::pictureRect(contentSize_, qtr::MetalTexturePreviewView::FillType::fit,
                                                                       QSizeF(size()));
            const double k = pic.width() / canvas.width;
            const auto f = sub->frame();
            QRectF r(pic.x() + f.origin.x * k, pic.y() + (canvas.height - f.origin.y - f.size.height) * k,
                     f.size.width * k, f.size.height * k);
            outline_->setGeometry(r.toAlignedRect().intersected(rect()));
            outline_->show();
            outline_->raise();
        }
    }
    placeDebugOverlays(qtr::MetalTexturePreviewView::pictureRect(contentSize_, qtr::MetalTexturePreviewView::FillType::fit,
                                                                 QSizeF(size())));
    reportViewSize();
}

void PreviewCanvas::reportViewSize() {
    auto s = store();
    if (!s || !s->hasState() || !isVisible()) return;
    const auto pic = qtr::MetalTexturePreviewView::pictureRect(contentSize_, qtr::MetalTexturePreviewView::FillType::fit,
                                                               QSizeF(size()));
    const qtr::Size points{std::round(pic.width()), std::round(pic.height())};
    if (points.width <= 0 || points.height <= 0) return;
    if (points.width == lastReported_.width && points.height == lastReported_.height) return;
    lastReported_ = points;
    s->dispatch(UIAction(UIAction::SetViewCanvasSize{points}));
}

bool PreviewCanvas::eventFilter(QObject* watched, QEvent* event) {
    if (watched == preview_ && event->type() == QEvent::MouseButtonPress) {
        mousePressEvent(static_cast<QMouseEvent*>(event));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PreviewCanvas::mousePressEvent(QMouseEvent* event) {
    auto s = store();
    if (!s || !preset_ || !isEnabled()) return;
    std::optional<PresetLayer> hit;
    if (auto renderer = currentPresetRenderer(); renderer && renderer->composition()) {
        const auto names = renderer->composition()->findNamesOfLayersUnderMouse(
            {event->position().x(), event->position().y()}, {double(width()), double(height())});
        for (auto it = names.rbegin(); it != names.rend() && !hit; ++it)
            for (const auto& l : preset_->layers)
                if (uuidText(l.id) == *it) hit = l;
    }
    if (hit) {
        s->dispatch(PresetStoreAction::preset(*preset_, PresetAction::Select{*hit}));
        return;
    }
    auto action = PresetStoreAction::preset(*preset_, PresetAction::DeselectAllLayers{});
    auto token = s->createUndoToken(&action, std::nullopt, {});
    s->performUndoableDispatch(&action, "Deselect All", token);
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
    layers_->setAccessibleName(tr("Layers"));
    props->addWidget(layers_, 1);
    connect(layers_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (!selectionObservable_) return;
        const auto& selection = selectionObservable_->current();
        auto p = presetInStore(selection);
        if (!p) return;
        const QUuid id(item->data(Qt::UserRole).toString());
        if (auto layer = p->layer(id)) selection.store->dispatch(PresetStoreAction::preset(*p, PresetAction::Select{*layer}));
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
    // The projections it shows; each throttles on its own and publishes only real changes,
    // and any of them changing redraws once on a later turn.
    modeObservable_ = PresetsModeProjection::makeObservable();
    subscriptions_.insert(modeObservable_->objectDidChange.sink([this, alive](const auto&) {
        if (!alive.expired()) scheduleRefresh();
    }));
    if (auto s = store()) {
        selectionObservable_ = observableValue<SelectedPresetAndLayersProjection>(*s);
        settingsObservable_ = observableValue<PresetAndVideoSettingsProjection>(*s);
        listObservable_ = presetListObservable(*s);
        errorObservable_ = errorTextObservable(*s);
        auto follow = [this, alive](const auto& observable) {
            subscriptions_.insert(observable->objectDidChange.sink([this, alive](const auto&) {
                if (!alive.expired()) scheduleRefresh();
            }));
        };
        follow(selectionObservable_);
        follow(settingsObservable_);
        follow(listObservable_);
        follow(errorObservable_);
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

void MainView::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshPending_ = false;
        refresh(observedNow());
    });
}

MainView::Shown MainView::observedNow() const {
    Shown shown;
    if (modeObservable_) shown.mode = modeObservable_->current();
    if (selectionObservable_) shown.selection = selectionObservable_->current();
    if (settingsObservable_) shown.settings = settingsObservable_->current();
    if (listObservable_) shown.list = listObservable_->current();
    if (errorObservable_) shown.errorText = errorObservable_->current();
    return shown;
}

void MainView::refreshNow() {
    // The same projections, of the store's state now rather than as last delivered.
    auto s = store();
    if (s && s->hasState()) {
        const auto state = s->getState();
        Shown shown;
        shown.mode = PresetsModeProjection{s, state.presets.viewMode};
        shown.selection = SelectedPresetAndLayersProjection(*s, state);
        shown.settings = PresetAndVideoSettingsProjection(*s, state);
        shown.list = PresetListProjection(*s, state);
        shown.errorText = state.ui.errorToShowUser;
        refresh(shown);
    }
    if (auto rec = Globals::shared().optionalGlobalRecordingStore) refreshRecording(rec->currentRecordingState.value());
}

void MainView::refresh(const Shown& shown) {
    if (!shown.selection || !shown.list || !shown.settings) return;  // no store yet
    // The preset the selection names, as the store holds it (the canvas and the layer rows).
    const auto preset = presetInStore(*shown.selection);
    const bool advanced = shown.mode && shown.mode->mode == PresetMode::advanced;
    mode_ = !preset ? "noPreset" : advanced ? "advanced" : "simple";
    noPreset_->setVisible(!preset);
    split_->setVisible(preset.has_value());
    properties_->setVisible(advanced);
    toolbar_->setVisible(advanced);
    applyToolbarVisibility();

    picker_->refresh(*shown.list);
    propertiesPicker_->refresh(*shown.list);
    canvas_->refresh(preset, advanced && preset && preset->mode == PresetMode::simple);

    layers_->clear();
    if (preset) {
        for (const auto& l : preset->layers) {
            auto* item = new QListWidgetItem(QString::fromStdString(l.name), layers_);
            item->setData(Qt::UserRole, l.id.toString());
            if (shown.selection->layerID && *shown.selection->layerID == l.id) item->setSelected(true);
        }
        const auto size = PresetRenderer::canvasSizeFor(*preset);
        const double rate = shown.settings->videoSettings ? shown.settings->videoSettings->targetFrameRate() : 0;
        canvasInfo_->setText(QString("%1 \u00d7 %2 \u00b7 %3 fps").arg(size.width).arg(size.height).arg(rate));
    }
    const bool horizontal = Preferences::shared().presetsAndOutputHorizontal();
    if (preset && advanced && shown.selection->presetName)
        emit titleChanged(QString::fromStdString(mainWindowTitle(horizontal, *shown.selection->presetName)));
    else
        emit titleChanged(QStringLiteral("Dovovo v6"));

    errorLine_->setText(QString::fromStdString(shown.errorText));
    errorLine_->setVisible(!shown.errorText.empty());

    const auto timer = preset ? std::optional<TimerSettings>(shown.settings->timerSettings) : std::nullopt;
    if (timer != shownTimer_) {
        shownTimer_ = timer;
        recomputeTimer();
    }
}

void MainView::recomputeTimer() {
    if (!shownTimer_) {
        timer_->hide();
        return;
    }
    const auto& settings = *shownTimer_;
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
