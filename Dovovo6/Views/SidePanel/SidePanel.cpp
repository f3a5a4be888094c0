#include "Dovovo6/Views/SidePanel/SidePanel.h"

#include <algorithm>
#include <map>
#include <tuple>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include "Dovovo6/App/DiscoveredCaptureDevices.h"
#include "Dovovo6/Interface/Projections/PresetProjections.h"
#include "Dovovo6/Models/Specifications/ContentFilters.h"
#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Models/Specifications/ImageParameters.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Rendering/CaptureKindTint.h"
#include "Dovovo6/Views/DebugViews/DebugCommands.h"
#include "Dovovo6/Views/Extensions/ElidingToolButton.h"
#include "Dovovo6/Views/Properties/CaptureSlotRows.h"
#include "Dovovo6/Views/Properties/EditableText.h"
#include "Dovovo6/Views/Properties/PropertiesHeader.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Views/SidePanel/AddLayerMenu.h"
#include "QTRShared2/Geometry/Hasher.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Views/Kit/Alerts.h"
#include "QTRShared2/Views/Kit/Look.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"

namespace dovovo {

namespace {

constexpr const char* kRowMime = "application/x-dovovo-layer-row";
constexpr const char* kCropRefusal = "There is already a layer of this type in the preset.";

QString q(const std::string& s) { return QString::fromStdString(s); }

// The preset and its layer as the store holds them now.
struct Found {
    Preset preset;
    PresetLayer layer;
};
std::optional<Found> findLayer(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID) {
    const auto state = store.getState();
    const Preset* preset = state.presets.findPreset(presetID);
    if (!preset) return std::nullopt;
    auto layer = preset->layer(layerID);
    if (!layer) return std::nullopt;
    return Found{*preset, *layer};
}

void undoably(Dovovo6Store& store, const PresetStoreAction& action, const std::string& undoName) {
    auto token = store.createUndoToken(&action, std::nullopt, {});
    store.performUndoableDispatch(&action, undoName, token);
}

QPixmap tinted(const std::string& symbol, const std::optional<QColor>& tint, int size, const QPalette& palette) {
    const QColor colour = tint.value_or(palette.color(QPalette::WindowText));
    // Rows share their pictures: drawing a symbol is far dearer than a look-up.
    static std::map<std::tuple<std::string, QRgb, int>, QPixmap> cache;
    auto& pixmap = cache[{symbol, colour.rgba(), size}];
    if (pixmap.isNull()) pixmap = QPixmap::fromImage(qtr::SymbolRegistry::shared().image(symbol, size, colour));
    return pixmap;
}

std::string typeLabel(const PresetLayer& layer, const CaptureDeviceDirectory& devices) {
    // A device the system lists goes by its description as the system gives it now (the name
    // kept in the layer may be the raw identifier it was added by, or an older description).
    const LayerType type = layer.layerType();
    if (type.isAVFDevice())
        if (auto device = devices.deviceFor(type.deviceID());
            device && !device->localizedName.empty())
            return device->localizedName;
    if (auto computed = layer.state().parameter("computedLayerName"); computed && !computed->empty()) return *computed;
    return type.description(devices);
}

// The type button gives up width to its row: a name wider than the room left is shortened at
// its end (the whole name shows on hover), so that a device name as long as the sound server
// gives it never makes the row wider than the list.
class RowTypeButton final : public ElidingToolButton {
public:
    explicit RowTypeButton(QWidget* parent) : ElidingToolButton(parent) {
        // Narrower than its whole name when the row has no more room, never wider.
        setSizePolicy(QSizePolicy::Maximum, sizePolicy().verticalPolicy());
    }
    QSize minimumSizeHint() const override { return {leastWidth(), sizeHint().height()}; }
};

}  // namespace

// ---------------------------------------------------------------- disclosure state

LayerDisclosureState::LayerDisclosureState(qtr::UserDefaults& defaults) : defaults_(defaults) {
    auto stored = defaults_.object(kKey);
    if (!stored || !stored->is_object()) return;
    std::map<std::string, bool> read;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        if (!it.value().is_boolean()) return;  // not a dictionary of flags: ignored whole
        read[it.key()] = it.value().get<bool>();
    }
    values_ = std::move(read);
}

