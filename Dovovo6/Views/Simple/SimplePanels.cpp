#include "Dovovo6/Views/Simple/SimplePanels.h"

#include <atomic>
#include <cmath>

#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>

#include "Dovovo6/Audio/LevelMetering.h"
#include "Dovovo6/Interface/Kit/StoreBinding.h"
#include "Dovovo6/Interface/Projections/PresetProjections.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Recording/V6Filenaming.h"
#include "Dovovo6/Views/Properties/AudioDeviceSelection.h"
#include "Dovovo6/Views/Properties/AudioLevelFeed.h"
#include "Dovovo6/Views/Properties/ClickAnimationSettingsView.h"
#include "Dovovo6/Views/Properties/OutputSizeSettingsView.h"
#include "Dovovo6/Views/Properties/RecordingBasenameView.h"
#include "Dovovo6/Views/Properties/SymbolPicker.h"
#include "Dovovo6/Interface/Kit/Popover.h"
#include "Dovovo6/Views/Properties/InfoPill.h"
#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "Dovovo6/Views/Properties/PeriodicSavingWarning.h"
#include "Dovovo6/Views/Properties/UndoableSliderWithHeading.h"
#include "Dovovo6/Views/Properties/VisualProperties.h"
#include "Dovovo6/Views/Recording/RecordingButton.h"
#include "Dovovo6/Views/Recording/RecordingOptions.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRAudio2/Levels/AudioLevelView.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Store/Store.h"
#include "QTRVideo2/Capture2/AVF/AVFDiscovery.h"
#include "QTRVideo2/Capture2/V2Logging.h"
#include "QTRVideo2/Highlighter/Highlighter.h"
#include "QTRShared2/Views/Kit/Alerts.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace dovovo {

namespace {

std::atomic<std::int64_t> rebuilds{0};

QHBoxLayout* row(QVBoxLayout* column) {
    auto* r = new QHBoxLayout;
    r->setContentsMargins(0, 0, 0, 0);
    column->addLayout(r);
    return r;
}

QCheckBox* boundSwitch(const QString& title, PlainBinding<bool> binding, QWidget* parent) {
    auto* box = new QCheckBox(title, parent);
    box->setAccessibleName(title);
    box->setChecked(binding.get());
    QObject::connect(box, &QCheckBox::clicked, box, [binding](bool on) { binding.set(on); });
    return box;
}

qtr::AudioLevelView* meter(const std::optional<std::string>& source, bool enabled, QWidget* parent) {
    auto* m = new qtr::AudioLevelView(AudioLevelFeed::levels(source), std::nullopt, false, 200, 1.0 / 30, 3.0f, parent);
    m->setObjectName("levelMeter");
    m->setFixedWidth(200);
    m->setEnabled(enabled);
    LevelMetering::whileVisible(m);
    return m;
}

UndoableDovovoSliderWithHeading* volumeSlider(std::unique_ptr<UndoableBinding<Dovovo6State, double>> binding,
                                              Preferences& preferences, QWidget* parent) {
    auto* slider = new UndoableDovovoSliderWithHeading({.heading = QObject::tr("Volume"), .units = "%", .minimum = 0,
                                                        .maximum = 100},
                                                       std::shared_ptr<UndoableBinding<Dovovo6State, double>>(std::move(binding)),
                                                       preferences, parent);
    slider->setFixedWidth(200);
    slider->setAccessibleName(QObject::tr("Volume"));
    slider->slider()->setAccessibleName(QObject::tr("Volume"));
    return slider;
}

std::optional<PresetLayer> layerInStore(const SimpleCaptureProjection& p) {
    if (!p.store || !p.presetID || !p.layerID) return std::nullopt;
    return layerIn(p.store->getState(), *p.presetID, *p.layerID);
}

}  // namespace

std::int64_t simplePanelRebuildCount() { return rebuilds.load(); }

SimpleEnvironment SimpleEnvironment::completed() const {
    SimpleEnvironment e = *this;
    if (!e.chooseFolder)
        e.chooseFolder = [](QWidget* parent, const QString& start) -> std::optional<QString> {
            // Its buttons named by the kit: Qt's own "&Choose" would show its "&".
            QFileDialog dialog(parent, QObject::tr("Choose Folder"), start);
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            qtr::kit::nameFilePanelButtons(&dialog);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
            return dialog.selectedFiles().first();
        };
    if (!e.chooseImage)
        e.chooseImage = [](QWidget* parent) -> std::optional<QString> {
            QFileDialog dialog(parent, QObject::tr("Choose Image"), QString(),
                               QObject::tr("Images (*.png *.jpg *.jpeg *.bmp *.gif)"));
            dialog.setFileMode(QFileDialog::ExistingFile);
            qtr::kit::nameFilePanelButtons(&dialog);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
            return dialog.selectedFiles().first();
        };
    if (!e.highlightArea) {
        static std::shared_ptr<qtr::HighlighterArea> shared = [] {
            auto area = qtr::Highlighter::singleton()->registerArea(QColor(0x34, 0xC7, 0x59), 5, 5);
            area->setThickness(10);
            area->makeInvisible();
            return area;
        }();
        e.highlightArea = shared;
    }
    return e;
}

// ---------------------------------------------------------------- SimplePanel

SimplePanel::SimplePanel(SimpleEnvironment env, QWidget* parent) : QWidget(parent), env_(env.completed()) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
}

