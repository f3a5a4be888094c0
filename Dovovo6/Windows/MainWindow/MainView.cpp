#include "Dovovo6/Windows/MainWindow/MainView.h"


#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <time.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/Interface/Projections/PresetProjections.h"
#include "Dovovo6/Windows/ApplicationWindows.h"
#include "Dovovo6/Windows/MainWindow/MainWindowFrame.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Views/Errors/ErrorBanner.h"
#include "Dovovo6/Views/Errors/ErrorPopup.h"
#include "Dovovo6/Views/Extensions/ToolbarOverflow.h"
#include "Dovovo6/Views/Properties/AppLevelAudioSettingsView.h"
#include "Dovovo6/Views/Properties/PresetAndOutputToolbarView.h"
#include "Dovovo6/Views/DebugViews/StatisticsBarView.h"
#include "Dovovo6/Views/Recording/RecordingButton.h"
#include "Dovovo6/Views/Recording/RecordingToolbar.h"
#include "Dovovo6/Views/Properties/CaptureSlotRows.h"
#include "Dovovo6/Views/Properties/LayerInspector.h"
#include "Dovovo6/Views/Properties/LayerTypePanels.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Views/SidePanel/PresetManagement.h"
#include "Dovovo6/Views/SidePanel/SidePanel.h"
#include "Dovovo6/Views/Simple/SimpleView.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRVideo2/Metal/Views/MetalTexturePreviewView.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace dovovo {