std::string LayerDisclosureState::keyFor(const QUuid& layerID) {
    return layerID.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

bool LayerDisclosureState::isExpanded(const QUuid& layerID) const {
    auto it = values_.find(keyFor(layerID));
    return it != values_.end() && it->second;
}

void LayerDisclosureState::setExpanded(bool expanded, const QUuid& layerID) {
    values_[keyFor(layerID)] = expanded;
    nlohmann::json all = nlohmann::json::object();
    for (const auto& [key, value] : values_) all[key] = value;
    defaults_.set(kKey, all);
}

// ---------------------------------------------------------------- icons

LayerIcon layerIcon(const PresetLayer& layer, const CaptureDeviceDirectory& devices) {
    const LayerType& type = layer.layerType();
    switch (type.kindOfCase()) {
        case LayerType::Case::scKit: {
            static const char* symbols[] = {"window", "menubar.dock.rectangle", "square.stack.3d.up", "crop"};
            return {symbols[qtr::rawValue(type.captureKind())], iconTint(type.captureKind())};
        }
        case LayerType::Case::avfDevice: {
            bool audio = false;
            for (const auto& d : device::avDevices(layer.state(), devices)) audio = audio || d.hasAudio;
            return {audio && !layer.hasVideo(devices) ? "mic" : "video", std::nullopt};
        }
        case LayerType::Case::image: return {image::url(layer.state()) ? "photo" : "rectangle.dashed", std::nullopt};
        case LayerType::Case::keypress: return {"keyboard", std::nullopt};
        default: return {"questionmark", std::nullopt};
    }
}

// ---------------------------------------------------------------- edits

namespace layeredits {

bool rename(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID, const std::string& name) {
    if (name.empty()) return false;
    auto found = findLayer(store, presetID, layerID);
    if (!found) return false;
    // The same text in another Unicode form is the same name.
    if (q(name).normalized(QString::NormalizationForm_C) == q(found->layer.name).normalized(QString::NormalizationForm_C))
        return false;
    undoably(store,
             PresetStoreAction::layer(found->preset, found->layer, PresetLayerAction::ChangeNameAndSetEdited{name, true}),
             "Change Name");
    return true;
}

bool resetName(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID) {
    auto found = findLayer(store, presetID, layerID);
    if (!found) return false;
    auto automatic = computeLayerName(found->layer.state(), *store.captureDeviceDirectory());
    if (!automatic) return false;
    undoably(store,
             PresetStoreAction::layer(found->preset, found->layer,
                                      PresetLayerAction::ChangeNameAndSetEdited{*automatic, false}),
             "Reset Name");
    return true;
}

std::vector<PendingActionOperation> typeChangeOperations(const Preset& preset, const PresetLayer& layer,
                                                         const LayerType& type) {
    std::vector<PendingActionOperation> ops{PendingActionOperation{PendingActionOperation::SetInitialSize{}}};
    if (!type.isSameKind(layer.layerType())) {
        ops.push_back(PendingActionOperation{PendingActionOperation::Center{}});
        ops.push_back(PendingActionOperation{
            PendingActionOperation::FitToViewCanvas{preset.renderSettings.videoSettings.targetFrameSize()}});
    }
    return ops;
}

bool changeType(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID, const LayerType& type) {
    auto found = findLayer(store, presetID, layerID);
    if (!found) return false;
    if (type.isCropRect()) {
        for (const auto& l : found->preset.layers)
            if (l.layerType().isCropRect()) {
                store.dispatch(UIAction(UIAction::ShowErrorToUser{kCropRefusal}));
                return false;
            }
    }
    undoably(store,
             PresetStoreAction::layer(found->preset, found->layer,
                                      PresetLayerAction::ChangeLayerType{
                                          type, typeChangeOperations(found->preset, found->layer, type)}),
             "Change Type");
    return true;
}

bool setShown(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID, bool on) {
    auto found = findLayer(store, presetID, layerID);
    if (!found) return false;
    const bool video = found->layer.hasVideo(*store.captureDeviceDirectory());
    const std::string key = video ? "enabled" : "audioEnabled";
    const std::string undoName = video ? "Show/Hide Layer" : "Mute/Unmute Layer";
    const std::string value = on ? "true" : "false";
    undoably(store,
             PresetStoreAction::layer(found->preset, found->layer,
                                      PresetLayerAction::ExternalLayerReducer{
                                          "specBinding(" + key + "), action: " + undoName,
                                          [key, value](PresetLayer& layer) {
                                              layer.specification.modifyState([&](InputSpecificationState& s) {
                                                  s.setParameter(key, value);
                                              });
                                          }}),
             undoName);
    return true;
}

bool move(Dovovo6Store& store, const QUuid& presetID, const std::set<std::size_t>& from, std::size_t to) {
    const auto state = store.getState();
    const Preset* preset = state.presets.findPreset(presetID);
    if (!preset || from.empty()) return false;
    const std::size_t count = preset->layers.size();
    // A drop that began on an older list may name rows that are no longer there.
    if (*from.rbegin() >= count || to > count) return false;
    undoably(store, PresetStoreAction::preset(*preset, PresetAction::Move{from, to}), "Change Order");
    return true;
}

}  // namespace layeredits

// ---------------------------------------------------------------- row

LayerRow::LayerRow(Dovovo6Store& store, const QUuid& layerID, QWidget* parent)
    : QFrame(parent), store_(store), layerID_(layerID) {
    setObjectName("layerRow");
    setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);
    auto* row = new QHBoxLayout(this);
    // One point above and below the tallest control: five rows fit the list's 120 points.
    row->setContentsMargins(6, 1, 6, 1);
    row->setSpacing(6);

    disclosure_ = new QToolButton(this);
    disclosure_->setAutoRaise(true);
    disclosure_->setCheckable(true);
    disclosure_->setArrowType(Qt::RightArrow);
    disclosure_->setAccessibleName(QStringLiteral("Show Properties"));
    disclosure_->hide();
    connect(disclosure_, &QToolButton::toggled, this, [this](bool on) {
        disclosure_->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
        emit expandRequested(layerID_, on);
    });
    row->addWidget(disclosure_);

    duplicate_ = new QLabel(this);
    duplicate_->hide();
    row->addWidget(duplicate_);

    icon_ = new QLabel(this);
    icon_->setFixedWidth(20);
    icon_->setAlignment(Qt::AlignCenter);
    row->addWidget(icon_);

    name_ = new EditableText(
        "", [](const std::string&) {},
        [this](const std::string& text) { layeredits::rename(store_, presetID_, layerID_, text); }, this);
    name_->setAccessibleName(QStringLiteral("Layer Name"));
    name_->setToolTip(tr("Name of the layer - click to edit"));
    name_->setFrame(false);
    name_->setMinimumWidth(60);
    {
        // The row's own background shows through (the selection colour included).
        QPalette p = name_->palette();
        p.setColor(QPalette::Base, Qt::transparent);
        name_->setPalette(p);
    }
    name_->setContextMenuPolicy(Qt::CustomContextMenu);
    name_->installEventFilter(this);  // a click into the name selects the row too
    connect(name_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.setTitle(QStringLiteral("Layer Name"));
        const QUuid preset = presetID_, layer = layerID_;
        menu.addAction(tr("Reset name to default"), this,
                       [this, preset, layer] { layeredits::resetName(store_, preset, layer); });
        if (debugcommands::isDevelopmentMachine(qtr::UserDefaults::standard()))
            debugcommands::appendTo(menu, store_, preset, layer);
        menu.exec(name_->mapToGlobal(at));
    });
    row->addWidget(name_, 1);

    type_ = new RowTypeButton(this);
    type_->setAccessibleName(QStringLiteral("Layer Type"));
    type_->setPopupMode(QToolButton::InstantPopup);
    type_->setAutoRaise(true);
    type_->setMenu(new QMenu(type_));
    connect(type_->menu(), &QMenu::aboutToShow, this, &LayerRow::rebuildTypeMenu);
    row->addWidget(type_);

    toggle_ = new QCheckBox(this);
    connect(toggle_, &QCheckBox::clicked, this,
            [this](bool on) { layeredits::setShown(store_, presetID_, layerID_, on); });
    row->addWidget(toggle_);

    disconnected_ = new QLabel(this);
    disconnected_->setAccessibleName(QStringLiteral("Device disconnected"));
    disconnected_->setToolTip(tr("Device disconnected"));
    disconnected_->hide();
    row->addWidget(disconnected_);
}