SimplePanel::~SimplePanel() { subscriptions_.cancelAll(); }

void SimplePanel::rebuild() {
    ++rebuilds;
    auto* fresh = new QWidget(this);
    auto* column = new QVBoxLayout(fresh);
    column->setContentsMargins(0, 0, 0, 0);
    build(fresh);
    if (body_) {
        layout()->removeWidget(body_);
        body_->hide();
        body_->deleteLater();
    }
    body_ = fresh;
    layout()->addWidget(body_);
    body_->show();  // a body added to a panel on screen
}

SpecKeyPath<bool> simpleSwitchPath(const SimpleSwitch& which) {
    const std::string key = which.parameter;
    const bool direct = which.direct;
    return {"InputSpecification." + key,
            [key](const InputSpecification& spec) { return spec.state().parameter(key) == std::optional<std::string>("true"); },
            [key, direct](InputSpecification& spec, const bool& on) {
                if (direct) spec.mutableState().setParameter(key, on ? "true" : "false");
                else spec.modifyState([&](InputSpecificationState& s) { s.setParameter(key, on ? "true" : "false"); });
            }};
}

// ---------------------------------------------------------------- video panel

SimpleLikeQuilletVideoView::SimpleLikeQuilletVideoView(SimpleEnvironment env, SimpleModeCaptureType type, QWidget* parent)
    : SimplePanel(std::move(env), parent), type_(type) {
    setObjectName("simpleVideoView");
    allLayers_ = simpleLayersForSelectedPresetObservable(env_.store(), 10, env_.scheduler);
    subscriptions_.insert(allLayers_->objectDidChange.sink(
        [this](const ObservableValue<std::optional<SimpleLayersForSelectedPreset>>::ChangeSubject&) { rebuild(); }));
    // A camera plugged in or pulled out: the menu's title follows (queued, so the device list
    // has taken the event first).
    subscriptions_.insert(qtr::GeneralAvailabilityMonitor::sharedMonitor().eventPublisher.sink(
        [this](const qtr::AVFDeviceEvent&) {
            QMetaObject::invokeMethod(this, [this] { followVideoDevices(); }, Qt::QueuedConnection);
        }));
    loadVideoDevices();
    rebuild();
}

void SimpleLikeQuilletVideoView::followVideoDevices() {
    if (type_ == SimpleModeCaptureType::audioOnly) return;
    const auto before = videoLayerTypes_;
    loadVideoDevices();
    if (!(before == videoLayerTypes_)) rebuild();
}

void SimpleLikeQuilletVideoView::setCaptureType(SimpleModeCaptureType type) {
    if (type == type_) return;
    type_ = type;
    if (type_ != SimpleModeCaptureType::audioOnly) loadVideoDevices();
    rebuild();
}

// Both sections offer the cameras, so the menu is filled whichever is shown first.
void SimpleLikeQuilletVideoView::loadVideoDevices() {
    std::vector<LayerType> list;
    for (const auto& device : env_.store().captureDeviceDirectory()->devices())
        if (device.hasVideo) list.push_back(LayerType::avfDevice(device.uniqueID));
    videoLayerTypes_ = std::move(list);
}

void SimpleLikeQuilletVideoView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const auto before = videoLayerTypes_;
    loadVideoDevices();
    if (!(before == videoLayerTypes_)) rebuild();
}

QString SimpleLikeQuilletVideoView::cameraTitle(const CaptureDeviceDirectory& devices,
                                                const std::optional<std::string>& deviceID) {
    if (auto device = devices.deviceFor(deviceID))
        return QString::fromStdString(device->localizedName);
    return QStringLiteral("No Camera");
}

QString SimpleLikeQuilletVideoView::cameraItemTitle(const CaptureDeviceDirectory& devices, const LayerType& type) {
    if (auto device = devices.deviceFor(type.deviceID()))
        return QString::fromStdString(device->localizedName);
    return QStringLiteral("AVF Device ") + QString::fromStdString(type.deviceID());
}

void SimpleLikeQuilletVideoView::build(QWidget* body) {
    auto* column = static_cast<QVBoxLayout*>(body->layout());
    maskPopover_ = nullptr;
    if (type_ == SimpleModeCaptureType::audioOnly) return;
    const auto& current = allLayers_->current();
    if (current) {
        const auto& l = *current;
        auto* r = row(column);
        const bool screen = type_ == SimpleModeCaptureType::screenOrArea;
        // The applications' list grows downwards: its neighbours stay on its first line.
        const Qt::Alignment align = screen ? Qt::AlignVCenter : Qt::AlignTop;
        r->addWidget(LabelProperty::text(labels_, screen ? tr("Display to Record") : tr("Application(s) to Record"), body),
                     0, align);
        if (!l.screen || !l.screen->hasSCKitPermission) {
            r->addWidget(new PermissionMissingView(qtr::AskPermissionTarget::screen, false,
                                                   tr("Please grant this permission in order to record the screen"),
                                                   true, env_.desktopSettings, body));
            r->addStretch(1);
        } else {
            if (screen) {
                const auto preset = presetInStore(l).value_or(l.preset);
                auto* picker = new ScreenPicker(*l.store, SCKitPropsProjection(*l.store, preset, l.screen->layer),
                                                env_.screens, body);
                picker->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
                r->addWidget(picker, 0, align);
            } else if (l.screen->layerID) {
                r->addWidget(new ApplicationsPickerView(*l.store, *l.screen->layerID, false, env_.addApplications, body),
                             0, align);
            }
            if (l.screen->layerID) {
                r->addWidget(boundSwitch(tr("Show Cursor"),
                                         undoableSpecBinding(*l.store, *l.screen->layerID,
                                                             simpleSwitchPath({"showCursor", false}), false,
                                                             "Show Mouse Cursor"),
                                         body),
                             0, align);
            }
            r->addStretch(1);
            addCanvasSize(r, body);
        }
        if (screen) buildCropRow(body, l);
    }
    if (current) buildCameraRow(body, *current);
    if (current) buildClickRows(body, *current);
}

