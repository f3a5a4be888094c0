#include "QTRVideo2/Capture2Views/Debugging/TransformDebugView.h"

#include <algorithm>
#include <cstdio>
#include <regex>

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"

namespace qtr {

namespace {
using Line = TransformDebugView::Line;
Line plain(std::string t) { return {Line::Kind::plain, std::move(t)}; }
Line bold(std::string t) { return {Line::Kind::heading, std::move(t)}; }
Line divider() { return {Line::Kind::divider, {}}; }
std::string fixed(double v, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}
double aspect(const layout::Rect& r) {
    return r.size.width == 0 && r.size.height == 0 ? 1.0 : r.size.width / r.size.height;
}
layout::Size displayed(const ResponsiveLayerLayout3Transform& t) {
    return {t.initialSize().width * t.scale().x * t.realtimeScale().x,
            t.initialSize().height * t.scale().y * t.realtimeScale().y};
}
}  // namespace

TransformDebugView::TransformDebugView(std::shared_ptr<ResponsiveLayerLayout3> layout,
                                       std::shared_ptr<Layout3TransformsStore> store, Provider provider,
                                       QWidget* parent)
    : QWidget(parent), layout_(std::move(layout)), store_(std::move(store)), provider_(std::move(provider)) {
    box_ = new QVBoxLayout(this);
    box_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    refresh();
    // Layout passes change the counters and every layer rectangle; the store's changes the
    // list of transforms.
    QPointer<TransformDebugView> self(this);
    auto redraw = [self](const Notification&) {
        if (self) self->scheduleRefresh();
    };
    for (const char* name : {ResponsiveLayerLayout3::layoutPerformed, ResponsiveLayerLayout3::layoutModified,
                             ResponsiveLayerLayout3::layerFrameUpdated})
        NotificationCenter::defaultCenter().addObserver(name, &mainQueue(), redraw).store(subscriptions_);
    if (store_) {
        store_->objectWillChange()
            .sink([self](const std::monostate&) {
                // The store announces on the main executor, which need not be this thread's loop.
                QMetaObject::invokeMethod(
                    self, [self] { if (self) self->scheduleRefresh(); }, Qt::QueuedConnection);
            })
            .store(subscriptions_);
    }
}

TransformDebugView::~TransformDebugView() { subscriptions_.cancelAll(); }

void TransformDebugView::scheduleRefresh() {
    if (refreshDue_) return;
    refreshDue_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshDue_ = false;
            refresh();
        },
        Qt::QueuedConnection);
}

std::vector<Line> TransformDebugView::layoutLines(const ResponsiveLayerLayout3& layout) {
    const layout::Rect original = layout.originalCompositionRect();
    std::vector<Line> out{bold("Layout"),
                          plain("# Layouts: " + std::to_string(layout.numTimesLayoutCalled())),
                          plain("Canvas Size: " + layout.canvasSize().descriptionWithAccuracy(2)),
                          plain("Orig Size: " + original.descriptionWithAccuracy(0)),
                          plain("Orig AR: " + fixed(aspect(original), "%.4f")),
                          divider()};
    if (const auto t = layout.scaleTrackingTransform()) {
        out.push_back(plain("Scale TT.init: " + t->initialSize().descriptionWithAccuracy(0)));
        out.push_back(plain("Scale TT.size: " + displayed(*t).descriptionWithAccuracy(0)));
        out.push_back(plain("Scale TT.scale: " + t->scale().descriptionWithAccuracy(3)));
        out.push_back(plain("Scale TT.ar: " + fixed(t->initialAspectRatio(), "%.4f")));
    } else {
        for (const char* label : {"Scale TT.init: ", "Scale TT.size: ", "Scale TT.scale: "}) out.push_back(plain(label));
        out.push_back(plain("Scale TT.ar: 0.0000"));
    }
    return out;
}

Line TransformDebugView::lineForText(const std::string& text) {
    if (text == "-") return divider();
    static const std::regex heading("heading: (.*)");
    std::smatch m;
    if (std::regex_search(text, m, heading)) return bold(m[1].str());
    return plain(text);
}

std::vector<Line> TransformDebugView::transformLines(const std::string& name, const ResponsiveLayerLayout3Transform& t,
                                                     const ResponsiveLayerLayout3& layout, const Provider& provider) {
    std::vector<Line> out{plain("Name: " + name), divider(), bold("Initial"),
                          plain("Initial Size: " + t.initialSize().descriptionWithAccuracy(0)),
                          plain("Size: " + displayed(t).descriptionWithAccuracy(0)),
                          plain("Offset: " + t.offsetInPoints().descriptionWithAccuracy(0)),
                          plain("Scale: " + t.scale().descriptionWithAccuracy(4)),
                          plain("AR: " + fixed(t.initialAspectRatio(), "%.4f")), bold("Realtime"),
                          plain("Realtime Offset: " + t.realtimeOffsetInPoints().descriptionWithAccuracy(0)),
                          plain("Realtime Scale: " + t.realtimeScale().descriptionWithAccuracy(3)),
                          plain("Realtime Size Start: " + t.realtimeSizeAtStartOfResize().descriptionWithAccuracy(0)),
                          divider(), bold("Layer"),
                          plain("Layer Rect: " + layout.computeLayerRectForTransform(t).descriptionWithAccuracy(0))};
    if (provider)
        for (const auto& text : provider(t)) out.push_back(lineForText(text));
    return out;
}

std::vector<Line> TransformDebugView::lines() const {
    std::vector<Line> out = layoutLines(*layout_);
    out.push_back(divider());
    if (!store_) return out;
    auto keys = store_->copyOfKeys();
    std::sort(keys.begin(), keys.end());
    out.push_back(bold("All Transforms"));
    out.push_back(plain("# Transforms [" + std::to_string(keys.size()) + "]"));
    for (const auto& key : keys)
        if (auto t = store_->getTransformBy(key)) {
            auto more = transformLines(key, *t, *layout_, provider_);
            out.insert(out.end(), more.begin(), more.end());
        }
    return out;
}

void TransformDebugView::refresh() {
    ++redrawCount_;
    while (QLayoutItem* item = box_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Line& line : lines()) {
        if (line.kind == Line::Kind::divider) {
            auto* rule = new QFrame;
            rule->setFrameShape(QFrame::HLine);
            box_->addWidget(rule);
            continue;
        }
        auto* label = new QLabel(QString::fromStdString(line.text));
        if (line.kind == Line::Kind::heading) {
            QFont f = label->font();
            f.setBold(true);
            label->setFont(f);
        }
        box_->addWidget(label);
    }
}

}  // namespace qtr
