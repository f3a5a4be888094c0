#include "Dovovo6/Views/Properties/SCKitLayerProperties.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Interface/Projections/ProjectionInterfaces.h"
#include "Dovovo6/Views/Properties/CropAreaHighlight.h"
#include "Dovovo6/Views/Properties/ViewMetrics.h"
#include "Dovovo6/Views/Properties/WindowSourceRow.h"
#include "QTRShared2/AskPermissions/AskPermission.h"
#include "QTRShared2/AskPermissions/AskPermissionModel.h"
#include "QTRShared2/AskPermissions/AskPermissionTypes.h"
#include "QTRShared2/Views/Kit/Look.h"
#include "platform/permissions/ScreenCastConsent.h"

namespace dovovo {

using namespace panels;

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }

StatePath<bool> boolPath(const char* key) {
    return {key, [key](const InputSpecificationState& s) { return s.boolParameter(key); },
            [key](InputSpecificationState& s, const bool& v) { s.setBoolParameter(key, v); }};
}

// The zoom amount in percent as the slider shows it; stored as the factor.
StatePath<double> zoomPercentPath() {
    return {"zoomAmount", [](const InputSpecificationState& s) { return appearance::zoomAmount(s) * 100.0; },
            [](InputSpecificationState& s, const double& percent) {
                if (std::isfinite(percent)) appearance::setZoomAmount(s, percent / 100.0);
            }};
}

const char* kPartialMatchingHelp =
    "Match a window based on the first word in the title, instead of the whole title. \r\n\r\nUseful for tab based "
    "apps whose title is 'app name' - 'document name'. In this case you want to match on the app name, but probably "
    "not the document name.";
}  // namespace

AccessibilityGate AccessibilityGate::system() {
    AccessibilityGate gate;
    gate.isGranted = [] { return qtr::AccessibilityPermissions::isGranted(); };
    gate.ask = [](const std::string& title) {
        auto model = qtr::AskPermissionModel::shared();
        model->setTitle(title, true, true, true);
        model->setWantedPermissions({qtr::AskPermissionTarget::accessibility}, true);
    };
    gate.openSettings = [] { qtr::openPreferences(qtr::AskPermissionTarget::accessibility); };
    return gate;
}

InfoPill* makeClickAnimationAccessibilityNote(const AccessibilityGate& gate, QWidget* parent) {
    auto* note = new InfoPill({.text = QStringLiteral("Click animations need accessibility"),
                               .alignment = Qt::AlignLeft,
                               .trailing =
                                   [gate](QWidget* pill) {
                                       auto* request = new QPushButton(QStringLiteral("Request Permission"), pill);
                                       QObject::connect(request, &QPushButton::clicked, pill, [gate] {
                                           if (gate.openSettings) gate.openSettings();
                                       });
                                       return request;
                                   }},
                              parent);
    note->setToolTip(QStringLiteral("Click animations require accessibility permissions"));
    return note;
}

// ---------------------------------------------------------------- display menu

ScreenPicker::ScreenPicker(Dovovo6Store& store, const SCKitPropsProjection& projection, ScreenList screens,
                           QWidget* parent)
    : QWidget(parent), store_(store), projection_(projection), screens_(std::move(screens)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    button_ = new QToolButton(this);
    button_->setPopupMode(QToolButton::InstantPopup);
    button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button_->setToolTip(QStringLiteral("Select the display from which to capture"));
    button_->setAccessibleName(QStringLiteral("Select the display from which to capture"));
    button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    menu_ = new QMenu(button_);
    menu_->setAccessibleName(QStringLiteral("Displays"));
    button_->setMenu(menu_);
    connect(menu_, &QMenu::aboutToShow, this, &ScreenPicker::rebuild);
    row->addWidget(button_, 1);
    // The small badge: the help text names the size the cropped output will have.
    cropped_ = new CroppedIndicator(2, 4, this);
    QFont small = cropped_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    cropped_->setFont(small);
    row->addWidget(cropped_, 0, Qt::AlignVCenter);
    rebuild();
    refreshCropped();
    followStore(store_, this, subscriptions_, alive_, [this] { refreshCropped(); });
}