// The canvas of the selected preset: its size and the sizes offered, one step each.
void SimpleLikeQuilletVideoView::addCanvasSize(QHBoxLayout* r, QWidget* body) {
    auto* cell = new QWidget(body);
    auto* line = new QHBoxLayout(cell);
    line->setContentsMargins(0, 0, 0, 0);
    line->addSpacing(20);
    line->addWidget(new QLabel(tr("Canvas Size"), cell));
    line->addWidget(new OutputSizeSettingsView(env_.store(), {.showLabel = false, .showCroppedIndicator = false}, cell));
    r->addWidget(cell, 0, type_ == SimpleModeCaptureType::screenOrArea ? Qt::AlignVCenter : Qt::AlignTop);
}

// An area capture's crop, while the display can be captured and the layer is in the store.
void SimpleLikeQuilletVideoView::buildCropRow(QWidget* body, const SimpleLayersForSelectedPreset& l) {
    if (!l.screenObservable) return;
    const auto& live = l.screenObservable->current();
    if (!live || !live->hasSCKitPermission) return;
    auto layer = layerInStore(*live);
    if (!layer || !(layer->layerType() == LayerType::scKit(qtr::ScreenCaptureKind::cropRectOnScreen))) return;
    auto* r = row(static_cast<QVBoxLayout*>(body->layout()));
    auto* crop = new CropRow(*l.store, layer->id, true, env_.cropRows, body);
    // Its title lines up with the panel's other labels.
    crop->label()->hide();
    r->addWidget(LabelProperty::text(labels_, crop->label()->text(), body));
    r->addWidget(crop, 1);
}

void SimpleLikeQuilletVideoView::buildCameraRow(QWidget* body, const SimpleLayersForSelectedPreset& l) {
    // No camera plugged in, no row: the preset keeps the camera layer a camera seen on an
    // earlier start made (its place and choices come back with a camera), but there is
    // nothing to record or choose now. The row comes with the first camera found.
    if (videoLayerTypes_.empty()) return;
    if (!presetInStore(l) || !l.camera) return;
    auto cameraLayer = layerInStore(*l.camera);
    if (!cameraLayer) return;
    auto* column = static_cast<QVBoxLayout*>(body->layout());
    auto* r = row(column);
    auto* record = boundSwitch(tr("Record Camera"),
                               undoableSpecBinding(*l.store, cameraLayer->id, simpleSwitchPath({"enabled", true}), true,
                                                   "Enable/Disable Camera"),
                               body);
    record->setToolTip(tr("Enable or disable the recording of the camera in the shot. By default, it is positioned to "
                          "the bottom right of the canvas."));
    r->addWidget(new LabelProperty(labels_, record, body));
    const bool enabled = cameraLayer->state().parameter("enabled") == std::optional<std::string>("true");
    if (enabled && !l.camera->hasCameraPermission) {
        r->addWidget(new PermissionMissingView(qtr::AskPermissionTarget::camera, false,
                                               tr("Please grant this permission in order to record the camera"), true,
                                               env_.desktopSettings, body));
        r->addStretch(1);
        return;
    }
    auto* devices = new QToolButton(body);
    devices->setObjectName("cameraMenu");
    devices->setPopupMode(QToolButton::InstantPopup);
    const auto deviceID = cameraLayer->state().parameter("avDeviceID");
    devices->setText(qtr::kit::escapedAmpersands(cameraTitle(*env_.store().captureDeviceDirectory(), deviceID)));
    devices->setAccessibleName(tr("Camera"));
    auto* menu = new QMenu(devices);
    // Offered afresh each time the menu opens, so plugged and unplugged cameras show.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        loadVideoDevices();
        menu->clear();
        for (const auto& type : videoLayerTypes_) {
            auto* item = menu->addAction(qtr::kit::escapedAmpersands(cameraItemTitle(*env_.store().captureDeviceDirectory(), type)));
            connect(item, &QAction::triggered, this, [this, type] { chooseCamera(type); });
        }
    });
    devices->setMenu(menu);
    r->addWidget(devices);

    auto* background = new QToolButton(body);
    background->setObjectName("cameraBackground");
    background->setText(tr("Background"));
    background->setAccessibleName(tr("Background"));
    background->setPopupMode(QToolButton::InstantPopup);
    auto* bgMenu = new QMenu(background);
    bgMenu->addAction(tr("Set Background..."), this, [this] { setBackground(); })
        ->setToolTip(tr("Set the background of the camera. Only useful is you also have 'remove background' enabled"));
    bgMenu->addAction(tr("Set Mask..."), this, [this] { showMaskPicker(); })
        ->setToolTip(tr("Set the background mask of the camera (mask out your backround image). Only useful is you "
                        "also have 'remove background' enabled"));
    bgMenu->addSeparator();
    bgMenu->addAction(tr("Clear Background"), this, [this] { clearBackground(false); })
        ->setToolTip(tr("Clear the background image of the camera"));
    bgMenu->addAction(tr("Clear Mask"), this, [this] { clearBackground(true); })
        ->setToolTip(tr("Clear the background mask of the camera"));
    bgMenu->setToolTipsVisible(true);
    background->setMenu(bgMenu);
    r->addWidget(background);
    // The shape picker lies against the menu's button, under it.
    maskPopover_ = new kit::Popover(background, kit::Popover::Edge::bottom);
    connect(maskPopover_, &kit::Popover::closed, this, [this, popover = maskPopover_] {
        showSymbolPicker_ = false;
        popover->setContent(nullptr);
    });

    auto* lift = boundSwitch(tr("Remove Background"),
                             undoableSpecBinding(*l.store, cameraLayer->id, simpleSwitchPath({"doSubjectLifting", true}),
                                                 false, "Remove Background"),
                             body);
    lift->setToolTip(tr("If enabled, is like a green screen, removing the background from people in the camera view"));
    r->addWidget(lift);
    auto* flip = boundSwitch(tr("Flip"),
                             undoableSpecBinding(*l.store, cameraLayer->id, simpleSwitchPath({"flipHorizontal", false}),
                                                 false, "Flip Horizontal"),
                             body);
    flip->setToolTip(flipHelp(cameraLayer->layerType(), Qt::Horizontal));
    r->addWidget(flip);
    r->addStretch(1);
}