namespace {

// The recording history's file actions, trimming in the application's trim window.
RecordingFileActions fileActions(AppDelegate* delegate) {
    return applicationFileActions(delegate, [](const QString& path) {
        if (auto* windows = ApplicationWindows::current()) windows->showTrimWindow(path);
    });
}

constexpr const char* kToolbarShownKey = "showToolbar";
constexpr const char* kSidebarShownKey = "showSidebar";
constexpr const char* kPropertiesOnLeftKey = "propertiesPanelOnLeft";

// A stored Boolean choice, shown (true) unless something else than a Boolean is stored.
bool shownUnlessHidden(const char* key) {
    auto saved = qtr::UserDefaults::standard().object(key);
    return !(saved && saved->is_boolean() && !saved->get<bool>());
}

// Milliseconds since the kernel started this process (its start time in /proc, in clock
// ticks since boot); -1 when /proc cannot tell.
long long millisecondsSinceLaunch() {
    std::ifstream in("/proc/self/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    // The command name in parentheses may hold spaces: the fields count from its end.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long startTicks = 0;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) startTicks = std::strtoull(field.c_str(), nullptr, 10);
    timespec now{};
    const long ticks = sysconf(_SC_CLK_TCK);
    if (startTicks == 0 || ticks <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
    const double started = static_cast<double>(startTicks) / static_cast<double>(ticks);
    return static_cast<long long>((static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - started) * 1000.0);
}

QString html(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

// The "»" button a toolbar shows for the items it has no room for carries a name a person
// (and the interface map) can find it by, and opens those items.
void nameOverflowButton(QToolBar* toolbar) { new ToolbarOverflow(toolbar); }

// The widths names get from `room` pixels: all whole when they fit; else names narrower than
// an equal share keep their width and the others share what is left, none below its least.
std::vector<int> namesWidths(const std::vector<int>& natural, const std::vector<int>& least, int room) {
    std::vector<int> widths = natural;
    int total = 0;
    for (int w : natural) total += w;
    if (total <= room) return widths;
    std::vector<std::size_t> order(natural.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return natural[a] < natural[b]; });
    int left = room;
    std::size_t sharing = order.size();
    for (std::size_t i : order) {
        const int share = sharing > 0 ? left / static_cast<int>(sharing) : 0;
        widths[i] = std::max(least[i], std::min(natural[i], share));
        left -= widths[i];
        --sharing;
    }
    return widths;
}

// The preset picker followed by the "Manage Presets" button, in one widget of the picker's parent.
QWidget* presetPickerWithManagement(PresetPicker* picker, Dovovo6Store& store) {
    auto* parent = picker->parentWidget();
    auto* group = new QWidget(parent);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    picker->setParent(group);
    row->addWidget(picker, 1);
    row->addWidget(new PresetManagementOptions(store, group));
    return group;
}

// A confirmed crop selection becomes a crop state through the current preset renderer.
CropRowEnvironment cropRowEnvironment(const std::shared_ptr<RenderingStore>& renderingStore) {
    std::weak_ptr<RenderingStore> rendering = renderingStore;
    return {.cropStateFor = [rendering](const qtr::Selection& selection,
                                        const PresetLayer& layer) -> std::optional<qtr::CropAreaState> {
        auto store = rendering.lock();
        if (!store) return std::nullopt;
        auto renderer = std::dynamic_pointer_cast<PresetRenderer>(store->getState().rendererForPreset);
        if (!renderer) return std::nullopt;
        return renderer->cropAreaState(selection, layer);
    }};
}

}  // namespace

// ---------------------------------------------------------------- PresetPicker

PresetPicker::PresetPicker(PresetMode mode, bool preventDeleteLast, QWidget* parent)
    : ElidingToolButton(parent), mode_(mode), preventDeleteLast_(preventDeleteLast) {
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
    setText(list.presetName ? qtr::kit::escapedAmpersands(QString::fromStdString(*list.presetName)) : tr("No Preset Selected"));
    auto* m = menu();
    m->clear();
    for (const auto& entry : entries_) {
        if (entry.isDivider()) {
            m->addSeparator();
            continue;
        }
        auto* item = m->addAction(qtr::kit::escapedAmpersands(QString::fromStdString(entry.name)));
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

// ---------------------------------------------------------------- MainView

MainView::MainView(MainViewEnvironment environment, QWidget* parent,
                   std::shared_ptr<qtr::rx::Scheduler> projectionScheduler)
    : QWidget(parent), environment_(std::move(environment)), projectionScheduler_(std::move(projectionScheduler)) {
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
    outer->addWidget(new StatisticsBarHost(environment_.rendering, environment_.appState, Preferences::shared(), this));

    // Properties column: the preset of the advanced mode (while its controls are not in
    // the toolbar row), its layers and the selected layer's properties.
    QWidget* presetSettings = nullptr;
    if (auto s = store()) {
        presetSettings = new PresetAndOutputSettingsView(*s, environment_.recording,
                                                         [this, s](QWidget* parent) {
                                                             propertiesPicker_ =
                                                                 new PresetPicker(PresetMode::advanced, true, parent);
                                                             return presetPickerWithManagement(propertiesPicker_, *s);
                                                         });
    } else {
        presetSettings = new QWidget;
        auto* props = new QVBoxLayout(presetSettings);
        props->setContentsMargins(8, 8, 8, 0);
        propertiesPicker_ = new PresetPicker(PresetMode::advanced, false, presetSettings);
        props->addWidget(propertiesPicker_);
    }
    if (auto s = store()) {
        sidePanel_ = new SidePanel(*s, Preferences::shared(), presetSettings, split_);
        sidePanel_->properties()->setCropRowEnvironment(cropRowEnvironment(environment_.rendering));
        sidePanel_->list()->setCropRowEnvironment(cropRowEnvironment(environment_.rendering));
        // The capture panel holds the source rows of its layer: the crop row, the window row
        // (above its own "Sizing Tools"), or the applications picker.
        LayerInspectorHooks hooks;
        hooks.capture.sourceRows = [environment = cropRowEnvironment(environment_.rendering)](
                                       Dovovo6Store& store, const SCKitPropsProjection& projection,
                                       QWidget* parent) -> QWidget* {
            if (!projection.layerID) return nullptr;
            const auto preset = presetInStore(projection);
            const auto layer = preset ? preset->layer(*projection.layerID) : std::nullopt;
            return layer ? makeCaptureSlotRows(store, *layer, environment, parent) : nullptr;
        };
        addLayerTypePanels(hooks, Preferences::shared());
        // The outline's panels under their rows are the same inspector.
        auto inspector = layerInspectorFactory(Preferences::shared(), std::move(hooks));
        sidePanel_->list()->setPanelFactory(inspector);
        sidePanel_->properties()->setPanelFactory(std::move(inspector));
        properties_ = sidePanel_;
    } else {
        properties_ = presetSettings;
        presetSettings->setParent(split_);
        properties_->setObjectName("propertiesPanel");
    }
    properties_->setMinimumWidth(kPropertiesColumnLeastWidth);

    // Preview column: toolbar, canvas, status lines.
    previewColumn_ = new QWidget(split_);
    auto* column = new QVBoxLayout(previewColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    toolRow_ = new QWidget(previewColumn_);
    toolRow_->setObjectName("toolRow");
    auto* toolRowLayout = new QHBoxLayout(toolRow_);
    toolRowLayout->setContentsMargins(0, 0, 0, 0);
    toolRowLayout->setSpacing(0);
    toolbar_ = new QToolBar(tr("Tools"), toolRow_);
    toolbar_->setObjectName("tools");
    toolbar_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    toolsOverflow_ = new ToolbarOverflow(toolbar_);
    toolRowLayout->addWidget(toolbar_, 1);
    // Never narrower than its items: it hands none of them to an overflow button.
    recordToolbar_ = new QToolBar(tr("Record"), toolRow_);
    recordToolbar_->setObjectName("recordTools");
    recordToolbar_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    nameOverflowButton(recordToolbar_);
    toolRowLayout->addWidget(recordToolbar_);
    column->addWidget(toolRow_);
    canvas_ = new PreviewCanvas(environment_.stores, environment_.rendering, environment_.appState,
                                environment_.recording, previewColumn_);
    column->addWidget(canvas_, 1);
    // How long a start took until the person saw the preset's picture.
    canvas_->preview()->setFirstPictureHandler([] {
        QTR_LOG_INFO(loggers::app(), "The main window shows its first picture {} ms after launch",
                     millisecondsSinceLaunch());
    });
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
    // The transform debugging column, shown while the application state's flag is on.
    transformDebug_ = new QWidget(split_);
    transformDebug_->setObjectName("transformDebugging");
    auto* debugColumn = new QVBoxLayout(transformDebug_);
    debugColumn->addWidget(new QLabel(tr("COMMENTED OUT"), transformDebug_));
    debugColumn->addStretch(1);
    transformDebug_->hide();
    split_->addWidget(properties_);
    split_->addWidget(previewColumn_);
    split_->addWidget(transformDebug_);
    arrangeColumns();
    // The preview takes what the window gains; the properties column keeps the width the
    // person last dragged it to.
    for (auto* fixed : {static_cast<QWidget*>(properties_), transformDebug_}) split_->setStretchFactor(split_->indexOf(fixed), 0);
    split_->setStretchFactor(split_->indexOf(previewColumn_), 1);
    {
        const int propertiesWidth =
            keptPropertiesColumnWidth(qtr::UserDefaults::standard()).value_or(kPropertiesColumnLeastWidth);
        QList<int> sizes;
        for (int i = 0; i < split_->count(); ++i)
            sizes << (split_->widget(i) == previewColumn_ ? 700 : split_->widget(i) == properties_ ? propertiesWidth : 260);
        split_->setSizes(sizes);
    }
    connect(split_, &QSplitter::splitterMoved, this, [this] {
        if (!properties_->isVisible()) return;
        const int index = split_->indexOf(properties_);
        if (index >= 0) keepPropertiesColumnWidth(qtr::UserDefaults::standard(), split_->sizes().value(index));
    });
    buildToolbar();

    // The simple mode: its toolbar and its content, in place of the two columns.
    if (auto s = store()) {
        simpleToolbar_ = new QToolBar(tr("Simple"), this);
        simpleToolbar_->setObjectName("simpleToolbar");
        nameOverflowButton(simpleToolbar_);
        simplePicker_ = new PresetPicker(PresetMode::simple, true, simpleToolbar_);
        simpleToolbar_->addWidget(simplePicker_);
        auto* gap = new QWidget(simpleToolbar_);
        gap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        simpleToolbar_->addWidget(gap);
        const RecordingControls simpleControls = applicationRecordingControls(
            environment_.delegate, s, environment_.recording, environment_.recordingHistory,
            &Preferences::shared());
        simpleToolbar_->addWidget(new RecordingHistoryButton(simpleControls, fileActions(environment_.delegate),
                                                             true, simpleToolbar_));
        outer->insertWidget(outer->indexOf(split_) + 1, simpleToolbar_);
        SimpleEnvironment env{.controls = simpleControls, .cropRows = cropRowEnvironment(environment_.rendering)};
        simpleView_ = new SimpleView(env, [this](QWidget* parent) {
            auto* canvas = new PreviewCanvas(environment_.stores, environment_.rendering, environment_.appState,
                                             environment_.recording, parent);
            simplePreview_ = canvas;
            return static_cast<QWidget*>(canvas);
        }, this);
        outer->insertWidget(outer->indexOf(simpleToolbar_) + 1, simpleView_, 1);
        simpleToolbar_->hide();
        simpleView_->hide();
    }

    // Errors for the user: alerts one at a time, and the store's message in a banner.
    errorBanner_ = new ErrorBanner(this);
    if (auto s = store()) bindErrorBanner(*errorBanner_, *s);
    std::weak_ptr<bool> alive = alive_;
    errorQueue_ = std::make_shared<ErrorObservable>();
    errorFeed_ = errorQueue_->follow(environment_.errors);
    errorPopup_ = new ErrorPopup(errorQueue_, this);
    // The projections it shows; each throttles on its own and publishes only real changes,
    // and any of them changing redraws once on a later turn. So do the preferences it reads
    // (the title's form, the toolbar groups, the notice's "don't show").
    auto follow = [this, alive](const auto& observable) {
        subscriptions_.insert(observable->objectDidChange.sink([this, alive](const auto&) {
            if (!alive.expired()) scheduleRefresh();
        }));
    };
    modeObservable_ = PresetsModeProjection::makeObservable(*environment_.stores.store, *environment_.stores.installations);
    follow(modeObservable_);
    if (auto s = store()) {
        const auto& clock = projectionScheduler_;
        selectionObservable_ = observableValue<SelectedPresetAndLayersProjection>(*s, 10, clock);
        settingsObservable_ = observableValue<PresetAndVideoSettingsProjection>(*s, 10, clock);
        listObservable_ = presetListObservable(*s, std::nullopt, clock);
        choiceObservable_ = observableValue<PresetChoice>(*s, 10, clock);
        follow(selectionObservable_);
        follow(settingsObservable_);
        follow(listObservable_);
        follow(choiceObservable_);
    }
    auto rearrange = [this, alive] {
        qtr::mainQueue().post([this, alive] {
            if (!alive.expired()) arrangeColumns();
        });
    };
    if (environment_.appState) subscriptions_.insert(environment_.appState->changed.sink([rearrange](int) { rearrange(); }));
    subscriptions_.insert(qtr::UserDefaults::standard().publisher(kPropertiesOnLeftKey).sink(
        [rearrange](const nlohmann::json&) { rearrange(); }));
    subscriptions_.insert(Preferences::shared().preferencesChanged().sink([this, alive](const auto&) {
        qtr::mainQueue().post([this, alive] {
            if (!alive.expired()) scheduleRefresh();
        });
    }));
    if (auto recording = environment_.recording) {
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
    QWidget* presetGroup = nullptr;
    if (auto s = store()) {
        PresetAndOutputToolbarView::Options options{.makePresetPicker = [this, s](QWidget* parent) {
            picker_ = new PresetPicker(PresetMode::advanced, false, parent);
            return presetPickerWithManagement(picker_, *s);
        }};
        options.scheduler = projectionScheduler_;
        presetGroup =
            new PresetAndOutputToolbarView(*s, environment_.recording, std::move(options), toolbar_);
    } else {
        presetGroup = new QWidget(toolbar_);
        auto* pl = new QHBoxLayout(presetGroup);
        pl->setContentsMargins(4, 0, 4, 0);
        picker_ = new PresetPicker(PresetMode::advanced, false, presetGroup);
        pl->addWidget(picker_);
        canvasInfo_ = new QLabel(presetGroup);
        canvasInfo_->setObjectName("canvasInfo");
        pl->addWidget(canvasInfo_);
    }
    // A toolbar keeps its first item in the row whatever its width; an empty one before the
    // items lets the first of them, too, go behind the "»" button when it has no room.
    auto* lead = new QWidget(toolbar_);
    lead->setFixedSize(0, 0);
    toolbar_->addWidget(lead);
    if (auto* view = qobject_cast<PresetAndOutputToolbarView*>(presetGroup)) {
        presetView_ = view;
        presetItems_ = view->placeItemsIn(toolbar_);
    } else {
        presetItems_ = {toolbar_->addWidget(presetGroup)};
    }
    auto* spacer = new QWidget(toolbar_);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(spacer);
    // The names the row narrows when it is short of room.
    if (auto* picker = qobject_cast<ElidingToolButton*>(picker_)) toolbarNames_.emplace_back(picker);
    if (presetView_)
        if (auto* audio = qobject_cast<AppLevelAudioSettingsView*>(presetView_->item("audio")))
            if (auto* name = qobject_cast<ElidingToolButton*>(audio->menuButton())) toolbarNames_.emplace_back(name);
    toolbar_->installEventFilter(this);
    toolRow_->installEventFilter(this);

    // The recording groups: options, record button and time; then the history.
    const RecordingControls controls = applicationRecordingControls(
        environment_.delegate, store(), environment_.recording, environment_.recordingHistory,
        &Preferences::shared());
    // Both in one item of the record toolbar: a toolbar keeps its first item in the row
    // whatever its width, and never shows its "»" button for it (laid out while the options
    // grew back to their whole summary, a toolbar of two items showed that button over the
    // history and kept it there).
    auto* recordRow = new QWidget(recordToolbar_);
    recordRow->setObjectName("recordRow");
    auto* recordRowLayout = new QHBoxLayout(recordRow);
    recordRowLayout->setContentsMargins(0, 0, 0, 0);
    recordRowLayout->setSpacing(recordToolbar_->style()->pixelMetric(QStyle::PM_ToolBarItemSpacing, nullptr, recordToolbar_));
    auto* recordGroup = new RecordToolbarGroup(controls, recordRow);
    record_ = recordGroup->recordButton();
    options_ = recordGroup->options();
    recordGroup_ = recordGroup;
    recordRowLayout->addWidget(recordGroup);
    history_ = new RecordingHistoryButton(controls, fileActions(environment_.delegate), true, recordRow);
    recordRowLayout->addWidget(history_);
    recordToolbar_->addWidget(recordRow);

    for (QToolBar* bar : {toolbar_, recordToolbar_}) {
        bar->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(bar, &QToolBar::customContextMenuRequested, this,
                [this, bar](const QPoint& at) { showToolbarMenu(bar, at); });
    }
    applyToolbarVisibility();
}

void MainView::showToolbarMenu(QWidget* from, const QPoint& at) {
    QMenu menu;
    for (const auto& [key, title] : toolbarGroups()) {
        auto* item = menu.addAction(title);
        item->setCheckable(true);
        item->setChecked(toolbarGroupVisible(key));
        const std::string group = key;
        connect(item, &QAction::toggled, this, [this, group](bool on) { setToolbarGroupVisible(group, on); });
    }
    menu.exec(from->mapToGlobal(at));
}

namespace {
// A widget's width as a layout sums it.
int laidOutWidth(const QWidget* w) { return std::clamp(w->sizeHint().width(), w->minimumWidth(), w->maximumWidth()); }
// A widget hidden behind the "»" button does not pass new sizes of the widgets in it up:
// those between `from` and `top` measure again. (In the row they are up to date, and
// measuring again would lay the row out again at every turn.)
void measureAgain(QWidget* from, const QWidget* top) {
    for (QWidget* w = from; w && w != top; w = w->parentWidget()) {
        if (w->layout()) w->layout()->invalidate();
        w->updateGeometry();
    }
}
}  // namespace

void MainView::fitToolbarNames() {
    // While the "»" button's popup holds items they are out of the row; the row is fitted
    // again when they are back.
    if (toolsOverflow_ && toolsOverflow_->popup()) return;
    struct Item {
        QWidget* widget;
        std::vector<ElidingToolButton*> names;
        int chrome = 0;  // its width besides its names
        int least = 0;   // its names' least widths
    };
    std::vector<Item> items;
    for (QAction* action : presetItems_) {
        QWidget* widget = action->isVisible() ? toolbar_->widgetForAction(action) : nullptr;
        if (!widget) continue;
        Item item{widget, {}, 0, 0};
        for (const auto& name : toolbarNames_)
            if (name && widget->isAncestorOf(name) && name->isVisibleTo(widget)) item.names.push_back(name);
        if (widget->isHidden())
            for (auto* name : item.names) measureAgain(name->parentWidget(), toolbar_);
        int shown = 0;
        for (auto* name : item.names) {
            shown += std::min(name->naturalWidth(), name->maximumWidth());
            item.least += std::min(name->leastWidth(), name->naturalWidth());
        }
        item.chrome = laidOutWidth(widget) - shown;
        items.push_back(std::move(item));
    }
    // The row's other items (the empty lead, the spacer) and its margins, as the toolbar's
    // layout sums them; the spacing between every two items; the "»" button when an item is
    // left out; and a few pixels to spare, as the toolbar's sums round.
    const QLayout* layout = toolbar_->layout();
    const int spacing = std::max(0, layout->spacing());
    const QMargins margins = layout->contentsMargins();
    int fixed = margins.left() + margins.right() + 4;
    int others = 0;
    for (QAction* action : toolbar_->actions()) {
        if (!action->isVisible() || std::find(presetItems_.begin(), presetItems_.end(), action) != presetItems_.end())
            continue;
        ++others;
        if (QWidget* w = toolbar_->widgetForAction(action)) fixed += laidOutWidth(w);
    }
    int extension = toolbar_->style()->pixelMetric(QStyle::PM_ToolBarExtensionExtent, nullptr, toolbar_);
    if (toolsOverflow_ && toolsOverflow_->button())
        extension = std::max(extension, toolsOverflow_->button()->sizeHint().width());
    extension += spacing;
    // Record, the time and the history never give way. "Recording Options" beside them
    // gives way after the names and before the items: the items in the row are as many, from
    // the first, as fit with their names and the options at their least; what is left goes to
    // the options first (up to their whole summary), then to the names.
    ElidingToolButton* options = options_ && options_->isVisibleTo(recordToolbar_) ? options_.data() : nullptr;
    const int optionsNow = options ? laidOutWidth(options) : 0;
    const int optionsNatural = options ? options->naturalWidth() : 0;
    const int optionsLeast = options ? std::min(options->leastWidth(), optionsNatural) : 0;
    const int room = toolRow_->width() - (recordToolbar_->sizeHint().width() - optionsNow);
    const auto need = [&](std::size_t kept, bool namesAtLeast) {
        int width = fixed + spacing * std::max(0, others + static_cast<int>(kept) - 1);
        for (std::size_t i = 0; i < kept; ++i) width += items[i].chrome + (namesAtLeast ? items[i].least : 0);
        return width + (kept < items.size() ? extension : 0);
    };
    std::size_t kept = items.size();
    while (kept > 0 && need(kept, true) + optionsLeast > room) --kept;
    const int optionsWidth =
        std::clamp(room - need(kept, true), optionsLeast, std::max(optionsLeast, optionsNatural));
    // The names of the items in the row share what is left; the others ask for their whole
    // width (the popup shows them whole).
    std::vector<ElidingToolButton*> names;
    std::vector<int> natural, least;
    for (std::size_t i = 0; i < kept; ++i)
        for (auto* name : items[i].names) {
            names.push_back(name);
            natural.push_back(name->naturalWidth());
            least.push_back(std::min(name->leastWidth(), name->naturalWidth()));
        }
    const std::vector<int> widths = namesWidths(natural, least, room - optionsWidth - need(kept, false));
    bool hiddenChanged = false;
    // A name given another width: the widgets up to its item measure again at once, so that
    // the item's size, read at the next fitting, is that of the name's new width (the
    // layouts would pass it up only over the next turns, and an item's size of the width
    // before made the names swing between two widths).
    const auto narrow = [&](ElidingToolButton* name, int maximum) {
        if (name->maximumWidth() == maximum) return;
        name->setMaximumWidth(maximum);
        measureAgain(name->parentWidget(), toolbar_);
        for (const Item& item : items)
            if (item.widget->isHidden() && item.widget->isAncestorOf(name)) hiddenChanged = true;
    };
    for (std::size_t i = 0; i < names.size(); ++i) narrow(names[i], widths[i] >= natural[i] ? QWIDGETSIZE_MAX : widths[i]);
    // The options' new width reaches the record toolbar's size at once, as a name's does the
    // items'.
    if (options) {
        const int maximum = optionsWidth >= optionsNatural ? QWIDGETSIZE_MAX : optionsWidth;
        if (options->maximumWidth() != maximum) {
            options->setMaximumWidth(maximum);
            measureAgain(options->parentWidget(), recordToolbar_);
        }
    } else if (options_ && options_->maximumWidth() != QWIDGETSIZE_MAX) {
        options_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    for (const auto& name : toolbarNames_)
        if (name && std::find(names.begin(), names.end(), name.data()) == names.end()) narrow(name, QWIDGETSIZE_MAX);
    // The toolbar learns the new size of an item behind the "»" button only when told (once
    // per size): it may fit now.
    std::vector<int> hiddenWidths;
    for (const Item& item : items)
        if (item.widget->isHidden()) {
            for (auto* name : item.names) measureAgain(name->parentWidget(), toolbar_);
            hiddenWidths.push_back(laidOutWidth(item.widget));
        }
    if (hiddenChanged || hiddenWidths != hiddenWidthsTold_) {
        hiddenWidthsTold_ = hiddenWidths;
        if (!hiddenWidths.empty()) toolbar_->layout()->invalidate();
    }
}

QWidget* MainView::presetAndOutputItem(const std::string& identifier) const {
    if (presetView_) return presetView_->item(identifier);
    if (identifier == "preset" && !presetItems_.empty()) return toolbar_->widgetForAction(presetItems_.front());
    return nullptr;
}

bool MainView::eventFilter(QObject* watched, QEvent* event) {
    // A new width, or an item that asks for another size (a new name, an item shown or
    // hidden): the names get the room that is left.
    if ((watched == toolbar_ || watched == toolRow_) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        fitToolbarNames();
    return QWidget::eventFilter(watched, event);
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

const std::vector<std::pair<std::string, QString>>& MainView::toolbarGroups() {
    static const std::vector<std::pair<std::string, QString>> groups = {
        {"presetAndOutput", tr("Preset and Output")}, {"record", tr("Record")}, {"history", tr("History")}};
    return groups;
}

bool MainView::toolbarShown() { return shownUnlessHidden(kToolbarShownKey); }

void MainView::setToolbarShown(bool shown) {
    qtr::UserDefaults::standard().set(kToolbarShownKey, shown);
    applyBars();
}

bool MainView::sidebarShown() { return shownUnlessHidden(kSidebarShownKey); }

void MainView::setSidebarShown(bool shown) {
    qtr::UserDefaults::standard().set(kSidebarShownKey, shown);
    applyBars();
}

bool MainView::propertiesPanelOnLeft() { return shownUnlessHidden(kPropertiesOnLeftKey); }

void MainView::arrangeColumns() {
    const bool debug = environment_.appState && environment_.appState->showTransformDebug();
    const bool left = propertiesPanelOnLeft();
    // Without the debugging column the properties are beside the preview on their side.
    const std::vector<QWidget*> order = left    ? std::vector<QWidget*>{properties_, previewColumn_, transformDebug_}
                                        : debug ? std::vector<QWidget*>{transformDebug_, previewColumn_, properties_}
                                                : std::vector<QWidget*>{previewColumn_, properties_, transformDebug_};
    for (int i = 0; i < static_cast<int>(order.size()); ++i) {
        if (split_->indexOf(order[i]) != i) split_->insertWidget(i, order[i]);
        split_->setStretchFactor(i, order[i] == previewColumn_ ? 1 : 0);
    }
    transformDebug_->setVisible(advancedShown_ && debug);
}

void MainView::applyBars() {
    properties_->setVisible(advancedShown_ && sidebarShown());
    toolRow_->setVisible(advancedShown_ && toolbarShown());
    arrangeColumns();
    if (simpleToolbar_) simpleToolbar_->setVisible(simpleShown_ && toolbarShown());
}

QDialog* MainView::customizeToolbar() {
    if (customize_) {
        customize_->raise();
        customize_->activateWindow();
        return customize_;
    }
    auto* dialog = new QDialog(this);
    customize_ = dialog;
    dialog->setObjectName("customizeToolbar");
    dialog->setWindowTitle(tr("Customize Toolbar"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumWidth(280);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 20, 20, 20);
    column->addWidget(new QLabel(tr("Show in the toolbar:"), dialog));
    for (const auto& [key, title] : toolbarGroups()) {
        auto* box = new QCheckBox(title, dialog);
        box->setAccessibleName(title);
        box->setChecked(toolbarGroupVisible(key));
        const std::string group = key;
        connect(box, &QCheckBox::toggled, this, [this, group](bool on) { setToolbarGroupVisible(group, on); });
        column->addWidget(box);
    }
    auto* buttons = new QDialogButtonBox(dialog);
    auto* done = buttons->addButton(tr("Done"), QDialogButtonBox::AcceptRole);
    done->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    column->addWidget(buttons);
    dialog->open();
    return dialog;
}

void MainView::applyToolbarVisibility() {
    if (presetView_)
        presetView_->setItemsShown(toolbarGroupVisible("presetAndOutput"));
    else
        for (QAction* item : presetItems_) item->setVisible(toolbarGroupVisible("presetAndOutput"));
    recordGroup_->setVisible(toolbarGroupVisible("record"));
    history_->setVisible(toolbarGroupVisible("history"));
}

MainView::PresetChoice::PresetChoice(Dovovo6Store& s, const Dovovo6State& state)
    : store(&s), viewMode(state.presets.viewMode) {
    if (const auto preset = state.presets.selectedPreset()) {
        presetID = preset->id;
        presetMode = preset->mode;
    }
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
    if (choiceObservable_) shown.choice = choiceObservable_->current();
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
        shown.choice = PresetChoice(*s, state);
        refresh(shown);
        if (sidePanel_) sidePanel_->refresh(state);
    }
    if (auto rec = environment_.recording) refreshRecording(rec->currentRecordingState.value());
}

void MainView::refresh(const Shown& shown) {
    if (!shown.selection || !shown.list || !shown.settings || !shown.choice) return;  // no store
    ++redraws_;
    // The preset the selection names, as the store holds it (the canvases and the notice).
    const auto preset = presetInStore(*shown.selection);
    const bool advanced = shown.mode && shown.mode->mode == PresetMode::advanced;
    mode_ = !preset ? "noPreset" : advanced ? "advanced" : "simple";
    // The simple mode shows its own content also without a selection.
    const bool simple = !advanced && simpleView_;
    noPreset_->setVisible(!preset && !simple);
    split_->setVisible(preset.has_value() && !simple);
    if (simpleView_) {
        // A layout switch leaves no text field of the new layout holding the keyboard, so
        // the window's keys (Ctrl+Z undoing the switch) reach the window.
        if (simpleView_->isVisible() != simple && isVisible()) setFocus(Qt::OtherFocusReason);
        simpleView_->setVisible(simple);
        simplePicker_->refresh(*shown.list);
        if (simplePreview_) simplePreview_->refresh(preset, false);
        // The switch from the advanced mode chose another preset than the advanced one shown.
        const PresetChoice& now = *shown.choice;
        if (lastChoice_ && lastChoice_->viewMode == PresetMode::advanced && now.viewMode == PresetMode::simple &&
            lastChoice_->presetMode == PresetMode::advanced && now.presetID && now.presetID != lastChoice_->presetID &&
            !Preferences::shared().dontShowPresetChangeDialog())
            if (const auto chosen = presetInStore(now)) simpleView_->showPresetChangeNotice(*chosen);
    }
    lastChoice_ = shown.choice;
    advancedShown_ = advanced;
    simpleShown_ = simple;
    applyBars();
    applyToolbarVisibility();

    picker_->refresh(*shown.list);
    propertiesPicker_->refresh(*shown.list);
    canvas_->refresh(preset, advanced && preset && preset->mode == PresetMode::simple);

    if (preset && canvasInfo_) {
        const auto size = PresetRenderer::canvasSizeFor(*preset);
        const double rate = shown.settings->videoSettings ? shown.settings->videoSettings->targetFrameRate() : 0;
        canvasInfo_->setText(QString("%1 \u00d7 %2 \u00b7 %3 fps").arg(size.width).arg(size.height).arg(rate));
    }
    const bool horizontal = Preferences::shared().presetsAndOutputHorizontal();
    const std::string name = shown.selection->presetName.value_or("");
    if (preset && advanced)
        emit titleChanged(QString::fromStdString(mainWindowTitle(horizontal, shown.selection->presetName)));
    else if (!advanced)
        emit titleChanged(name.empty() || !preset ? QStringLiteral("Dovovo v6")
                                                  : QStringLiteral("Dovovo \u2014 ") + QString::fromStdString(name));
    else
        emit titleChanged(QStringLiteral("Dovovo v6"));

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
    // The date the automatic start is judged by (the one handed), so the note says what the
    // start will do.
    const auto date = environment_.now ? environment_.now() : std::chrono::system_clock::now();
    const double now = std::chrono::duration<double>(date.time_since_epoch()).count() - coding::kSecondsFrom1970To2001;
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