ScreenPicker::~ScreenPicker() {
    *alive_ = false;
    subscriptions_.cancelAll();
}

void ScreenPicker::refreshCropped() {
    const auto preset = presetInStore(projection_);
    cropped_->setVisible(preset && !preset->isMissingCropArea());
    cropped_->setCanvasSize(selectedPresetCanvasSize(store_.getState()));
}

void ScreenPicker::rebuild() {
    const auto screens = screens_ ? screens_() : std::vector<qtr::Screen>{};
    // The title is the display the layer names, when it is connected; else empty.
    QString title;
    if (auto layer = findLayer(projection_))
        if (auto info = sckit::decodeScreenInfo(layer->state()))
            if (auto screen = qtr::Screen::findScreenMatchingInfo(screens, *info)) title = q(screen->displayName());
    button_->setText(qtr::kit::escapedAmpersands(title));
    menu_->clear();
    for (const auto& screen : screens) {
        auto* item = menu_->addAction(qtr::kit::escapedAmpersands(q(screen.displayName())));
        connect(item, &QAction::triggered, this, [this, screen] { choose(screen); });
    }
}

bool ScreenPicker::choose(const qtr::Screen& screen) {
    auto preset = presetInStore(projection_);
    if (!preset) return false;
    auto layer = findLayer(projection_);
    if (!layer) return false;
    const auto request = preset->changeLayerDisplay(*layer, screen);
    // One step from here until the layer has been measured on the new display: the token
    // travels with the layer's pending operations, which close it as "Set Screen".
    auto snapshot = store_.createUndoToken();
    UndoToken token{Json(snapshot.state.toJSON()), snapshot.userPayload};
    store_.dispatch(PresetStoreAction::layer(*preset, *layer,
                                             PresetLayerAction::SetDisplay{screen, request.updateDisplayStack}));
    auto again = presetInStore(projection_);
    auto moved = findLayer(projection_);
    if (!again || !moved) return true;
    store_.dispatch(PresetStoreAction::layer(*again, *moved,
                                             PresetLayerAction::SetNeedsDiscovery{request.pendingOperations(token)}));
    return true;
}

// ---------------------------------------------------------------- panel