void SimpleLikeQuilletVideoView::buildClickRows(QWidget* body, const SimpleLayersForSelectedPreset& l) {
    if (!l.screen) return;
    auto display = layerInStore(*l.screen);
    if (!display) return;
    auto* column = static_cast<QVBoxLayout*>(body->layout());
    const bool granted = env_.accessibility.isGranted && env_.accessibility.isGranted();
    if (l.screen->clickAnimations && !granted) column->addWidget(makeClickAnimationAccessibilityNote(env_.accessibility, body));
    auto* r = row(column);
    auto* clicks = boundSwitch(tr("Click Animations"),
                               undoableSpecBinding(*l.store, display->id, simpleSwitchPath({"clickAnimations", false}),
                                                   true, "Enable/Disable Mouse Animations"),
                               body);
    clicks->setToolTip(tr("Enable or disable mouse click animations"));
    r->addWidget(new LabelProperty(labels_, clicks, body));
    // The settings of the "Display" layer's animations; they need input from other clients.
    auto* settings = new QWidget(body);
    settings->setObjectName("clickAnimationSettings");
    auto* line = new QHBoxLayout(settings);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new ClickAnimationSettingsView(l.store ? *l.store : env_.store(), env_.preferences(), display->id,
                                                   env_.accessibility.isGranted, settings));
    line->addStretch(1);
    settings->setEnabled(granted);
    r->addWidget(settings, 1);
}

bool SimpleLikeQuilletVideoView::dispatchOnCamera(PresetLayerAction::Case edit, const std::string& undoName) {
    const auto& l = allLayers_->current();
    if (!l || !l->camera) return false;
    auto preset = presetInStore(*l);
    auto camera = layerInStore(*l->camera);
    if (!preset || !camera) return false;
    panels::dispatchUndoable(*l->store, PresetStoreAction::layer(*preset, *camera, std::move(edit)), undoName);
    return true;
}

void SimpleLikeQuilletVideoView::chooseCamera(const LayerType& type) {
    dispatchOnCamera(PresetLayerAction::ChangeLayerType{type, {}}, "Change Camera Type");
}

void SimpleLikeQuilletVideoView::setBackground() {
    const auto file = env_.chooseImage(this);
    if (!file) return;
    // A file that is no picture would leave the camera without its background: the one it
    // has stays, and the person hears why.
    if (!QImageReader(*file).canRead()) {
        const QString name = QFileInfo(*file).fileName();
        QTR_LOG_INFO(qtr::Shared2::app(), "Camera background refused, not an image: {}", file->toStdString());
        env_.store().dispatch(UIAction(UIAction::ShowErrorToUser{
            tr("\"%1\" is not an image that can be read; the camera's background stays as it was.").arg(name).toStdString()}));
        return;
    }
    const auto& l = allLayers_->current();
    if (!l || !l->camera) return;
    auto camera = layerInStore(*l->camera);
    if (!camera) return;
    auto fill = appearance::background(camera->state());
    fill.url = QUrl::fromLocalFile(*file).toString().toStdString();
    fill.contentType = ColourURLGradientOrSymbol::ContentType::URL;
    dispatchOnCamera(PresetLayerAction::ExternalSpecReducer{"Set Background",
                                                            [fill](InputSpecification& spec) {
                                                                spec.modifyState([&](InputSpecificationState& s) {
                                                                    appearance::setBackground(s, fill);
                                                                });
                                                            }},
                     "Set Camera Background");
}

