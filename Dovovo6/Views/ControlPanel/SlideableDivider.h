// A thin vertical line that the user drags sideways to change a width the enclosing view
// owns: the line is 1 point wide, an invisible handle `width` points wide lies centred over
// it and shows the left-right resize cursor. A drag starts after 10 points of movement and
// sets the dimension to its value at the start plus the horizontal distance so far (global
// coordinates); no limits. Main thread.
//
//   double sidebar = 200;
//   auto* divider = new SlideableDivider({[&] { return sidebar; }, [&](double v) { sidebar = v; }}, 9);
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"

#include <functional>
#include <optional>

#include <QPointF>
#include <QWidget>

namespace dovovo {

class DOVOVO6_EXPORT SlideableDivider : public QWidget {
    Q_OBJECT
public:
    struct Dimension {
        std::function<double()> get;
        std::function<void(double)> set;
    };
    SlideableDivider(Dimension dimension, int width, QWidget* parent = nullptr);

    // The value when the current drag began; none while no drag is under way.
    std::optional<double> dimensionStart() const { return start_; }
    int handleWidth() const { return width_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Dimension dimension_;
    int width_;
    std::optional<QPointF> pressedAt_;
    std::optional<double> start_;
};

}  // namespace dovovo
