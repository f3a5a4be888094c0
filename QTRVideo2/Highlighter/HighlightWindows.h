// The highlighter's windows: one frameless, click-through window per display above
// everything, never focused, that draws one rounded frame per area of its sublist. Its
// shape is the frames' band (XShape), so it covers nothing else with or without a
// compositing manager.
//
//   qtr::Highlighter::setDefaultWindowFactory(qtr::qtHighlightWindowFactory());
#pragma once

#include <memory>

#include <QPainterPath>
#include <QWidget>

#include "QTRVideo2/Highlighter/Highlighter.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/screens/ScreenSource.h"

namespace qtr {

// A window that is wholly transparent, lets every pointer event through to what lies
// below, never takes the focus and is kept from accessibility clients.
class QTR_VIDEO2_EXPORT TransparentWindow : public QWidget {
public:
    explicit TransparentWindow(QWidget* parent = nullptr);
};

// The band of one area on a window whose top-left corner is the display's: the rounded
// rectangle grown by `inset`, stroked |thickness| wide inside that edge.
struct QTR_VIDEO2_EXPORT HighlightBand {
    QRectF outer;      // the grown rectangle, window coordinates
    double lineWidth;  // |thickness|
    double radius;
    QColor color;
    double opacity;
    QPainterPath path() const;  // the band's area
};
// The bands of a sublist's visible areas, for a display whose quad1 frame is `display`.
QTR_VIDEO2_EXPORT std::vector<HighlightBand> highlightBands(const std::vector<std::shared_ptr<HighlighterArea>>& areas,
                                          const Rect& display);

// The geometry (in the toolkit's device-independent pixels) of a window covering the display
// whose quad1 frame (global points) is `display`; `mainBounds` is the main display in X11
// pixels and `ratio` the pixels per point.
QTR_VIDEO2_EXPORT QRect highlightWindowGeometry(const Rect& display, const platform::X11Rect& mainBounds, double ratio);

class QTR_VIDEO2_EXPORT HighlightWindow_Qt final : public TransparentWindow, public HighlightWindow {
public:
    HighlightWindow_Qt();
    void showWithFrame(const Rect& quad1DisplayFrame) override;
    void close() override;
    bool isVisible() const override { return QWidget::isVisible(); }
    void contentChanged(const std::vector<std::shared_ptr<HighlighterArea>>& areas) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateShape();
    std::vector<std::shared_ptr<HighlighterArea>> areas_;
    Rect display_;
};

// Makes Qt windows (needs a QGuiApplication).
QTR_VIDEO2_EXPORT Highlighter::WindowFactory qtHighlightWindowFactory();

}  // namespace qtr