void SimpleLikeQuilletVideoView::setMask(const std::string& symbol) {
    const auto& l = allLayers_->current();
    if (!l || !l->camera) return;
    auto camera = layerInStore(*l->camera);
    auto fill = camera ? appearance::backgroundMask(camera->state()) : ColourURLGradientOrSymbol();
    fill.sfSymbol = symbol;
    fill.contentType = ColourURLGradientOrSymbol::ContentType::SFSymbol;
    dispatchOnCamera(PresetLayerAction::ExternalSpecReducer{"Set Mask",
                                                            [fill](InputSpecification& spec) {
                                                                spec.modifyState([&](InputSpecificationState& s) {
                                                                    appearance::setBackgroundMask(s, fill);
                                                                });
                                                            }},
                     "Set Background Mask");
}

void SimpleLikeQuilletVideoView::clearBackground(bool mask) {
    dispatchOnCamera(PresetLayerAction::ExternalSpecReducer{mask ? "Clear Mask" : "Clear Background",
                                                            [mask](InputSpecification& spec) {
                                                                spec.modifyState([&](InputSpecificationState& s) {
                                                                    if (mask) appearance::setBackgroundMask(s, ColourURLGradientOrSymbol());
                                                                    else appearance::setBackground(s, ColourURLGradientOrSymbol());
                                                                });
                                                            }},
                     mask ? "Clear Camera Background Mask" : "Clear Camera Background");
}

void SimpleLikeQuilletVideoView::showMaskPicker() {
    if (!maskPopover_ || maskPopover_->isOpen()) return;
    QPointer<SimpleLikeQuilletVideoView> self(this);
    auto* picker = new SymbolPicker(
        SymbolPicker::filteredSymbols(shapeSymbolNames()),
        [self](const std::string& name) {
            // Not inside the picker's own double click, which the closing would delete.
            QMetaObject::invokeMethod(
                self.data(),
                [self, name] {
                    if (!self) return;
                    self->setMask(name);
                    if (self->maskPopover_) self->maskPopover_->close();
                    self->showSymbolPicker_ = false;
                },
                Qt::QueuedConnection);
        },
        [self] {
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (!self) return;
                    if (self->maskPopover_) self->maskPopover_->close();
                    self->showSymbolPicker_ = false;
                },
                Qt::QueuedConnection);
        });
    maskPopover_->setContent(picker);
    showSymbolPicker_ = true;
    maskPopover_->open();
    picker->filterField()->setFocus();
}

SymbolPicker* SimpleLikeQuilletVideoView::maskPicker() const {
    return maskPopover_ && showSymbolPicker_ ? qobject_cast<SymbolPicker*>(maskPopover_->content()) : nullptr;
}

// ---------------------------------------------------------------- audio panel

SimpleLikeQuilletAudioView::SimpleLikeQuilletAudioView(SimpleEnvironment env, QWidget* parent)
    : SimplePanel(std::move(env), parent) {
    setObjectName("simpleAudioView");
    screenLayer_ = simpleCaptureProjectionObservable(env_.store(), std::string("Display"), env_.scheduler);
    audioLayer_ = simpleCaptureProjectionObservable(env_.store(), std::string("Audio Input"), env_.scheduler);
    for (auto* o : {&screenLayer_, &audioLayer_})
        subscriptions_.insert((*o)->objectDidChange.sink(
            [this](const ObservableValue<std::optional<SimpleCaptureProjection>>::ChangeSubject&) { rebuildIfChanged(); }));
    subscriptions_.insert(
        env_.preferences().publisher(env_.preferences().useNewSCKitAudioMethodRecord()).sink([this](const bool&) {
            QMetaObject::invokeMethod(this, [this] { rebuildIfChanged(); }, Qt::QueuedConnection);
        }));
    rebuild();
}

SimpleLikeQuilletAudioView::Shape SimpleLikeQuilletAudioView::shape() const {
    Shape s;
    s.perLayer = env_.preferences().useNewSCKitAudioMethod();
    if (const auto& screen = screenLayer_->current()) {
        s.screenShown = true;
        s.screenLayerID = screen->layerID;
        s.screenOn = s.perLayer ? specpaths::hasActiveAudio().get(screen->layer.specification) : screen->sckitAudioEnabled;
        s.screenPermission = screen->hasSCKitPermission;
        s.screenLive = s.perLayer ? screen->audioEnabled : screen->sckitAudioEnabled;
    }
    if (const auto& audio = audioLayer_->current(); audio && audio->layerID) {
        s.micLayerID = audio->layerID;
        s.micActive = specpaths::hasActiveAudio().get(audio->layer.specification);
        s.micPermission = audio->hasMicrophonePermission;
        s.micLive = audio->audioEnabled;
        s.micDevice = audio->layer.state().parameter("avDeviceID");
        s.micMetered = s.micDevice && env_.store().captureDeviceDirectory()->deviceFor(s.micDevice);
    }
    return s;
}

void SimpleLikeQuilletAudioView::rebuildIfChanged() {
    if (built_ && *built_ == shape()) return;
    rebuild();
}

