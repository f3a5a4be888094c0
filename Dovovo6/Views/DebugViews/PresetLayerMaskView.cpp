#include "Dovovo6/Views/DebugViews/PresetLayerMaskView.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QPixmap>
#include <QVBoxLayout>

#include "Dovovo6/FrameSources/SubjectLifting/PersonMask.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Synchronization/RenderedLayer/v6RenderedStreamLayer.h"
#include "Dovovo6/Synchronization/SynchronizedLayerInfo.h"
#include "Dovovo6/Views/DebugViews/DebugTextLines.h"
#include "Dovovo6/Views/DebugViews/LayerContentCache.h"
#include "Dovovo6/Views/DebugViews/NamedDivider.h"
#include "Dovovo6/Views/DebugViews/OptionIndicator.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/Task.h"

namespace dovovo {

namespace {

constexpr int pictureSide = 256;

QString text(const qtr::Point& p, int digits) { return QString::fromStdString(p.descriptionWithAccuracy(digits)); }
QString text(const qtr::Rect& r, int digits) { return QString::fromStdString(r.descriptionWithAccuracy(digits)); }
QString text(const qtr::Size& s) { return QString::fromStdString(s.descriptionWithAccuracy(0)); }

ColourURLGradientOrSymbol maskFill(const PresetLayer& layer) { return appearance::backgroundMask(layer.state()); }

// The people found in a rendered layer, as its person masking keeps them.
struct Humans {
    std::optional<qtr::Rect> uniform;
    std::optional<qtr::Point> midpoint;
};

Humans humansOf(const v6RenderedStreamLayer& layer) {
    Humans found;
    if (auto mask = personMaskOf(layer)) {
        if (auto r = mask->humansRectangleFrameUniform()) found.uniform = qtr::Rect(r->x, r->y, r->width, r->height);
        found.midpoint = mask->humanRectOffsetFromCenterOfLayer();
    }
    return found;
}

}  // namespace

QString PresetLayerMaskView::fullMaskTitle(const std::optional<PresetLayer>& layer) {
    if (!isFullMaskActive(layer)) return "Full Mask (inactive)";
    return "Full: (" + QString::fromStdString(maskFill(*layer).description()) + ")";
}

bool PresetLayerMaskView::isFullMaskActive(const std::optional<PresetLayer>& layer) {
    return layer && !maskFill(*layer).isEmpty();
}

bool PresetLayerMaskView::subjectLiftingOn(const std::optional<PresetLayer>& layer) {
    return layer && layer->state().parameter("doSubjectLifting") == std::optional<std::string>("true");
}

bool PresetLayerMaskView::hasFullMaskContent(const std::optional<PresetLayer>& layer) {
    // Without a layer nothing says the fill is empty.
    return !layer || maskFill(*layer).contentType != ColourURLGradientOrSymbol::ContentType::None;
}

std::optional<QImage> PresetLayerMaskView::maskImage(const v6RenderedStreamLayer& layer) {
    auto mask = layer.mask();
    if (!mask) return std::nullopt;
    return frameSizedImage(*mask);
}

PresetLayerMaskView::PresetLayerMaskView(std::shared_ptr<LayerDebugObservable> layerProjection,
                                         std::shared_ptr<RenderingStore> rendering, QWidget* parent,
                                         std::shared_ptr<qtr::rx::Scheduler> ticks)
    : QWidget(parent),
      layerProjection_(std::move(layerProjection)),
      ticks_(ticks ? std::move(ticks) : qtr::rx::executorScheduler(qtr::mainQueue())) {
    setObjectName("PresetLayerMaskView");
    if (rendering) rendererForPreset_ = rendering->rendererForPresetObservable();

    auto* column = debugtext::column(this);
    column->addWidget(new NamedDivider("Masks", nullptr, this));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    titleTag_ = new OptionIndicator("", OptionIndicator::State::off, this);
    personTag_ = new OptionIndicator("AI Person Mask", OptionIndicator::State::off, this);
    personTag_->setAccessibleName(personTag_->text());
    maskTag_ = new OptionIndicator("Full Mask", OptionIndicator::State::on, this);
    maskTag_->setAccessibleName(maskTag_->text());
    maskTag_->setMouseTracking(true);
    maskTag_->setAttribute(Qt::WA_Hover);
    maskTag_->installEventFilter(this);
    button_ = new QPushButton("Show/Hide Person Rect", this);
    row->addWidget(titleTag_);
    row->addWidget(personTag_);
    row->addWidget(maskTag_);
    row->addStretch(1);
    row->addWidget(button_);
    column->addLayout(row);

    details_ = new QWidget(this);
    auto* lines = debugtext::column(details_);
    offset_ = debugtext::line("", details_);
    lines->addWidget(offset_);
    record_ = new QWidget(details_);
    auto* recordLines = debugtext::column(record_);
    layerSize_ = debugtext::line("", record_);
    shapeRect_ = debugtext::line("", record_);
    positionRect_ = debugtext::line("", record_);
    uniform_ = debugtext::line("", record_);
    uniform_->setToolTip("this is a uniform 0...1");
    midpoint_ = debugtext::line("", record_);
    midpoint_->setToolTip("this is in layer coordinates");
    for (auto* label : {layerSize_, shapeRect_, positionRect_, uniform_, midpoint_}) recordLines->addWidget(label);
    lines->addWidget(record_);
    column->addWidget(details_);

    connect(button_, &QPushButton::clicked, this, [this] { togglePersonRect(); });

    auto later = debugtext::onMain(alive_, [this] { redraw(); });
    if (rendererForPreset_) rendererForPreset_->objectDidChange.sink(later).store(subscriptions_);
    if (layerProjection_) layerProjection_->objectDidChange.sink(later).store(subscriptions_);
    redraw();
}

PresetLayerMaskView::~PresetLayerMaskView() {
    tick_.cancel();
    subscriptions_.cancelAll();
    delete picture_.data();
}

std::optional<PresetLayer> PresetLayerMaskView::currentLayer() const {
    const auto projection = layerProjection_ ? layerProjection_->current() : std::nullopt;
    return projection ? projection->layerInStore() : std::nullopt;
}

std::shared_ptr<RendererForPreset> PresetLayerMaskView::currentRenderer() const {
    return rendererForPreset_ ? rendererForPreset_->current() : nullptr;
}

std::shared_ptr<v6RenderedStreamLayer> PresetLayerMaskView::renderedLayer() const {
    return syncInfo_ ? std::dynamic_pointer_cast<v6RenderedStreamLayer>(syncInfo_->renderLayer()) : nullptr;
}

void PresetLayerMaskView::redraw() {
    const auto layer = currentLayer();
    const QString title = fullMaskTitle(layer);
    titleTag_->setText(title);
    titleTag_->setAccessibleName(title);
    titleTag_->setState(OptionIndicator::from(isFullMaskActive(layer)));
    personTag_->setState(OptionIndicator::from(subjectLiftingOn(layer)));
    maskTag_->setState(OptionIndicator::from(hasFullMaskContent(layer)));

    details_->setVisible(layer.has_value());
    if (!layer) {
        // The details go, and with them their start-up fetch and their ticks.
        ticking_ = false;
        tick_.cancel();
        return;
    }
    if (!ticking_) {
        ticking_ = true;
        armTick();
        loadSyncInfo();
    }
    debugtext::set(offset_,
                   "Background Offset: " + text(appearance::background(layer->state()).backgroundOffsetFromCenter, 0));
    record_->setVisible(syncInfo_ != nullptr);
    if (!syncInfo_) return;
    const auto rendered = renderedLayer();
    for (auto* label : {layerSize_, shapeRect_, positionRect_}) label->setVisible(rendered != nullptr);
    if (rendered) {
        debugtext::set(layerSize_, "Layer Size: " + text(rendered->frame().size));
        debugtext::set(shapeRect_, "Humans Shape Rect: " + text(rendered->backgroundShapeRect()->frame(), 0));
        debugtext::set(positionRect_, "Humans Pos Rect: " + text(rendered->backgroundShapePosition()->frame(), 0));
    }
    debugtext::set(uniform_,
                   "Humans Rect Uniform: " + (humanUniformRect_ ? text(*humanUniformRect_, 2) : QString("<none>")));
    debugtext::setRed(uniform_, !humanUniformRect_);
    debugtext::set(midpoint_,
                   "Humans Pos in Layer: " + (humanMidpoint_ ? text(*humanMidpoint_, 2) : QString("<none>")));
    debugtext::setRed(midpoint_, !humanMidpoint_);
}

void PresetLayerMaskView::armTick() {
    std::weak_ptr<bool> alive = alive_;
    tick_ = ticks_->scheduleAfter(std::chrono::milliseconds(kRefreshMilliseconds), [this, alive] {
        if (alive.expired() || !ticking_) return;
        armTick();
        refreshHumans();
    });
}

void PresetLayerMaskView::loadSyncInfo() { fetch(Fetch::record); }
void PresetLayerMaskView::refreshHumans() { fetch(Fetch::humans); }
void PresetLayerMaskView::togglePersonRect() { fetch(Fetch::toggle); }

void PresetLayerMaskView::hoverFullMask() {
    hovering_ = true;
    fetch(Fetch::picture);
}

void PresetLayerMaskView::endHoverFullMask() {
    hovering_ = false;
    fullMaskImage_.reset();
    showPicture();
}

// Every fetch asks the synchroniser anew and keeps what it answers; the answers are applied
// in the order they come, the last one winning.
void PresetLayerMaskView::fetch(Fetch what) {
    const auto layer = currentLayer();
    const auto renderer = currentRenderer();
    if (!layer || !renderer) return;
    auto sync = renderer->layerSynchronizer();
    if (!sync) return;
    qtr::spawn(qtr::mainQueue(),
               [](PresetLayerMaskView* view, std::weak_ptr<bool> alive,
                  std::shared_ptr<PresetLayerSynchronization> sync, QUuid id, Fetch what) -> qtr::Task<void> {
                   auto asking = sync->syncInfo(id);
                   SyncInfoRef record = co_await std::move(asking);
                   co_await qtr::on(qtr::mainQueue());
                   if (alive.expired()) co_return;
                   view->syncInfo_ = record;
                   auto rendered = view->renderedLayer();
                   switch (what) {
                   case Fetch::record: break;
                   case Fetch::humans:
                       if (!record) {
                           view->humanUniformRect_.reset();
                           view->humanMidpoint_.reset();
                       } else if (rendered) {
                           // The people are the person-masking queue's (the render actor of
                           // the layer's mask): read there, the factory held meanwhile.
                           std::shared_ptr<qtr::ActorFactory> actors;
                           if (auto mask = personMaskOf(*rendered)) actors = mask->actorFactory();
                           if (actors) co_await qtr::on(v6RenderActor(*actors));
                           const Humans humans = humansOf(*rendered);
                           co_await qtr::on(qtr::mainQueue());
                           if (alive.expired()) co_return;
                           view->humanUniformRect_ = humans.uniform;
                           view->humanMidpoint_ = humans.midpoint;
                       }
                       break;
                   case Fetch::picture:
                       // A picture made after the pointer left is not shown.
                       if (rendered && rendered->mask() && view->hovering_) {
                           view->fullMaskImage_ = maskImage(*rendered);
                           view->showPicture();
                       }
                       break;
                   case Fetch::toggle:
                       if (rendered) {
                           const auto sublayers = rendered->sublayers();
                           const bool shown = std::find(sublayers.begin(), sublayers.end(),
                                                        rendered->backgroundShapeRect()) != sublayers.end();
                           rendered->showBackgroundShape(!shown);
                       }
                       break;
                   }
                   view->redraw();
               }(this, alive_, std::move(sync), layer->id, what));
}

bool PresetLayerMaskView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == maskTag_) {
        switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
        case QEvent::MouseMove: hoverFullMask(); break;
        case QEvent::HoverLeave:
        case QEvent::Leave: endHoverFullMask(); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PresetLayerMaskView::showPicture() {
    if (!fullMaskImage_ || fullMaskImage_->isNull()) {
        if (picture_) picture_->hide();
        return;
    }
    QWidget* host = window();
    if (!picture_ || picture_->parentWidget() != host) {
        delete picture_.data();
        picture_ = debugtext::hoverPicture(host, "maskPicture", "Mask picture");
    }
    picture_->setPixmap(QPixmap::fromImage(*fullMaskImage_)
                            .scaled(QSize(pictureSide, pictureSide), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    const QPoint centre = maskTag_->mapTo(host, maskTag_->rect().center());
    picture_->setGeometry(debugtext::hoverPictureFrame(host, centre, pictureSide));
    picture_->show();
    picture_->raise();
}

const QLabel* PresetLayerMaskView::picture() const { return picture_ && picture_->isVisible() ? picture_ : nullptr; }

QStringList PresetLayerMaskView::lines() const { return debugtext::visibleLines(this); }

}  // namespace dovovo