void LayerRow::showLayer(const Preset& preset, const PresetLayer& layer, bool selected, bool outline, bool expanded) {
    presetID_ = preset.id;
    for (std::size_t i = 0; i < preset.layers.size(); ++i)
        if (preset.layers[i].id == layerID_) index_ = i;
    const auto flags = std::make_tuple(selected, outline, expanded, index_, preset.id);
    if (shownLayer_ && *shownLayer_ == layer && flags == shownFlags_) return;
    shownLayer_ = layer;
    shownFlags_ = flags;

    disclosure_->setVisible(outline);
    {
        const QSignalBlocker block(disclosure_);
        disclosure_->setChecked(expanded);
        disclosure_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    }

    if (layer.duplicatesExpensiveResource) {
        duplicate_->setPixmap(tinted("exclamationmark.triangle.fill", QColor(255, 149, 0), 16, palette()));
        const auto& r = *layer.duplicatesExpensiveResource;
        duplicate_->setToolTip(q("This layer is duplicating the same content from: " + r.duplicatesPresetLayerName + ", " + r.desc));
        duplicate_->show();
    } else {
        duplicate_->hide();
    }

    const LayerIcon icon = layerIcon(layer, *store_.captureDeviceDirectory());
    if (icon != shownIcon_ || icon_->pixmap().isNull()) {
        shownIcon_ = icon;
        icon_->setPixmap(tinted(icon.symbol, icon.tint, 16, palette()));
    }

    // The stored name replaces the field's text unless the user is typing another one.
    const bool typing = name_->hasFocus() && name_->text().toStdString() != shownName_;
    if (layer.name != shownName_ && !typing) {
        const QSignalBlocker block(name_);
        name_->setText(q(layer.name));
        name_->setCursorPosition(0);
    }
    shownName_ = layer.name;

    type_->setText(qtr::kit::escapedAmpersands(q(typeLabel(layer, *store_.captureDeviceDirectory()))));

    const bool video = layer.hasVideo(*store_.captureDeviceDirectory());
    toggle_->setAccessibleName(video ? QStringLiteral("Show/Hide Layer") : QStringLiteral("Mute/Unmute Layer"));
    toggle_->setToolTip(video ? tr("Show/Hide the layer in the composition") : tr("If disabled, audio for this layer is muted"));
    toggle_->setChecked(video ? layer.state().boolParameter("enabled")
                              : layer.state().boolParameter("audioEnabled") && layer.state().boolParameter("enabled"));

    // Only a source that can go away (a device, a display) warns that it has.
    const bool canDisconnect = layer.layerType().isAVFDevice() || layer.layerType().isSCKit();
    const bool connected = !canDisconnect || PresetLayerTypeProjection(store_, preset, layer).connected;
    if (!connected && disconnected_->pixmap().isNull())
        disconnected_->setPixmap(tinted("exclamationmark.triangle.fill", QColor(255, 204, 0), 16, palette()));
    disconnected_->setVisible(!connected);

    setBackgroundRole(selected ? QPalette::Highlight : QPalette::Base);
    setForegroundRole(selected ? QPalette::HighlightedText : QPalette::Text);
    {
        // Group by group: the colour of the moment (grey while the window is disabled, as at a
        // start) would stay on once the window is enabled.
        QPalette p = name_->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setBrush(group, QPalette::Text, palette().brush(group, selected ? QPalette::HighlightedText : QPalette::Text));
        name_->setPalette(p);
    }
    setProperty("selected", selected);
}