void SimpleLikeQuilletAudioView::build(QWidget* body) {
    built_ = shape();
    auto* column = static_cast<QVBoxLayout*>(body->layout());
    auto& store = env_.store();
    const bool perLayer = env_.preferences().useNewSCKitAudioMethod();
    if (const auto& screen = screenLayer_->current()) {
        auto* r = row(column);
        const QUuid id = screen->layerID.value_or(QUuid::createUuid());
        auto enabled = perLayer ? undoableSpecBinding(store, id, specpaths::hasActiveAudio(), true, "Change Audio Enabled")
                                : undoableAudioSettingsBinding(store, audiopaths::sckitAudioEnabled(), true,
                                                               "Change Audio Enabled");
        const bool on = enabled.get();
        r->addWidget(new LabelProperty(labels_, boundSwitch(tr("Record application audio"), enabled, body), body));
        if (on && !screen->hasSCKitPermission) {
            r->addWidget(new PermissionMissingView(qtr::AskPermissionTarget::screen, false,
                                                   tr("Please grant this permission in order to record the screen audio"),
                                                   true, env_.desktopSettings, body));
        } else {
            auto volume = perLayer ? undoableSpecBinding(store, id, specpaths::audioVolumePercent(), 100.0, "Change Volume")
                                   : undoableAudioSettingsBinding(store, audiopaths::sckitVolumePercent(), 100.0,
                                                                  "Change Volume");
            r->addWidget(volumeSlider(std::move(volume), env_.preferences(), body));
            const bool live = perLayer ? screen->audioEnabled : screen->sckitAudioEnabled;
            r->addWidget(meter(perLayer ? std::optional<std::string>(uuidText(id)) : std::nullopt, live, body));
        }
        r->addStretch(1);
    }
    if (const auto& audio = audioLayer_->current(); audio && audio->layerID) {
        auto* r = row(column);
        auto enabled = undoableSpecBinding(store, *audio->layerID, specpaths::hasActiveAudio(), true, "Audio Enabled");
        r->addWidget(new LabelProperty(labels_, boundSwitch(tr("Record microphone"), enabled, body), body),
                     0, Qt::AlignTop);
        auto* controls = new QWidget(body);
        auto* stack = new QVBoxLayout(controls);
        stack->setContentsMargins(0, 0, 0, 0);
        const bool active = specpaths::hasActiveAudio().get(audio->layer.specification);
        if (active && !audio->hasMicrophonePermission) {
            stack->addWidget(new PermissionMissingView(qtr::AskPermissionTarget::microphone, false,
                                                       tr("Please grant this permission in order to record the microphone"),
                                                       true, env_.desktopSettings, controls),
                             0, Qt::AlignLeft);
        } else {
            auto* devices = new AudioDeviceSelection(store, *audio->layerID, std::nullopt, controls);
            devices->deviceMenu()->setAccessibleName(tr("Microphone"));
            stack->addWidget(devices, 0, Qt::AlignLeft);
            auto* line = new QHBoxLayout;
            line->addWidget(volumeSlider(
                undoableSpecBindingForLayerNamed(store, "Audio Input", specpaths::audioVolumePercent(), 100.0,
                                                 "Change Volume"),
                env_.preferences(), controls));
            const auto deviceID = audio->layer.state().parameter("avDeviceID");
            // The conductor's table keeps a microphone's level under the device's identifier.
            if (deviceID && store.captureDeviceDirectory()->deviceFor(deviceID))
                line->addWidget(meter(*deviceID, audio->audioEnabled, controls));
            line->addStretch(1);
            stack->addLayout(line);
        }
        r->addWidget(controls, 1);
    }
}

// ---------------------------------------------------------------- sharing panel

SimpleLikeQuilletSharingView::SimpleLikeQuilletSharingView(SimpleEnvironment env, QWidget* parent)
    : SimplePanel(std::move(env), parent) {
    setObjectName("simpleSharingView");
    auto& prefs = env_.preferences();
    subscriptions_.insert(prefs.preferencesChanged()
                              .filter([setting = prefs.recordingBaseFilenameRecord().setting](const Setting& s) {
                                  return s == setting;
                              })
                              .sink([this](const Setting&) {
                                  QMetaObject::invokeMethod(this, [this] { showExample(); }, Qt::QueuedConnection);
                              }));
    for (auto setting : {prefs.recordingOutputFolderPathRecord().setting, prefs.openInFinderAfterRecordingRecord().setting}) {
        subscriptions_.insert(prefs.preferencesChanged()
                                  .filter([setting](const Setting& s) { return s == setting; })
                                  .sink([this](const Setting&) {
                                      QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
                                  }));
    }
    // The example follows the selected preset's container.
    kit::bindProjection<Dovovo6State, std::optional<std::string>>(
        this, env_.store(),
        [](const Dovovo6State& s) -> std::optional<std::string> {
            if (auto v = selectedPresetVideoSettings(s)) return v->fileExtensionForType();
            return std::nullopt;
        },
        [this](const std::optional<std::string>&) { rebuild(); });
    // A finished recording takes the example's name.
    if (auto recording = env_.controls.recording)
        subscriptions_.insert(recording->currentRecordingState.sink([this](const V6VideoRecordingState& s) {
            if (s.recordingState != RecordingStatus::notRecording) return;
            QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
        }));
}

void SimpleLikeQuilletSharingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (body_) rebuild();
}

std::string SimpleLikeQuilletSharingView::usableBaseName(const std::string& baseName) {
    // A name that would leave the folder is refused by the numbering, which then uses
    // "Recording" as well.
    return baseName.empty() ? "Recording" : baseName;
}

std::optional<QString> SimpleLikeQuilletSharingView::exampleText(const Dovovo6State& state, const Preferences& prefs) {
    auto settings = selectedPresetVideoSettings(state);
    if (!settings) return std::nullopt;
    const auto path = V6Filenaming::uniqueRecordingPath(prefs.recordingOutputFolderPath(),
                                                        usableBaseName(prefs.recordingBaseFilename()),
                                                        settings->fileExtensionForType());
    return QObject::tr("Example: ") + QString::fromStdString(path);
}