SCKitLayerProperties::SCKitLayerProperties(Dovovo6Store& store, Preferences& preferences, QUuid layerID, Hooks hooks,
                                           QWidget* parent)
    : QWidget(parent), store_(store), preferences_(preferences), layerID_(layerID), hooks_(std::move(hooks)) {
    setObjectName("captureLayerProperties");
    auto* column = metrics::sectionBody(this, body_);

    source_ = new QWidget(body_);
    source_->setObjectName("captureSource");
    sourceLayout_ = new QVBoxLayout(source_);
    sourceLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(source_);

    auto gate = hooks_.accessibility;
    showCursor_ = addToggle(QStringLiteral("Show Mouse Cursor"),
                            layerSpecBinding<bool>(store_, layerID_, boolPath("showCursor"), false, "Show Mouse Cursor"),
                            column);

    auto* clickRow = new QBoxLayout(QBoxLayout::LeftToRight);
    clickRow_ = clickRow;
    clickAnimations_ = addToggle(
        QStringLiteral("Show Mouse Click Animations"),
        layerSpecBinding<bool>(store_, layerID_, boolPath("clickAnimations"), false, "Click Animations",
                               [gate](const bool& on) {
                                   const bool granted = gate.isGranted && gate.isGranted();
                                   if (!granted && on && gate.ask) gate.ask(kClickAnimationsPermissionTitle);
                                   return granted;
                               }),
        clickRow);
    clickSettingsSlot_ = new QWidget(body_);
    clickSettingsSlot_->setObjectName("clickAnimationSettings");
    auto* slotLayout = new QHBoxLayout(clickSettingsSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    clickRow->addStretch(1);
    clickRow->addWidget(clickSettingsSlot_, 0, Qt::AlignRight);
    column->addLayout(clickRow);

    accessibilityNote_ = makeClickAnimationAccessibilityNote(gate, body_);
    column->addWidget(accessibilityNote_);

    // Matching titles partially is how a window is found again, not an edit to undo.
    partialMatching_ = new QCheckBox(QStringLiteral("Match Window Titles Partially"), body_);
    partialMatching_->setToolTip(QString::fromUtf8(kPartialMatchingHelp));
    connect(partialMatching_, &QCheckBox::clicked, this, [this](bool on) {
        writeWithoutUndo<bool>(store_, layerID_, boolPath("partialMatching"), on);
    });
    column->addWidget(partialMatching_);

    zoomEnabled_ = addToggle(QStringLiteral("Zoom via holding Alt key"),
                             layerSpecBinding<bool>(store_, layerID_, boolPath("zoomEnabled"), false,
                                                    "Allow zoom via Alt key",
                                                    [gate](const bool&) {
                                                        const bool granted = gate.isGranted && gate.isGranted();
                                                        if (!granted && gate.ask) gate.ask(kZoomPermissionTitle);
                                                        return granted;
                                                    }),
                             column);

    auto zoom = layerSpecBinding<double>(store_, layerID_, zoomPercentPath(), 200.0, "Change Zoom Amount");
    zoomAmount_ = new UndoableDovovoSliderWithHeading(
        {.heading = QStringLiteral("Zoom Amount"), .units = QStringLiteral("%"), .minimum = 100, .maximum = 400},
        zoom, preferences_, body_);
    column->addWidget(zoomAmount_);

    observable_ = scKitPropsObservable(store_, layerID_);
    showProjection(observable_->current());
    subscriptions_.insert(observable_->objectDidChange.sink(
        [this](const ObservableValue<std::optional<SCKitPropsProjection>>::ChangeSubject& change) { showProjection(change.now); }));
}

SCKitLayerProperties::~SCKitLayerProperties() { subscriptions_.cancelAll(); }

QCheckBox* SCKitLayerProperties::addToggle(const QString& title,
                                           std::shared_ptr<UndoableBinding<Dovovo6State, bool>> binding,
                                           QLayout* into) {
    auto* box = new QCheckBox(title, body_);
    box->setChecked(binding->value());
    QPointer<QCheckBox> guard(box);
    subscriptions_.insert(binding->valuePublisher().sink([guard](const bool& on) {
        if (!guard) return;
        QSignalBlocker quiet(guard.data());
        guard->setChecked(on);
    }));
    auto* raw = binding.get();
    connect(box, &QCheckBox::clicked, this, [box, raw](bool on) {
        raw->setValue(on);
        // Until the store answers, the box shows what the store holds: a refused change
        // (or one for a layer that has gone) flips straight back.
        QSignalBlocker quiet(box);
        box->setChecked(raw->value());
    });
    bindings_.push_back(std::move(binding));
    into->addWidget(box);
    return box;
}

void SCKitLayerProperties::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrangeClickRow();
}

void SCKitLayerProperties::arrangeClickRow() {
    if (!clickRow_ || !body_->layout()) return;
    const QMargins margins = body_->layout()->contentsMargins();
    const int needed = margins.left() + clickAnimations_->sizeHint().width() + clickRow_->spacing() +
                       clickSettingsSlot_->sizeHint().width() + margins.right();
    const auto direction = width() >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (clickRow_->direction() != direction) clickRow_->setDirection(direction);
}

namespace {
// Source rows come padded for a place of their own; inside this section its padding holds
// them, so they keep only their space above and below.
void dropSideInset(QWidget* rows) {
    if (QLayout* layout = rows ? rows->layout() : nullptr) {
        const QMargins m = layout->contentsMargins();
        layout->setContentsMargins(0, m.top(), 0, m.bottom());
    }
}
}  // namespace

