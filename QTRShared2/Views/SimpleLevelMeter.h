// A horizontal bar that shows a level between 0 and 1: a faint rounded background in the
// accent colour with the level drawn over it, full strength while the widget is enabled
// and the application active, as faint as the background otherwise.
#pragma once

#include <limits>

#include <QWidget>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

class QTR_SHARED2_EXPORT SimpleLevelMeter : public QWidget {
    Q_OBJECT
public:
    // 60 points wide, corner radius 4, 7 high.
    explicit SimpleLevelMeter(QWidget* parent = nullptr);
    // A width of +infinity makes the meter take the width it is offered.
    SimpleLevelMeter(double width, double radius, double height, QWidget* parent = nullptr);

    float level() const { return level_; }
    void setLevel(float level);
    // The level clamped into 0...1; a level that is not finite counts as 0.
    float normalisedClampedLevel() const;

    double radius() const { return radius_; }
    double meterHeight() const { return height_; }
    double limitWidthInPoints() const { return limitWidth_; }
    bool appActive() const { return appActive_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void followApplicationState();

    float level_ = 0;
    double radius_ = 4;
    double height_ = 7;
    double limitWidth_ = std::numeric_limits<double>::infinity();
    bool appActive_ = true;
};

}  // namespace qtr
