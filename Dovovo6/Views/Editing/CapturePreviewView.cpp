#include "Dovovo6/Views/Editing/CapturePreviewView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "Dovovo6/Interface/Projections/ProjectionInterfaces.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Views/Editing/EditingAndSelectionView.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"
#include "QTRVideo2/Capture2/V2Logging.h"
#include "QTRVideo2/Metal/Views/MetalTexturePreviewView.h"

namespace dovovo {

namespace {

// What dispatchOnPreset needs: the store and the selected preset's id.
struct SelectedPresetOf {
    Dovovo6Store* store;
    std::optional<QUuid> presetID;
};

}  // namespace

bool WholePresetCommands::resetAllLayerPositions(Dovovo6Store& store) {
    const SelectedPresetOf projection{&store, store.readState([](const Dovovo6State& s) { return s.presets.selectedPresetID; })};
    return dispatchOnPreset(projection, PresetAction::ResetAllLayerTranslations{}, "Reset All");
}

QMenu* WholePresetCommands::menu(Dovovo6Store& store, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setAccessibleName(QObject::tr("Preview"));
    Dovovo6Store* s = &store;
    menu->addAction(QObject::tr(title), menu, [s] { resetAllLayerPositions(*s); });
    return menu;
}

bool deselectAllLayers(Dovovo6Store& store) {
    const SelectedPresetOf projection{&store, store.readState([](const Dovovo6State& s) { return s.presets.selectedPresetID; })};
    return dispatchOnPreset(projection, PresetAction::DeselectAllLayers{}, "Deselect All");
}

// ---------------------------------------------------------------- CapturePreviewView

CapturePreviewView::CapturePreviewView(CanvasEnvironment environment,
                                       std::shared_ptr<qtr::MetalTexturePublisherObservable> textures, QString context,
                                       QWidget* parent)
    : QWidget(parent), env_(std::move(environment)) {
    setObjectName("capturePreview");
    if (!textures) textures = std::make_shared<qtr::MetalTexturePublisherObservable>();
    preview_ = new qtr::MetalTexturePreviewView(contentSize_, qtr::MetalTexturePreviewView::FillType::fit,
                                                std::move(textures), context, this);
    preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
    editing_ = new EditingAndSelectionView(env_, this);
    place();
}

QRectF CapturePreviewView::pictureRect() const {
    return qtr::MetalTexturePreviewView::pictureRect(contentSize_, preview_->fillMode(), QSizeF(size()));
}

void CapturePreviewView::refresh(const std::optional<Preset>& preset) {
    if (preset) {
        const auto size = PresetRenderer::canvasSizeFor(*preset);
        const QSizeF next(size.width, size.height);
        if (next != contentSize_ && size.width > 0 && size.height > 0) {
            QTR_LOG_INFO(qtr::V2Logging::layers(), "Target frame size of preset changed from: {}x{} to: {}x{}",
                         contentSize_.width(), contentSize_.height(), next.width(), next.height());
            contentSize_ = next;
            preview_->setContentSize(contentSize_);
        }
        preview_->setFillMode(preset->isMissingCropArea() ? qtr::MetalTexturePreviewView::FillType::fit
                                                          : qtr::MetalTexturePreviewView::FillType::native);
    }
    editing_->setVisible(preset.has_value());
    place();
    editing_->refreshNow();
}

void CapturePreviewView::place() {
    preview_->setGeometry(rect());
    // The canvas covers exactly the picture (a picture of no size is never reported).
    editing_->setGeometry(pictureRect().toAlignedRect());
    editing_->raise();
}

void CapturePreviewView::resizeEvent(QResizeEvent*) { place(); }

void CapturePreviewView::contextMenuEvent(QContextMenuEvent* event) {
    if (!env_.store) return;
    event->accept();
    std::unique_ptr<QMenu> menu(WholePresetCommands::menu(*env_.store));
    menu->exec(event->globalPos());
}

// ---------------------------------------------------------------- CapturePreviewViewWithOverlay

CapturePreviewViewWithOverlay::CapturePreviewViewWithOverlay(
    CanvasEnvironment environment, std::shared_ptr<qtr::MetalTexturePublisherObservable> textures, QString context,
    Preferences& preferences, std::shared_ptr<V6VideoRecordingStore> recording,
    std::shared_ptr<ObservableValue<std::optional<AudioOnlyProjection>>> audioOnly, std::function<void()> onTap,
    QWidget* parent)
    : QWidget(parent),
      preferences_(preferences),
      recording_(std::move(recording)),
      audioOnly_(std::move(audioOnly)),
      onTap_(std::move(onTap)) {
    setObjectName("capturePreviewWithOverlay");
    live_ = new CapturePreviewView(std::move(environment), std::move(textures), std::move(context), this);
    label_ = new QLabel(this);
    label_->setAlignment(Qt::AlignCenter);
    QFont big = label_->font();
    big.setPointSizeF(46);
    label_->setFont(big);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->hide();
    symbol_ = new QLabel(this);
    symbol_->setAlignment(Qt::AlignCenter);
    symbol_->setAttribute(Qt::WA_TransparentForMouseEvents);
    symbol_->hide();
    std::weak_ptr<bool> alive = alive_;
    QPointer<CapturePreviewViewWithOverlay> self(this);
    auto later = [self, alive] {
        qtr::mainQueue().post([self, alive] {
            if (!alive.expired() && self) self->applyFace();
        });
    };
    subscriptions_.insert(preferences_.publisher(preferences_.renderingDisablePreviewsRecord()).sink([later](const bool&) {
        later();
    }));
    if (recording_)
        subscriptions_.insert(recording_->currentRecordingState.sink([later](const V6VideoRecordingState&) { later(); }));
    if (audioOnly_)
        subscriptions_.insert(audioOnly_->objectDidChange.sink(
            [later](const ObservableValue<std::optional<AudioOnlyProjection>>::ChangeSubject&) { later(); }));
    applyFace();
}

CapturePreviewViewWithOverlay::~CapturePreviewViewWithOverlay() {
    *alive_ = false;
    subscriptions_.cancelAll();
}

void CapturePreviewViewWithOverlay::refresh(const std::optional<Preset>& preset) {
    preset_ = preset;
    applyFace();
    if (face_ == Face::live) live_->refresh(preset);
}

void CapturePreviewViewWithOverlay::applyFace() {
    const bool disabled = preferences_.renderingDisablePreviews();
    const auto status = recording_ ? recording_->currentRecordingState.value().recordingState : RecordingStatus::notRecording;
    const bool busy = status == RecordingStatus::countdown || status == RecordingStatus::starting ||
                      status == RecordingStatus::recording || status == RecordingStatus::paused;
    const Face before = face_;
    if (busy || disabled) {
        face_ = Face::blocked;
        label_->setText(disabled ? tr("NOT RENDERING (DEBUG)") : tr("RECORDING"));
    } else if (const auto* audio = audioOnly_ ? &audioOnly_->current() : nullptr;
               audio && *audio && (*audio)->showsAudioOnlyFace()) {
        face_ = Face::audioOnly;
        label_->setText(tr("Audio Only"));
    } else {
        face_ = Face::live;
    }
    label_->setAccessibleName(label_->text());
    live_->setVisible(face_ == Face::live);
    label_->setVisible(face_ != Face::live);
    symbol_->setVisible(face_ == Face::audioOnly);
    if (face_ == Face::audioOnly) {
        const int side = std::max(16, std::min(width(), height()) - 160);
        QImage picture = qtr::SymbolRegistry::shared().image("waveform", side, palette().color(QPalette::WindowText));
        // The symbol lies faintly behind the text.
        QImage faint(picture.size(), QImage::Format_ARGB32_Premultiplied);
        faint.fill(Qt::transparent);
        QPainter p(&faint);
        p.setOpacity(0.1);
        p.drawImage(0, 0, picture);
        p.end();
        symbol_->setPixmap(QPixmap::fromImage(faint));
        symbol_->setAccessibleName("waveform");
    }
    if (before != face_ && face_ == Face::live) live_->refresh(preset_);
    resizeEvent(nullptr);
    update();
}

void CapturePreviewViewWithOverlay::resizeEvent(QResizeEvent*) {
    live_->setGeometry(rect());
    label_->setGeometry(rect());
    symbol_->setGeometry(rect().adjusted(80, 80, -80, -80));
    symbol_->lower();
}

void CapturePreviewViewWithOverlay::paintEvent(QPaintEvent*) {
    if (face_ == Face::live) return;
    QPainter p(this);
    QColor wash = palette().color(QPalette::WindowText);
    wash.setAlphaF(0.15 * 0.2);
    p.fillRect(rect(), wash);
}

void CapturePreviewViewWithOverlay::mousePressEvent(QMouseEvent* event) {
    // A click on the live picture that no layer took.
    if (face_ == Face::live && event->button() == Qt::LeftButton && onTap_) {
        event->accept();
        onTap_();
        return;
    }
    QWidget::mousePressEvent(event);
}

}  // namespace dovovo
