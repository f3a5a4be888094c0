#include "Dovovo6/Views/DebugViews/PresetLayerUIStateDebugView.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Dovovo6/Views/DebugViews/DebugTextLines.h"
#include "Dovovo6/Views/DebugViews/NamedDivider.h"
#include "Dovovo6/Views/DebugViews/OptionIndicator.h"
#include "QTRShared2/Geometry/NumberText.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

namespace {

QString text(const qtr::Point& p, int digits) { return QString::fromStdString(p.descriptionWithAccuracy(digits)); }
QString text(const qtr::Rect& r) { return QString::fromStdString(r.descriptionWithAccuracy(0)); }
QString text(const qtr::Size& s) { return QString::fromStdString(s.descriptionWithAccuracy(0)); }

}  // namespace

QStringList PresetLayerUIStateDebugView::stateLines(const PresetLayerUIState& s) {
    const qtr::Size origin{s.viewFrame.origin.x + s.realtimeTranslation.x, s.viewFrame.origin.y + s.realtimeTranslation.y};
    return {"View Frame: " + text(s.viewFrame),
            "View Frame Origin: " + text(origin),
            "Mid Offset: " + text(s.midpointOffset, 0),
            "Mid Offset SUI: " + text(s.midpointOffsetSwiftUI, 0),
            "Mid Offset SoD: " + text(s.midpointOffsetSwiftUIAtStartOfDrag, 0),
            "View @ Start of Resize: " + text(s.viewAtStartOfResize),
            "Drag Offset: " + text(s.realtimeTranslationSwiftUI, 0),
            "Realtime Trans: " + text(s.realtimeTranslation, 0),
            "Realtime Trans SUI: " + text(s.realtimeTranslationSwiftUI, 0),
            "Resize Anchor: " + text(s.resizeAnchorPoint, 2) + ", Align: " +
                QString::fromStdString(s.resizeAlignment.explain())};
}

QStringList PresetLayerUIStateDebugView::transformLines(const PresetLayer& layer) {
    const auto& t = layer.transform;
    const auto initial = t.initialSize();
    const double ratio = initial.width == 0 && initial.height == 0 ? 1.0 : initial.width / initial.height;
    return {QString::fromStdString(t.debugTextFor(layer.name)),
            "Initial: " + text(initial) + " with ar: " + QString::fromStdString(qtr::descriptionWithAccuracy(ratio, 2)),
            "Scale: " + text(t.scale(), 2),
            "Offset: " + text(t.offsetInPoints(), 2) + ", Realtime Offset: " + text(t.realtimeOffsetInPoints(), 2)};
}

PresetLayerUIStateDebugView::PresetLayerUIStateDebugView(std::shared_ptr<LayerDebugObservable> layerProjection,
                                                         PresetDebuggingStateCache& liveStates, QWidget* parent)
    : QWidget(parent), layerProjection_(std::move(layerProjection)), liveStates_(liveStates) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(this);
    outer->addWidget(content_);
    auto* column = debugtext::column(content_);
    auto* tags = new QWidget;
    auto* tagRow = new QHBoxLayout(tags);
    tagRow->setContentsMargins(0, 0, 0, 0);
    drag_ = new OptionIndicator("In Drag", OptionIndicator::State::off, tags);
    resize_ = new OptionIndicator("In Resize", OptionIndicator::State::off, tags);
    tagRow->addWidget(drag_);
    tagRow->addWidget(resize_);
    column->addWidget(new NamedDivider("UI State", tags, content_));
    // The interface state in two columns, aligned at the top.
    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);
    auto lineColumn = [this](QWidget*& host) {
        host = new QWidget(content_);
        debugtext::column(host);
        return host;
    };
    columns->addWidget(lineColumn(left_), 0, Qt::AlignTop);
    columns->addWidget(lineColumn(right_), 0, Qt::AlignTop);
    columns->addStretch(1);
    column->addLayout(columns);
    transformID_ = new QLabel(content_);
    transformID_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(new NamedDivider("Responsive Transform", transformID_, content_));
    column->addWidget(lineColumn(transform_));
    if (layerProjection_) changes_ = layerProjection_->objectDidChange.sink(debugtext::onMain(alive_, [this] { redraw(); }));
    connect(&timer_, &QTimer::timeout, this, [this] { refreshRealtimeUIState(); });
    timer_.start(500);
    redraw();
}

PresetLayerUIStateDebugView::~PresetLayerUIStateDebugView() { changes_ = {}; }

void PresetLayerUIStateDebugView::refreshRealtimeUIState() {
    const auto projection = layerProjection_ ? layerProjection_->current() : std::nullopt;
    const auto layer = projection ? projection->layerInStore() : std::nullopt;
    realtime_ = layer ? liveStates_.uiState(layer->id) : std::nullopt;
    redraw();
}

void PresetLayerUIStateDebugView::redraw() {
    const auto projection = layerProjection_ ? layerProjection_->current() : std::nullopt;
    const auto layer = projection ? projection->layerInStore() : std::nullopt;
    content_->setVisible(layer.has_value());
    if (!layer) return;
    drag_->setState(OptionIndicator::from(layer->uiState.isInDrag));
    resize_->setState(OptionIndicator::from(layer->uiState.isInResize));
    const auto& shownState = realtime_ ? *realtime_ : layer->uiState;
    const QStringList state = stateLines(shownState);
    fillLines(left_, state.mid(0, kLeftColumnLines));
    fillLines(right_, state.mid(kLeftColumnLines));
    debugtext::setRed(left_->findChildren<QLabel*>(Qt::FindDirectChildrenOnly).value(0),
                      shownState.viewFrame.size.width == 0 || shownState.viewFrame.size.height == 0);
    const QString id = layer->transform.id().toString(QUuid::WithoutBraces).toUpper();
    // A transform of another identifier replaces the lines rather than updating them.
    if (id != transformID_->text()) {
        for (auto* label : transform_->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) delete label;
        transformID_->setText(id);
    }
    fillLines(transform_, transformLines(*layer));
}

void PresetLayerUIStateDebugView::fillLines(QWidget* host, const QStringList& wanted) {
    auto labels = host->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    for (int i = 0; i < wanted.size(); ++i) {
        if (i < labels.size()) debugtext::set(labels[i], wanted[i]);
        else host->layout()->addWidget(debugtext::line(wanted[i], host));
    }
}

QStringList PresetLayerUIStateDebugView::lines() const { return debugtext::visibleLines(this); }

QString PresetLayerUIStateDebugView::transformIDText() const { return transformID_->text(); }

}  // namespace dovovo