void LayerRow::rebuildTypeMenu() {
    QMenu* menu = type_->menu();
    menu->clear();
    // The preset and layer as they are now: the entries act on them, or on nothing once gone.
    auto found = findLayer(store_, presetID_, layerID_);
    if (!found) return;
    menu->setTitle(QStringLiteral("Layer Type"));
    const QUuid preset = presetID_, layer = layerID_;
    const auto devices = currentCaptureDevicesNow(*store_.captureDeviceDirectory());
    const FixedCaptureDeviceDirectory named(devices);
    for (const LayerType& type : LayerType::availableInstances(devices)) {
        if (type.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        menu->addAction(qtr::kit::escapedAmpersands(q(type.description(named))), this,
                        [this, preset, layer, type] { layeredits::changeType(store_, preset, layer, type); });
    }
}

void LayerRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressAt_ = event->position().toPoint();
        emit selectRequested(layerID_, true);
    }
    QFrame::mousePressEvent(event);
}

bool LayerRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == name_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        emit selectRequested(layerID_, false);
    return QFrame::eventFilter(watched, event);
}

void LayerRow::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance())
        return QFrame::mouseMoveEvent(event);
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(kRowMime, QByteArray::number(static_cast<qulonglong>(index_)) + ' ' +
                                presetID_.toString(QUuid::WithoutBraces).toLatin1());
    drag->setMimeData(mime);
    drag->setPixmap(grab());
    drag->exec(Qt::MoveAction);
}

