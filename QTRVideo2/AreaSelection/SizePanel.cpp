#include "QTRVideo2/AreaSelection/SizePanel.h"

#include <cmath>

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

namespace qtr {

// ---- SelectionAreaOverlay ----

SelectionAreaOverlay::SelectionAreaOverlay(SelectionAreaState& state, std::shared_ptr<SelectAreaResolutions> resolutions,
                                           SelectionAreaChangeDelegate* handler, QWidget* parent)
    : QFrame(parent), state_(state), resolutions_(std::move(resolutions)), handler_(handler) {
    setObjectName("selectionAreaOverlay");
    setStyleSheet("#selectionAreaOverlay { background: rgba(0,0,0,230); border: 3px solid white; border-radius: 10px; }"
                  "QLabel { color: white; font-size: 16px; }");
    auto* column = new QVBoxLayout(this);
    column->setSpacing(10);
    auto* heading = new QHBoxLayout();
    heading->addWidget(new QLabel("Use the mouse to drag and/or resize the area to record", this));
    // The size text, the menu and the fields share one box so that turning the dimensions
    // off leaves the instruction alone in the heading.
    dimensions_ = new QWidget(this);
    auto* dims = new QHBoxLayout(dimensions_);
    dims->setContentsMargins(0, 0, 0, 0);
    dims->addSpacing(100);
    sizeLabel_ = new QLabel(dimensions_);
    dims->addWidget(sizeLabel_);
    menuButton_ = new QToolButton(dimensions_);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setMenu(new QMenu(menuButton_));
    dims->addWidget(menuButton_);
    auto focus = [this](bool* flag) {
        return [this, flag](bool has) {
            *flag = has;
            if (handler_) handler_->textHasFocus(widthFocused_ || heightFocused_);
        };
    };
    // Each field's range runs from 0 to the selection's size in pixels (kept by refresh()).
    width_ = new StepperField("Width", widthBinding(), false, 60, 60, {0, pixelSize().width}, focus(&widthFocused_),
                              dimensions_);
    height_ = new StepperField("Height", heightBinding(), false, 60, 60, {0, pixelSize().height},
                               focus(&heightFocused_), dimensions_);
    dims->addWidget(width_);
    dims->addWidget(height_);
    heading->addWidget(dimensions_);
    column->addLayout(heading);
    column->addSpacing(20);
    // The shortcuts; Command is Ctrl and Option is Alt here.
    auto* grids = new QHBoxLayout();
    grids->setSpacing(20);
    const std::vector<std::vector<std::pair<const char*, const char*>>> rows{
        {{"ENTER", "Save the selection"}, {"ESC", "Cancel the selection"}, {"", ""}},
        {{"CTRL 1-0", "Set selection size (1 is 10%, 9 is 90%, 0 is 100%)"}, {"C", "Clear the selection"}},
        {{"W", "Size to the window under the mouse"}, {"ALT", "Hold to keep aspect ratio while resizing"}}};
    for (const auto& grid : rows) {
        auto* g = new QGridLayout();
        int r = 0;
        for (const auto& [key, text] : grid) {
            auto* k = new QLabel(QString("<b>%1</b>").arg(key), this);
            k->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            g->addWidget(k, r, 0);
            g->addWidget(new QLabel(text, this), r, 1);
            ++r;
        }
        grids->addLayout(g);
    }
    column->addLayout(grids);
    QPointer<SelectionAreaOverlay> self(this);
    auto redraw = [self](auto&&...) {
        QMetaObject::invokeMethod(
            self, [self] { if (self) self->refresh(); }, Qt::QueuedConnection);
    };
    state_.objectWillChange().sink([redraw](const std::monostate&) { redraw(); }).store(subscriptions_);
    if (resolutions_) {
        resolutions_->allVideoSettingsPublisher()
            .sink([redraw](const std::vector<VideoRenderSettings>&) { redraw(); })
            .store(subscriptions_);
    }
    refresh();
}

SelectionAreaOverlay::~SelectionAreaOverlay() { subscriptions_.cancelAll(); }

void SelectionAreaOverlay::setShowRectDimensionsWhenSelecting(bool show) {
    showRectDimensionsWhenSelecting_ = show;
    dimensions_->setVisible(show);
    adjustSize();
}

Size SelectionAreaOverlay::pixelSize() const {
    const Rect px = state_.viewFrame().scaleBy(state_.pointsToPixelsScaling());
    return Size(px.width(), px.height());
}

QString SelectionAreaOverlay::sizeText() const {
    if (state_.viewFrame().scaleBy(state_.pointsToPixelsScaling()).isEmpty()) return "Empty";
    const Size p = pixelSize();
    return QString::number(static_cast<long long>(std::trunc(p.width))) + "x" +
           QString::number(static_cast<long long>(std::trunc(p.height))) + " px";
}

VideoRenderSettings SelectionAreaOverlay::settingMatchingViewFrame() const {
    if (state_.viewFrame().isEmpty()) return VideoRenderSettings("Empty", Size(0, 0), 60);
    const Size p = pixelSize();
    if (resolutions_) {
        for (const auto& s : resolutions_->allVideoSettings()) {
            const Size t = s.targetFrameSize();
            if (std::abs(t.width - p.width) <= 1 && std::abs(t.height - p.height) <= 1) return s;
        }
    }
    return VideoRenderSettings("Custom", p, 60);
}

Binding<double> SelectionAreaOverlay::widthBinding() {
    return {[this] { return std::trunc(pixelSize().width); },
            [this](double v) {
                if (handler_) handler_->setNewArea(Size(v, std::trunc(pixelSize().height)));
            }};
}

Binding<double> SelectionAreaOverlay::heightBinding() {
    return {[this] { return std::trunc(pixelSize().height); },
            [this](double v) {
                if (handler_) handler_->setNewArea(Size(std::trunc(pixelSize().width), v));
            }};
}

void SelectionAreaOverlay::rebuildMenu() {
    QMenu* menu = menuButton_->menu();
    menu->clear();
    if (!resolutions_) return;
    for (const auto& s : resolutions_->allVideoSettings()) {
        if (s.name() == "___Divider!!!") {
            menu->addSeparator();
            continue;
        }
        const Size size = s.targetFrameSize();
        menu->addAction(QString::fromStdString(s.descriptionForSelection()), [this, size] {
            if (handler_) handler_->setNewArea(size);
        });
    }
}

void SelectionAreaOverlay::refresh() {
    sizeLabel_->setText(sizeText());
    menuButton_->setText(QString::fromStdString(settingMatchingViewFrame().descriptionForSelection()));
    rebuildMenu();
    const Size pixels = pixelSize();
    width_->setRange({0, pixels.width});
    height_->setRange({0, pixels.height});
    width_->refresh();
    height_->refresh();
    adjustSize();
}

}  // namespace qtr