void SimpleLikeQuilletSharingView::showExample() {
    const auto example = exampleText(env_.store().getState(), env_.preferences());
    if (!example_ || !example) {
        rebuild();
        return;
    }
    example_->setText(*example);
    example_->setAccessibleName(*example);
}

void SimpleLikeQuilletSharingView::chooseFolder() {
    auto& prefs = env_.preferences();
    auto chosen = env_.chooseFolder(this, QString::fromStdString(prefs.recordingOutputFolderPath()));
    if (!chosen) return;
    QTR_LOG_INFO(qtr::Shared2::app(), "Chosen recording folder: {}", chosen->toStdString());
    prefs.setRecordingOutputFolderPath(chosen->toStdString());
}

void SimpleLikeQuilletSharingView::build(QWidget* body) {
    auto* column = static_cast<QVBoxLayout*>(body->layout());
    auto& prefs = env_.preferences();
    {
        auto* r = row(column);
        r->addWidget(LabelProperty::text(labels_, tr("Save to"), body));
        auto* path = new QLabel(body);
        path->setObjectName("folderPath");
        const QString folder = QString::fromStdString(prefs.recordingOutputFolderPath());
        path->setMaximumWidth(600);
        path->setToolTip(folder);
        path->setText(QFontMetrics(path->font()).elidedText(folder, Qt::ElideLeft, 600));
        r->addWidget(path);
        r->addStretch(1);
        auto* choose = new QPushButton(tr("Choose..."), body);
        choose->setAccessibleName(tr("Choose..."));
        connect(choose, &QPushButton::clicked, this, [this] { chooseFolder(); });
        r->addWidget(choose);
    }
    column->addWidget(new RecordingBasenameView(prefs, false, body));
    example_ = nullptr;
    if (auto example = exampleText(env_.store().getState(), prefs)) {
        auto* r = row(column);
        r->addWidget(LabelProperty::text(labels_, QString(), body));
        example_ = new QLabel(*example, body);
        example_->setObjectName("example");
        example_->setAccessibleName(*example);
        r->addWidget(example_);
        r->addStretch(1);
    }
    {
        auto* r = row(column);
        r->addWidget(LabelProperty::text(labels_, QString(), body));
        auto* open = new QCheckBox(tr("Open using default app, after recording"), body);
        open->setAccessibleName(open->text());
        open->setChecked(prefs.openInFinderAfterRecording());
        connect(open, &QCheckBox::clicked, this, [this](bool on) { env_.preferences().setOpenInFinderAfterRecording(on); });
        r->addWidget(open);
        r->addStretch(1);
    }
}

// ---------------------------------------------------------------- summary

SimpleLikeQuilletSummaryView::SimpleLikeQuilletSummaryView(SimpleEnvironment env, bool showButtons,
                                                           bool preferHorizontal, QWidget* parent)
    : SimplePanel(std::move(env), parent), showButtons_(showButtons), preferHorizontal_(preferHorizontal) {
    setObjectName("simpleSummaryView");
    hideTimer_.setSingleShot(true);
    hideTimer_.setInterval(env_.showMeMilliseconds);
    connect(&hideTimer_, &QTimer::timeout, this, [this] { env_.highlightArea->makeInvisible(); });
    follow();
}

void SimpleLikeQuilletSummaryView::follow() {
    auto* prefs = &env_.preferences();
    kit::bindProjection<Dovovo6State, SummaryOfRecording>(
        this, env_.store(),
        [prefs, devices = env_.store().captureDeviceDirectory()](const Dovovo6State& s) {
            return SummaryOfRecording::make(s.presets.selectedPreset(), *devices, prefs);
        },
        [this](const SummaryOfRecording& s) {
            summary_ = s;
            rebuild();
        });
    for (auto setting : {prefs->showPreviewInSimpleModeRecord().setting, prefs->recordingBaseFilenameRecord().setting,
                         prefs->recordingOutputFolderPathRecord().setting})
        subscriptions_.insert(prefs->preferencesChanged()
                                  .filter([setting](const Setting& c) { return c == setting; })
                                  .sink([this](const Setting&) {
                                      QMetaObject::invokeMethod(
                                          this,
                                          [this] {
                                              summary_ = SummaryOfRecording::make(
                                                  env_.store().getState().presets.selectedPreset(),
                                                  *env_.store().captureDeviceDirectory(), &env_.preferences());
                                              rebuild();
                                          },
                                          Qt::QueuedConnection);
                                  }));
}

std::vector<QString> SimpleLikeQuilletSummaryView::rows(const SummaryOfRecording& s) {
    std::vector<QString> out;
    if (s.hasVideo) {
        out.push_back(tr("Capturing: ") + QString::fromStdString(s.frameSizePart));
        out.push_back(tr("Video: ") + QString::fromStdString(s.bitRatePart));
    }
    out.push_back((s.isAudioOnly ? tr("Audio Only: ") : QString()) + QString::fromStdString(s.audioPart));
    return out;
}