void LayerRow::contextMenuEvent(QContextMenuEvent* event) {
    auto found = findLayer(store_, presetID_, layerID_);
    if (!found) return;
    QMenu menu(this);
    menu.setTitle(QStringLiteral("Layer Name"));
    const QUuid preset = presetID_, layer = layerID_;
    menu.addAction(tr("Reset name to default"), this, [this, preset, layer] { layeredits::resetName(store_, preset, layer); });
    menu.exec(event->globalPos());
}

// ---------------------------------------------------------------- list

LayerListView::LayerListView(Dovovo6Store& store, qtr::UserDefaults& defaults, QWidget* parent)
    : QScrollArea(parent), store_(store), disclosure_(defaults) {
    setObjectName("layerList");
    setAccessibleName(QStringLiteral("Layers"));
    setWidgetResizable(true);
    // Rows are as wide as the list (their type buttons shorten long names): a horizontal
    // scroll bar would only take a row's room.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::StyledPanel);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    content_ = new QWidget;
    layout_ = new QVBoxLayout(content_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addStretch(1);
    setWidget(content_);
}

QSize LayerListView::sizeHint() const {
    QSize hint = QScrollArea::sizeHint();
    if (rowsHeight_) hint.setHeight(*rowsHeight_);
    return hint;
}

LayerRow* LayerListView::row(const QUuid& layerID) const {
    auto it = rows_.find(layerID);
    return it == rows_.end() ? nullptr : it->second;
}

std::vector<LayerRow*> LayerListView::rows() const {
    std::vector<LayerRow*> out;
    if (!shown_) return out;
    for (const auto& l : shown_->layers)
        if (auto* r = row(l.id)) out.push_back(r);
    return out;
}

bool LayerListView::showPreset(const std::optional<Preset>& preset, bool outline, std::size_t newRowsAtMost) {
    presetID_ = preset ? std::optional<QUuid>(preset->id) : std::nullopt;
    shown_ = preset;
    outline_ = outline;
    std::set<QUuid> wanted;
    if (preset)
        for (const auto& l : preset->layers) wanted.insert(l.id);
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        // Hidden at once: until it is deleted it would still take room in the list.
        it->second->hide();
        it->second->deleteLater();
        it = rows_.erase(it);
    }
    for (auto it = outlinePanels_.begin(); it != outlinePanels_.end();) {
        const bool keep = outline && wanted.count(it->first) && disclosure_.isExpanded(it->first);
        if (keep) {
            ++it;
            continue;
        }
        it->second->deleteLater();
        it = outlinePanels_.erase(it);
    }
    if (!preset) return true;
    // Rows in the preset's order (the top row is the front-most layer); the stretch last.
    // The layout is laid out once, after all rows are in place.
    layout_->setEnabled(false);
    bool moved = false;
    bool complete = true;
    std::size_t made = 0;
    int at = 0;
    for (const auto& l : preset->layers) {
        if (!rows_.count(l.id) && made >= newRowsAtMost) {
            complete = false;
            continue;
        }
        LayerRow*& r = rows_[l.id];
        if (!r) {
            ++made;
            r = new LayerRow(store_, l.id, content_);
            connect(r, &LayerRow::selectRequested, this, [this](const QUuid& id, bool listFocus) {
                if (listFocus) setFocus(Qt::MouseFocusReason);
                auto state = store_.getState();
                auto selected = state.presets.selectedPreset();
                if (!selected) return;
                auto layer = selected->layer(id);
                if (!layer) return;
                store_.dispatch(PresetStoreAction::preset(*selected, PresetAction::Select{*layer}));
            });
            connect(r, &LayerRow::expandRequested, this, [this](const QUuid& id, bool expanded) {
                disclosure_.setExpanded(expanded, id);
                showPreset(shown_, outline_);
            });
        }
        const bool selected = preset->selectedLayerID() && *preset->selectedLayerID() == l.id;
        const bool expanded = disclosure_.isExpanded(l.id);
        r->showLayer(*preset, l, selected, outline, expanded);
        if (layout_->indexOf(r) != at) {
            layout_->removeWidget(r);
            layout_->insertWidget(at, r);
            moved = true;
        }
        r->setVisible(true);
        ++at;
        if (outline && expanded) {
            QWidget*& panel = outlinePanels_[l.id];
            if (!panel) {
                auto* made = new LayerPropertiesView(store_, content_);
                made->setPanelFactory(panelFactory_);
                made->setCropRowEnvironment(cropEnvironment_);
                panel = made;
            }
            static_cast<LayerPropertiesView*>(panel)->showLayer(*preset, l, true);
            if (layout_->indexOf(panel) != at) {
                layout_->removeWidget(panel);
                layout_->insertWidget(at, panel);
                moved = true;
            }
            panel->setVisible(true);
            ++at;
        }
    }
    layout_->setEnabled(true);
    if (moved) layout_->activate();
    // Outside the outline the list keeps between 40 and 120 points high, as high as its rows
    // within that. The height is the rows' as they are now, rows made in this turn included,
    // and the side panel's layout is told at once: it keeps the list's last size hint until
    // told, and rows shown meanwhile would wait for the next refresh.
    setMinimumHeight(40);
    if (outline) {
        rowsHeight_.reset();
        setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        int rows = 0;
        for (int i = 0; i < layout_->count(); ++i)
            if (QWidget* w = layout_->itemAt(i)->widget(); w && !w->isHidden()) rows += w->sizeHint().height();
        rowsHeight_ = std::clamp(rows + 2 * frameWidth(), 40, 120);
        setMaximumHeight(*rowsHeight_);
    }
    updateGeometry();
    return complete;
}

