// The on-screen outline of a crop: "Show" sets `showArea`, and the view draws a green frame
// around the crop rectangle on the real screen for three seconds, then hides it and sets
// `showArea` back to false, so the next "Show" starts a new outline. Setting it to true while
// an outline is shown starts nothing. The view itself takes one point and draws nothing.
//
// The crop rectangle is in points from its display's lower-left corner; the outline is
// placed in the global space by adding the display frame's origin. The owner passes the
// current crop on every rebuild (setCrop), so an outline never shows a stale rectangle.
//
// Also the "Cropped" badge that stands before the canvas size while the canvas is the crop's.
// Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QLabel>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRShared2/Views/Binding.h"
#include "QTRVideo2/Layout3/RectWithBacking.h"

namespace qtr {
class Highlighter;
class HighlighterArea;
}  // namespace qtr

namespace dovovo {

class DOVOVO6_EXPORT CropAreaHighlight : public QWidget {
    Q_OBJECT
public:
    static constexpr double kShowSeconds = 3.0;
    static constexpr double kThickness = 10;
    static constexpr double kInset = 5;
    static QColor color();  // the system green #34C759

    // `highlighter` and `scheduler` default to the shared highlighter and the main queue's
    // timers.
    CropAreaHighlight(qtr::Binding<bool> showArea, qtr::RectWithBacking cropArea, qtr::Screen screen,
                      std::shared_ptr<qtr::Highlighter> highlighter = nullptr,
                      std::shared_ptr<qtr::rx::Scheduler> scheduler = nullptr, QWidget* parent = nullptr);
    ~CropAreaHighlight() override;

    void setCrop(const qtr::RectWithBacking& cropArea, const qtr::Screen& screen);
    // The owner changed `showArea`: to true starts an outline unless one is shown.
    void showAreaChanged();

    bool isShowing() const { return pending_.has_value(); }
    const std::shared_ptr<qtr::HighlighterArea>& area() const { return area_; }
    // The crop rectangle in the global space (points, y up).
    static qtr::Rect globalRect(const qtr::RectWithBacking& cropArea, const qtr::Screen& screen);

private:
    void show();
    void hide();

    qtr::Binding<bool> showArea_;
    qtr::RectWithBacking cropArea_;
    qtr::Screen screen_;
    std::shared_ptr<qtr::Highlighter> highlighter_;
    std::shared_ptr<qtr::rx::Scheduler> scheduler_;
    std::shared_ptr<qtr::HighlighterArea> area_;
    std::optional<qtr::rx::Cancellable> pending_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// White "Cropped" on the capture-kind cyan, rounded; its help names the canvas size the
// output will have ("... 1:1 size of 1920x1080"), following the size it is given.
class DOVOVO6_EXPORT CroppedIndicator : public QLabel {
    Q_OBJECT
public:
    explicit CroppedIndicator(int paddingTopBottom = 4, int paddingLeftRight = 8, QWidget* parent = nullptr);
    void setCanvasSize(qtr::Size size);
    // Width x height, no fraction digits (halves away from zero), no spaces.
    static QString helpText(qtr::Size size);
};

}  // namespace dovovo