void SimpleLikeQuilletSummaryView::build(QWidget* body) {
    auto* column = static_cast<QVBoxLayout*>(body->layout());
    auto* line = row(column);
    auto* texts = new QWidget(body);
    texts->setObjectName("summaryTexts");
    QBoxLayout* textLayout = preferHorizontal_ ? static_cast<QBoxLayout*>(new QHBoxLayout(texts))
                                               : static_cast<QBoxLayout*>(new QVBoxLayout(texts));
    textLayout->setContentsMargins(0, 0, 0, 0);
    if (!preferHorizontal_) texts->setMaximumWidth(300);
    for (const auto& text : rows(summary_)) {
        auto* label = new QLabel(text, texts);
        label->setAccessibleName(text);
        textLayout->addWidget(label);
    }
    if (preferHorizontal_) line->addStretch(1);
    line->addWidget(texts);
    if (preferHorizontal_) line->addStretch(1);
    if (!showButtons_) return;
    line->addStretch(1);
    auto* show = new QPushButton(tr("Show Me"), body);
    show->setAccessibleName(tr("Show Me"));
    connect(show, &QPushButton::clicked, this, [this] { showMe(); });
    line->addWidget(show);
    const QString title =
        (env_.preferences().showPreviewInSimpleMode() ? QStringLiteral("Hide") : QStringLiteral("Show")) +
        QStringLiteral(" Preview & Layout");
    auto* preview = new QPushButton(qtr::kit::escapedAmpersands(title), body);
    preview->setAccessibleName(title);
    connect(preview, &QPushButton::clicked, this, [this] { togglePreview(); });
    line->addWidget(preview);
}

void SimpleLikeQuilletSummaryView::showMe() {
    auto& area = *env_.highlightArea;
    if (!summary_.areaBeingCaptured) {
        area.makeInvisible();
        hideTimer_.stop();
        return;
    }
    area.setQuad1Rect(*summary_.areaBeingCaptured);
    area.makeVisible(false);
    hideTimer_.start(env_.showMeMilliseconds);
}

void SimpleLikeQuilletSummaryView::togglePreview() {
    auto& prefs = env_.preferences();
    prefs.setShowPreviewInSimpleMode(!prefs.showPreviewInSimpleMode());
}

// ---------------------------------------------------------------- record button

SimpleLikeQuilletRecordButton::SimpleLikeQuilletRecordButton(RecordingControls controls, QWidget* parent)
    : QWidget(parent), controls_(std::move(controls)) {
    auto* r = new QHBoxLayout(this);
    r->setContentsMargins(0, 0, 0, 0);
    auto sent = controls_;
    button_ = new RecordingButton(
        controls_,
        [sent](bool start) { sent.request(start ? RecordingRequest::start : RecordingRequest::stop); }, 2.2, false,
        this);
    button_->setObjectName("simpleRecordButton");
    r->addWidget(button_);
}

void SimpleLikeQuilletRecordButton::record(bool start) const {
    controls_.request(start ? RecordingRequest::start : RecordingRequest::stop);
}

// ---------------------------------------------------------------- preset-change notice

IChangedThePreset::IChangedThePreset(std::optional<Preset> preset, std::function<void()> done, Preferences& prefs,
                                     QWidget* parent)
    : QWidget(parent) {
    setObjectName("presetChangeNotice");
    if (!preset) return;
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* symbol = new QLabel(QStringLiteral("\u21c4"), this);
    QFont big = symbol->font();
    big.setPointSize(48);
    symbol->setFont(big);
    symbol->setFixedSize(96, 96);
    symbol->setAlignment(Qt::AlignCenter);
    outer->addWidget(symbol);
    auto* column = new QVBoxLayout;
    outer->addLayout(column);
    auto add = [&](QWidget* w) { column->addWidget(w, 0, Qt::AlignHCenter); };
    auto* title = new QLabel(headline(preset->name), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAccessibleName(title->text());
    add(title);
    auto line = [this] {
        auto* f = new QFrame(this);
        f->setFrameShape(QFrame::HLine);
        return f;
    };
    column->addWidget(line());
    add(new QLabel(tr("You just switched from Pro mode to Simple mode."), this));
    add(new QLabel(explanation(preset->name), this));
    column->addSpacing(30);
    dontShow_ = new QCheckBox(tr("Don't show in future"), this);
    dontShow_->setAccessibleName(dontShow_->text());
    dontShow_->setChecked(prefs.dontShowPresetChangeDialog());
    Preferences* p = &prefs;
    connect(dontShow_, &QCheckBox::toggled, this, [p](bool on) { p->setDontShowPresetChangeDialog(on); });
    add(dontShow_);
    column->addWidget(line());
    ok_ = new QPushButton(tr("OK"), this);
    ok_->setAccessibleName(tr("OK"));
    connect(ok_, &QPushButton::clicked, this, [done] {
        if (done) done();
    });
    add(ok_);
}

QString IChangedThePreset::headline(const std::string& name) {
    return tr("Changed Preset to %1").arg(QString::fromStdString(name));
}

QString IChangedThePreset::explanation(const std::string& name) {
    return tr("We've selected the preset '%1' because simple mode cannot edit Pro presets").arg(QString::fromStdString(name));
}

bool presetChangeNoticeNeeded(const QTRPresetsState& before, const QTRPresetsState& after, bool dontShow) {
    if (dontShow) return false;
    if (before.viewMode != PresetMode::advanced || after.viewMode != PresetMode::simple) return false;
    auto was = before.selectedPreset();
    auto now = after.selectedPreset();
    return was && was->mode == PresetMode::advanced && now && now->id != was->id;
}

}  // namespace dovovo