void LayerListView::setPanelFactory(LayerPanelFactory factory) {
    panelFactory_ = std::move(factory);
    for (auto& [id, panel] : outlinePanels_)
        if (auto* view = qobject_cast<LayerPropertiesView*>(panel)) view->setPanelFactory(panelFactory_);
}

void LayerListView::setCropRowEnvironment(CropRowEnvironment environment) {
    cropEnvironment_ = std::move(environment);
    for (auto& [id, panel] : outlinePanels_)
        if (auto* view = qobject_cast<LayerPropertiesView*>(panel)) view->setCropRowEnvironment(cropEnvironment_);
}

std::size_t LayerListView::dropOffset(int y) const {
    const auto list = rows();
    const int contentY = y + verticalScrollBar()->value();  // `y` is in the viewport
    std::size_t offset = 0;
    for (LayerRow* r : list) {
        if (contentY < r->geometry().center().y()) return offset;
        ++offset;
    }
    return list.size();
}

void LayerListView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(kRowMime)) event->acceptProposedAction();
}

void LayerListView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasFormat(kRowMime)) event->acceptProposedAction();
}

void LayerListView::dropEvent(QDropEvent* event) {
    const QList<QByteArray> parts = event->mimeData()->data(kRowMime).split(' ');
    if (parts.size() != 2) return;
    bool ok = false;
    const std::size_t from = parts[0].toULongLong(&ok);
    const QUuid presetID(QString::fromLatin1(parts[1]));
    if (!ok || presetID.isNull()) return;
    event->acceptProposedAction();
    layeredits::move(store_, presetID, {from}, dropOffset(event->position().toPoint().y()));
}

