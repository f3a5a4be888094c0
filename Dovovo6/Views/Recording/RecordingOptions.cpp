#include "Dovovo6/Views/Recording/RecordingOptions.h"

#include <cmath>

#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QMenu>
#include <QVBoxLayout>
#include <fmt/format.h>

#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Views/Properties/InfoPill.h"
#include "Dovovo6/Views/Properties/PeriodicSavingWarning.h"
#include "Dovovo6/Views/Properties/RecordingBasenameView.h"
#include "Dovovo6/Views/Properties/TimerSummaryAndVerticalErrorsView.h"
#include "Dovovo6/Views/Properties/TimerView.h"
#include "Dovovo6/Views/Properties/UndoableSliderWithHeading.h"
#include "Dovovo6/Views/Recording/RecordingTime.h"
#include "Dovovo6/Views/Recording/SummaryOfRecording.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRVideo2/AreaSelection/SelectAreaResolutions.h"
#include "QTRVideo2/Writing/CanvasBounds.h"
#include "platform/media/EncoderAvailability.h"

namespace dovovo {

std::vector<CodecMenuEntry> codecMenuEntries(bool containerIsMp4, const std::function<bool(const std::string&)>& encodable) {
    std::vector<CodecMenuEntry> entries;
    for (const auto& codec : qtr::VideoCodecType::typicalEncodeTypes(containerIsMp4)) {
        if (encodable && !encodable(codec.identifier())) continue;
        entries.push_back({codec, codec.userReadableDescription(), codec.reasonToUse(), codec.shouldDividerAppearAfterThis()});
    }
    return entries;
}

std::string codecMenuTitle(const qtr::VideoRenderSettings& settings) {
    return settings.recordVideo() ? settings.videoCodec().userReadableDescription() : "Audio Only";
}

std::string scaleHelpText(const qtr::VideoRenderSettings& settings) {
    return "Scaling for final video (currently: " +
           settings.targetFrameSize().multiply(settings.scaling()).descriptionWithAccuracy(0) + ")";
}

std::string scaleMenuTitle(const qtr::VideoRenderSettings& settings) {
    return fmt::format("{:.0f}%", settings.scaling() * 100);
}

std::optional<qtr::VideoRenderSettings> scaledToSize(const qtr::VideoRenderSettings& settings,
                                                     const qtr::VideoRenderSettings& entry) {
    const double from = settings.targetFrameSize().width;
    const double to = entry.targetFrameSize().width;
    if (!(from > 0) || !(to > 0)) return std::nullopt;
    const double scaling = to / from;
    if (!std::isfinite(scaling)) return std::nullopt;
    auto next = settings;
    next.setScaling(scaling);
    return next;
}

std::optional<qtr::VideoRenderSettings> currentSizeEntry(const qtr::VideoRenderSettings& settings,
                                                         const std::vector<qtr::VideoRenderSettings>& entries) {
    const auto scaled = settings.targetFrameSize().multiply(settings.scaling());
    for (const auto& e : entries) {
        if (e.isDivider()) continue;
        if (std::abs(e.targetFrameSize().width - scaled.width) <= 1.0 && std::abs(e.targetFrameSize().height - scaled.height) <= 1.0)
            return e;
    }
    return std::nullopt;
}

std::shared_ptr<UndoableBinding<Dovovo6State, double>> videoSettingsDoubleBinding(
    Dovovo6Store& store, std::function<double(const qtr::VideoRenderSettings&)> get,
    std::function<void(qtr::VideoRenderSettings&, double)> set, double fallback, std::string undoName) {
    std::weak_ptr<int> none;
    Dovovo6Store* s = &store;
    MappingWithAction<Dovovo6State, double> mapping{
        [get, fallback](const Dovovo6State& state) {
            auto preset = state.presets.selectedPreset();
            return preset ? get(preset->renderSettings.videoSettings) : fallback;
        },
        [s, set](const double& value) -> std::unique_ptr<Action> {
            auto preset = s->getState().presets.selectedPreset();
            if (!preset) return nullptr;
            auto settings = preset->renderSettings.videoSettings;
            set(settings, value);
            return std::make_unique<PresetStoreAction>(PresetStoreAction::preset(*preset, PresetAction::ChangeVideoSettings{settings}));
        }};
    return std::make_shared<UndoableBinding<Dovovo6State, double>>(store, std::move(undoName), std::move(mapping));
}

// ---- Base ----

RecordingOptionView::RecordingOptionView(RecordingControls controls, QWidget* parent)
    : QWidget(parent), controls_(std::move(controls)) {
    if (controls_.store) preset_ = observableValue<PresetAndVideoSettingsProjection>(*controls_.store);
}

RecordingOptionView::~RecordingOptionView() { subscriptions_.cancelAll(); }

void RecordingOptionView::start() {
    if (preset_) subscriptions_.insert(preset_->objectDidChange.sink([this](const auto&) { refresh(); }));
    refresh();
}

const std::optional<qtr::VideoRenderSettings>& RecordingOptionView::settings() const {
    static const std::optional<qtr::VideoRenderSettings> none;
    return preset_ ? preset_->current().videoSettings : none;
}

bool RecordingOptionView::dispatchSettings(const qtr::VideoRenderSettings& settings, const std::string& undoName) {
    if (!preset_) return false;
    return dispatchOnPreset(preset_->current(), PresetAction::ChangeVideoSettings{settings}, undoName);
}

// ---- Container ----

namespace {
// MPEG-4 turns a ProRes codec into HEVC, which may not take the canvas: then the container
// stays and the person is told why.
bool refusedForTheCanvas(Dovovo6Store& store, bool mp4) {
    auto p = store.getState().presets.selectedPreset();
    if (!p) return false;
    auto settings = p->renderSettings.videoSettings;
    settings.setRecordingUseMp4(mp4);
    auto why = qtr::canvasbounds::refusal(settings);
    if (why) store.dispatch(UIAction(UIAction::ShowErrorToUser{*why}));
    return why.has_value();
}
}  // namespace

RecordingContainerTypeView::RecordingContainerTypeView(RecordingControls controls, QWidget* parent)
    : RecordingOptionView(std::move(controls), parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    box_ = new QCheckBox(tr("MP4"), this);
    box_->setToolTip(tr("Type of the recording. MP4 is recommended. If you want ProRes, disable MP4 and then you can "
                        "choose that video type"));
    layout->addWidget(box_);
    connect(box_, &QCheckBox::clicked, this, [this](bool on) {
        if (!controls_.store) return;
        Dovovo6Store* s = controls_.store.get();
        if (refusedForTheCanvas(*s, on)) {
            refresh();
            return;
        }
        auto binding = undoableBindingFromMappingToAction<Dovovo6State, bool>(
            *s,
            [](const Dovovo6State& state) {
                auto p = state.presets.selectedPreset();
                return p ? p->renderSettings.videoSettings.recordingUseMp4() : true;
            },
            [s](const bool& value) -> std::unique_ptr<Action> {
                auto p = s->getState().presets.selectedPreset();
                if (!p) return nullptr;
                auto settings = p->renderSettings.videoSettings;
                settings.setRecordingUseMp4(value);  // MPEG-4 turns a ProRes codec into HEVC
                return std::make_unique<PresetStoreAction>(PresetStoreAction::preset(*p, PresetAction::ChangeVideoSettings{settings}));
            },
            "Change MP4 Container Type", "recordingUseMp4");
        binding.set(on);
        refresh();
    });
    start();
}

void RecordingContainerTypeView::refresh() {
    const QSignalBlocker block(box_);
    bool mp4 = true;
    if (controls_.store)
        if (auto p = controls_.store->getState().presets.selectedPreset()) mp4 = p->renderSettings.videoSettings.recordingUseMp4();
    box_->setChecked(mp4);
}

// ---- Codec ----

RecordingEncodingTypeView::RecordingEncodingTypeView(RecordingControls controls, bool withDesc,
                                                     std::function<bool(const std::string&)> encodable, QWidget* parent)
    : RecordingOptionView(std::move(controls), parent), withDesc_(withDesc),
      encodable_(encodable ? std::move(encodable) : [](const std::string& id) { return qtr::platform::videoEncoderAvailable(id); }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    menu_ = new QToolButton(this);
    menu_->setObjectName("codecMenu");
    menu_->setPopupMode(QToolButton::InstantPopup);
    menu_->setToolTip(tr("Video codec to use"));
    // The menu's name stays while its title follows the chosen codec.
    menu_->setAccessibleName(tr("Codec"));
    menu_->setMenu(new QMenu(menu_));
    layout->addWidget(menu_, 0, Qt::AlignLeft);
    desc_ = new QLabel(this);
    desc_->setWordWrap(true);
    desc_->setFixedWidth(300);
    desc_->setVisible(withDesc_);
    layout->addWidget(desc_);
    start();
}

void RecordingEncodingTypeView::refresh() {
    const auto& vs = settings();
    menu_->setVisible(vs.has_value());
    desc_->setVisible(vs.has_value() && withDesc_);
    if (!vs) return;
    const QString title = QString::fromStdString(codecMenuTitle(*vs));
    menu_->setText(title);
    desc_->setText(QString::fromStdString(vs->videoCodec().reasonToUse()));
    QMenu* menu = menu_->menu();
    menu->clear();
    menu->setTitle(title);
    for (const auto& entry : codecMenuEntries(vs->recordingUseMp4(), encodable_)) {
        auto* item = menu->addAction(QString::fromStdString(entry.title));
        item->setToolTip(QString::fromStdString(entry.help));
        const auto codec = entry.codec;
        connect(item, &QAction::triggered, this, [this, codec] { choose(codec); });
        if (entry.dividerAfter) menu->addSeparator();
    }
    menu->setToolTipsVisible(true);
}

void RecordingEncodingTypeView::choose(const qtr::VideoCodecType& codec) {
    if (!preset_) return;
    auto preset = presetInStore(preset_->current());
    if (!preset) return;
    auto settings = preset->renderSettings.videoSettings;
    settings.setVideoCodec(codec);
    // A codec whose encoder does not take the canvas is not chosen: the recording would fail.
    if (auto why = qtr::canvasbounds::refusal(settings)) {
        if (controls_.store) controls_.store->dispatch(UIAction(UIAction::ShowErrorToUser{*why}));
        return;
    }
    dispatchSettings(settings, "Change Video Codec");
}

// ---- Quality ----

RecordingQualityView::RecordingQualityView(RecordingControls controls, QWidget* parent)
    : RecordingOptionView(std::move(controls), parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (controls_.store && controls_.preferences) {
        auto binding = videoSettingsDoubleBinding(
            *controls_.store, [](const qtr::VideoRenderSettings& v) { return v.quality(); },
            [](qtr::VideoRenderSettings& v, double q) { v.setQuality(q); }, 100.0, "Recording Quality");
        // The popover's row label says "Quality"; the slider keeps the name but draws no heading.
        slider_ = new UndoableDovovoSliderWithHeading(
            {.heading = "Quality", .units = "%", .minimum = 1, .maximum = 100, .headingShown = false}, binding,
            *controls_.preferences, this);
        slider_->setToolTip(tr("Quality of the video. Higher quality means larger file size."));
        slider_->setMinimumWidth(120);
        slider_->setMaximumWidth(250);
        layout->addWidget(slider_);
    }
    start();
}

void RecordingQualityView::refresh() {
    const auto& vs = settings();
    const bool shown = vs && vs->codecSupportsQuality();
    setVisible(shown);
    if (rowLabel_) rowLabel_->setVisible(shown);
    if (slider_) slider_->setEnabled(shown);
}

void RecordingQualityView::setRowLabel(QWidget* label) {
    rowLabel_ = label;
    refresh();
}

// ---- Scale ----

RecordingScaleView::RecordingScaleView(RecordingControls controls, std::vector<qtr::VideoRenderSettings> sizes,
                                       QWidget* parent)
    : RecordingOptionView(std::move(controls), parent), sizes_(std::move(sizes)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    menu_ = new QToolButton(this);
    menu_->setObjectName("scaleMenu");
    menu_->setPopupMode(QToolButton::InstantPopup);
    menu_->setMenu(new QMenu(menu_));
    layout->addWidget(menu_, 0, Qt::AlignLeft);
    if (controls_.preferences) {
        QPointer<RecordingScaleView> self(this);
        subscriptions_.insert(controls_.preferences->publisher(controls_.preferences->outputScalingPreferenceRecord())
                                  .sink([self](const std::int64_t&) {
                                      qtr::mainQueue().post([self] {
                                          if (self) self->refresh();
                                      });
                                  }));
    }
    start();
}

void RecordingScaleView::chooseScaling(double factor) {
    const auto& vs = settings();
    if (!vs) return;
    auto next = *vs;
    next.setScaling(factor);
    dispatchSettings(next, "Change Scaling");
}

bool RecordingScaleView::chooseSize(const qtr::VideoRenderSettings& entry) {
    const auto& vs = settings();
    if (!vs) return false;
    auto next = scaledToSize(*vs, entry);
    if (!next) return false;
    return dispatchSettings(*next, "Change Scaling");
}

void RecordingScaleView::refresh() {
    const auto& vs = settings();
    const int form = controls_.preferences ? static_cast<int>(controls_.preferences->outputScalingPreference()) : 0;
    menu_->setVisible(vs && form != 1);
    if (slider_) slider_->setVisible(vs && form == 1);
    if (!vs) return;
    setToolTip(QString::fromStdString(scaleHelpText(*vs)));
    if (form == 1) {
        if (!slider_ && controls_.store && controls_.preferences) {
            auto binding = videoSettingsDoubleBinding(
                *controls_.store, [](const qtr::VideoRenderSettings& v) { return v.scaling(); },
                [](qtr::VideoRenderSettings& v, double s) { v.setScaling(s); }, 1.0, "Recording Scale");
            // The fraction of the canvas is stored; it reads and steps as a percentage.
            slider_ = new UndoableDovovoSliderWithHeading({.heading = "Scale",
                                                           .units = "%",
                                                           .minimum = 0.01,
                                                           .maximum = 1.0,
                                                           .step = 0.01,
                                                           .pageStep = 0.1,
                                                           .displayFactor = 100},
                                                          binding, *controls_.preferences, this);
            slider_->setMinimumWidth(120);
            slider_->setMaximumWidth(250);
            layout()->addWidget(slider_);
        }
        return;
    }
    QMenu* menu = menu_->menu();
    menu->clear();
    QString title;
    if (form == 0) {
        title = QString::fromStdString(scaleMenuTitle(*vs));
        for (auto s : allScalings()) {
            const double f = factor(s);
            connect(menu->addAction(QString::fromStdString(description(s))), &QAction::triggered, this,
                    [this, f] { chooseScaling(f); });
        }
    } else {
        const auto current = currentSizeEntry(*vs, sizes_);
        title = current ? QString::fromStdString(current->descriptionForSelection())
                        : QStringLiteral("Unknown as we can't see settings");
        for (const auto& entry : sizes_) {
            if (entry.isDivider()) {
                menu->addSeparator();
                continue;
            }
            auto* item = menu->addAction(QString::fromStdString(entry.descriptionForSelection()));
            const auto e = entry;
            connect(item, &QAction::triggered, this, [this, e] { chooseSize(e); });
        }
    }
    menu_->setText(title);
    menu->setTitle(title);
}

// ---- Popover content ----

RecordingOptionsContent::RecordingOptionsContent(RecordingControls controls, QWidget* parent)
    : QWidget(parent), controls_(std::move(controls)) {
    setMinimumWidth(250);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 12, 12, 12);
    std::optional<qtr::VideoRenderSettings> vs;
    if (controls_.store)
        if (auto p = controls_.store->getState().presets.selectedPreset()) vs = p->renderSettings.videoSettings;
    if (vs && vs->recordVideo()) {
        auto* grid = new QGridLayout;
        int row = 0;
        auto add = [&](const QString& label, QWidget* content, int span = 1) -> QLabel* {
            QLabel* made = label.isEmpty() ? nullptr : new QLabel(label, this);
            if (made) grid->addWidget(made, row, 0, Qt::AlignRight | Qt::AlignVCenter);
            grid->addWidget(content, row, 1, 1, span, Qt::AlignLeft | Qt::AlignVCenter);
            ++row;
            return made;
        };
        add(tr("Type"), new RecordingEncodingTypeView(controls_, true, {}, this));
        if (vs->knownPoorPerformance()) {
            const QString warning = tr("Warning: Likely poor performance with this codec at this resolution");
            auto* pill = new InfoPill({.text = warning, .foreground = Qt::white, .background = Qt::red}, this);
            pill->setToolTip(warning);
            add(QString(), pill, 2);
        }
        add(QString(), new RecordingContainerTypeView(controls_, this));
        auto* quality = new RecordingQualityView(controls_, this);
        // A codec without a quality setting has no "Quality" row at all.
        quality->setRowLabel(add(tr("Quality"), quality));
        if (controls_.preferences && controls_.store)
            add(QString(), new PeriodicSavingWarning(*controls_.store, *controls_.preferences, false, this), 2);
        add(tr("Scale"), new RecordingScaleView(controls_, qtr::SelectAreaResolutions::settingsFor(std::nullopt), this));
        if (controls_.preferences)
            grid->addWidget(new RecordingBasenameView(*controls_.preferences, false, this), row++, 0, 1, 2);
        if (controls_.store) {
            auto* timer = new TimerView(*controls_.store, true, false, this);
            grid->addWidget(timer, row++, 0, 1, 2);
            // What the times set above will do, and what is wrong with them, beside the options.
            grid->addWidget(new TimerSummaryAndVerticalErrorsView(*controls_.store, {}, this), row++, 1, 1, 2);
        }
        v->addLayout(grid);
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        v->addWidget(line);
        capturing_ = new QLabel(this);
        output_ = new QLabel(this);
        v->addWidget(capturing_, 0, Qt::AlignHCenter);
        v->addWidget(output_, 0, Qt::AlignHCenter);
    } else {
        capturing_ = new QLabel(this);
        output_ = new QLabel(this);
        capturing_->hide();
        output_->hide();
    }
    QPointer<RecordingOptionsContent> self(this);
    auto refreshLater = [self] {
        qtr::mainQueue().post([self] {
            if (self) self->refreshSummary();
        });
    };
    if (controls_.store)
        subscriptions_.insert(controls_.store->stateChanged.sink([refreshLater](const Dovovo6State&) { refreshLater(); }));
    // "Output to: " names the next movie: it follows the base name typed above and the folder.
    if (auto* prefs = controls_.preferences)
        subscriptions_.insert(prefs->preferencesChanged()
                                  .filter([base = prefs->recordingBaseFilenameRecord().setting,
                                           folder = prefs->recordingOutputFolderPathRecord().setting](const Setting& s) {
                                      return s == base || s == folder;
                                  })
                                  .sink([refreshLater](const Setting&) { refreshLater(); }));
    refreshSummary();
}

RecordingOptionsContent::~RecordingOptionsContent() { subscriptions_.cancelAll(); }

void RecordingOptionsContent::refreshSummary() {
    std::optional<Preset> preset;
    auto devices = CaptureDeviceDirectory::none();
    if (controls_.store) {
        preset = controls_.store->getState().presets.selectedPreset();
        devices = controls_.store->captureDeviceDirectory();
    }
    const auto summary = SummaryOfRecording::make(preset, *devices, controls_.preferences);
    capturing_->setText(QString::fromStdString("Capturing: " + summary.frameSizePart + ", " + summary.bitRatePart));
    output_->setText(QString::fromStdString("Output to: " + summary.outputPart));
}

}  // namespace dovovo