void SCKitLayerProperties::setSourceRows(QWidget* rows) {
    delete sourceRows_.data();
    sourceRows_ = rows;
    if (rows) {
        rows->setParent(source_);
        dropSideInset(rows);
        sourceLayout_->addWidget(rows);
        rows->show();
    }
}

void SCKitLayerProperties::rebuildSource(const SCKitPropsProjection& p) {
    // Any change of the layer's specification makes the section anew, so a picker's own
    // transient state starts over.
    const auto identity = static_cast<std::size_t>(p.layer.state().hashValue());
    if (sourceIdentity_ && *sourceIdentity_ == identity) return;
    sourceIdentity_ = identity;
    while (auto* item = sourceLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    screenPicker_ = nullptr;
    sizingTools_ = nullptr;
    sourceRows_ = nullptr;
    if (!p.hasSCKitPermission && hooks_.permissionNotice)
        if (auto* notice = hooks_.permissionNotice(store_, p, source_)) sourceLayout_->addWidget(notice);
    auto* pickers = new QWidget(source_);
    auto* pickerColumn = new QVBoxLayout(pickers);
    pickerColumn->setContentsMargins(0, 0, 0, 0);
    // On a Wayland session the pickers ask the desktop's chooser, which is where the person
    // gives the permission (after a cancel too): they stay offered.
    const bool choosable = p.hasSCKitPermission || qtr::platform::waylandSession();
    pickers->setEnabled(choosable);
    pickers->setToolTip(choosable ? QStringLiteral("Select the screen, window or app to capture")
                                  : QStringLiteral("Requires permission to capture the screen"));
    if (p.kind == qtr::ScreenCaptureKind::entireScreen || p.kind == qtr::ScreenCaptureKind::cropRectOnScreen) {
        screenPicker_ = new ScreenPicker(store_, p, hooks_.screens, pickers);
        pickerColumn->addWidget(screenPicker_);
    }
    sourceLayout_->addWidget(pickers);
    if (hooks_.sourceRows)
        if (auto* rows = hooks_.sourceRows(store_, p, pickers)) {
            sourceRows_ = rows;
            dropSideInset(rows);
            pickerColumn->addWidget(rows);
        }
    // Below the window: the canvas at the window's size, the layer at 1:1.
    if (p.kind == qtr::ScreenCaptureKind::singleWindow) {
        sizingTools_ = new SizingToolsRow(store_, *p.layerID, pickers);
        pickerColumn->addWidget(sizingTools_);
    }
}

void SCKitLayerProperties::showProjection(const std::optional<SCKitPropsProjection>& projection) {
    shown_ = projection;
    if (!projection || !projection->layerID) {
        body_->hide();
        return;
    }
    body_->show();
    const auto& p = *projection;
    const bool found = findLayer(p).has_value();
    source_->setVisible(found);
    if (found) rebuildSource(p);

    if (hooks_.clickAnimationSettings && clickSettingsSlot_->layout()->count() == 0)
        if (auto* row = hooks_.clickAnimationSettings(store_, p, clickSettingsSlot_)) {
            clickSettingsSlot_->layout()->addWidget(row);
            arrangeClickRow();
        }
    const bool granted = hooks_.accessibility.isGranted && hooks_.accessibility.isGranted();
    clickSettingsSlot_->setEnabled(granted);
    accessibilityNote_->setVisible(p.clickAnimations && !granted);

    {
        QSignalBlocker quiet(partialMatching_);
        partialMatching_->setChecked(p.partialMatching);
    }
    partialMatching_->setVisible(found && p.kind == qtr::ScreenCaptureKind::singleWindow);
    zoomAmount_->setEnabled(p.zoomEnabled);
}

}  // namespace dovovo