void LayerListView::keyPressEvent(QKeyEvent* event) {
    // Up and Down move the selection through the rows.
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && shown_ && !shown_->layers.empty()) {
        auto state = store_.getState();
        auto preset = state.presets.selectedPreset();
        if (!preset || preset->id != shown_->id || preset->layers.empty()) return;
        std::ptrdiff_t index = -1;
        for (std::size_t i = 0; i < preset->layers.size(); ++i)
            if (preset->selectedLayerID() && preset->layers[i].id == *preset->selectedLayerID())
                index = static_cast<std::ptrdiff_t>(i);
        index += event->key() == Qt::Key_Down ? 1 : -1;
        index = std::clamp<std::ptrdiff_t>(index, 0, static_cast<std::ptrdiff_t>(preset->layers.size()) - 1);
        store_.dispatch(PresetStoreAction::preset(*preset, PresetAction::Select{preset->layers[static_cast<std::size_t>(index)]}));
        return;
    }
    QScrollArea::keyPressEvent(event);
}

// ---------------------------------------------------------------- properties frame

LayerPropertiesView::LayerPropertiesView(Dovovo6Store& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName("layerProperties");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new PropertiesHeader(QStringLiteral("Properties: None"), nullptr, nullptr, this);
    header_ = header;
    title_ = header->titleLabel();
    column->addWidget(header_);
    slot_ = new QVBoxLayout;
    slot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(slot_);
    column->addStretch(1);  // a short panel stays at the top of the inspector's area
}

void LayerPropertiesView::showLayer(const Preset& preset, const std::optional<PresetLayer>& layer, bool outline) {
    header_->setVisible(!outline);
    title_->setText(QStringLiteral("Properties: ") + (layer ? q(layer->name) : QStringLiteral("None")));
    if (!layer) {
        delete panel_;
        panel_ = nullptr;
        panelIdentity_ = 0;
        return;
    }
    // The panel is made anew whenever what it was made from changes (the selection, the
    // layer's name or state, the order of the layers).
    const SelectedPresetAndLayersProjection projection(store_, preset, *layer);
    qtr::Hasher h;
    h.combine(projection.presetID ? projection.presetID->toString().toStdString() : std::string());
    h.combine(projection.layerID ? projection.layerID->toString().toStdString() : std::string());
    h.combine(projection.layerName.value_or(""));
    h.combine(static_cast<std::int64_t>(projection.layerEnabled));
    for (const auto& id : projection.orderedLayerIDs) h.combine(id.toString().toStdString());
    h.combine(static_cast<std::int64_t>(projection.hasSCKitPermission));
    h.combine(static_cast<std::int64_t>(projection.hasCameraPermission));
    h.combine(static_cast<std::int64_t>(projection.hasMicrophonePermission));
    h.combine(layer->layerType().caseName());
    const auto identity = static_cast<std::size_t>(h.finalize());
    if (panel_ && identity == panelIdentity_) return;
    delete panel_;
    panelIdentity_ = identity;
    ++panelsMade_;
    panel_ = factory_ ? factory_(store_, preset, *layer) : nullptr;
    if (!panel_) panel_ = makeCaptureSlotRows(store_, *layer, cropEnvironment_, this);
    if (!panel_) {
        // Where the layer's own property panels go.
        auto* placeholder = new QLabel(q(layer->layerType().description(*store_.captureDeviceDirectory())), this);
        placeholder->setObjectName("layerTypePanel");
        placeholder->setContentsMargins(PropertiesHeader::kRowInset, 6, PropertiesHeader::kRowInset, 6);
        placeholder->setEnabled(false);
        panel_ = placeholder;
    }
    slot_->addWidget(panel_);
}

// ---------------------------------------------------------------- side panel

SidePanel::SidePanel(Dovovo6Store& store, Preferences& preferences, QWidget* presetSettings, QWidget* parent)
    : QWidget(parent), store_(store), preferences_(preferences), presetSettings_(presetSettings) {
    setObjectName("propertiesPanel");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    if (presetSettings_) {
        presetSettings_->setParent(this);
        column->addWidget(presetSettings_);
    }
    addMenu_ = new AddLayerMenu(store_);
    addMenu_->setOnError([this](const QString& message) { showAddLayerError(message); });
    auto* header = new PropertiesHeader(QStringLiteral("Layers"), nullptr, addMenu_, this);
    layersHeader_ = header;
    column->addWidget(header);
    list_ = new LayerListView(store_, preferences_.userDefaults(), this);
    column->addWidget(list_);
    // The inspector takes the height the layer rows leave and scrolls when it is taller, so
    // neither the rows nor the inspector's lower groups are cut off. It is as wide as the
    // side panel (its rows share that width, as they did without the scroll area).
    properties_ = new LayerPropertiesView(store_);
    properties_->setMinimumWidth(1);
    propertiesScroll_ = new QScrollArea(this);
    propertiesScroll_->setObjectName("propertiesScroll");
    propertiesScroll_->setFrameShape(QFrame::NoFrame);
    propertiesScroll_->setWidgetResizable(true);
    propertiesScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    propertiesScroll_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    propertiesScroll_->setWidget(properties_);
    column->addWidget(propertiesScroll_, 1);
    noLayer_ = new QLabel(tr("No Layer Selected"), this);
    noLayer_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(noLayer_, 1);

    // The store's states, at most one refresh per 10 ms (the newest state wins).
    std::weak_ptr<bool> alive = alive_;
    subscriptions_.insert(store_.stateChanged.sink([this, alive](const Dovovo6State&) {
        qtr::mainQueue().post([this, alive] {
            if (alive.expired() || pending_) return;
            pending_ = true;
            QTimer::singleShot(10, this, [this] {
                pending_ = false;
                followStore();
            });
        });
    }));
    subscriptions_.insert(preferences_.preferencesChanged().sink([this, alive](const auto&) {
        qtr::mainQueue().post([this, alive] {
            if (!alive.expired()) refresh(store_.getState());
        });
    }));
    refresh(store_.getState());
}

SidePanel::~SidePanel() {
    *alive_ = false;
    subscriptions_.cancelAll();
}

void SidePanel::followStore() {
    if (refresh(store_.getState(), kNewRowsPerTurn)) return;
    // States that come meanwhile wait for this turn, which reads the newest.
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        pending_ = false;
        followStore();
    });
}

void SidePanel::refresh(const Dovovo6State& state) { refresh(state, std::numeric_limits<std::size_t>::max()); }

bool SidePanel::refresh(const Dovovo6State& state, std::size_t newRowsAtMost) {
    const auto preset = state.presets.selectedPreset();
    const bool outline = preferences_.propertiesAsOutline();
    if (presetSettings_) presetSettings_->setVisible(!preferences_.presetsAndOutputHorizontal());
    // A simple-mode preset is shown but cannot be edited here.
    const bool editable = preset && preset->mode != PresetMode::simple;
    const bool complete = list_->showPreset(preset, outline, newRowsAtMost);
    list_->setEnabled(editable);
    addMenu_->setEnabled(editable);
    std::optional<PresetLayer> selected;
    if (preset && preset->selectedLayerID()) selected = preset->layer(*preset->selectedLayerID());
    const bool area = preset && !outline;
    properties_->setVisible(area && selected.has_value());
    propertiesScroll_->setVisible(area && selected.has_value());
    properties_->setEnabled(editable);
    if (area && selected) properties_->showLayer(*preset, selected, false);
    noLayer_->setVisible(area && !selected);
    return complete;
}

void SidePanel::showAddLayerError(const QString& message) {
    if (alert_) return;  // one at a time
    qtr::kit::Alert alert{.message = QStringLiteral("Could not add preset"),
                          .informativeText = message,
                          .buttons = {{QStringLiteral("Continue"), 0, true}},
                          .style = qtr::kit::AlertStyle::critical};
    QMessageBox* box = qtr::kit::makeAlert(window(), alert);
    box->setWindowModality(Qt::WindowModal);
    alert_ = box;
    box->open();
}

}  // namespace dovovo
