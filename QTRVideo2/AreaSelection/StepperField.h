// The labelled numeric entry of the panels: a label at its ideal size, then a bordered
// field that edits a number through a binding and shows it as a whole number in the user's
// locale. Committed text that is no finite number is dropped; `range` is the owner's
// (0 to the selection's width, say): the field neither clamps nor rejects a value outside
// it. The owner hears the field gaining (true) and losing (false) the keyboard focus.
//
// Stacked in a StepperColumnLayout, fields made with `alignToControl` line up their text
// fields instead of their labels (the labels hang to the leading side of them):
//
//   auto* column = new qtr::StepperColumnLayout(panel);
//   column->addWidget(new qtr::StepperField("Width", width, true, 60, 60, {0, 1920}));
//   column->addWidget(new qtr::StepperField("Frame Height", height, true, 60, 60, {0, 1080}));
#pragma once

#include <functional>
#include <vector>

#include <QLayout>
#include <QLineEdit>
#include <QWidget>

#include "QTRShared2/Views/Binding.h"
#include "QTRVideo2/QTRVideo2Export.h"

class QLabel;
class QHBoxLayout;

namespace qtr {

struct QTR_VIDEO2_EXPORT StepperRange {
    double lowerBound = 0, upperBound = 0;
    friend bool operator==(const StepperRange&, const StepperRange&) = default;
};

class QTR_VIDEO2_EXPORT StepperField : public QWidget {
public:
    StepperField(const QString& title, Binding<double> value, bool alignToControl, double minWidth, double maxWidth,
                 StepperRange range, std::function<void(bool)> onFocusChange = {}, QWidget* parent = nullptr);
    // Shows the bound value again.
    void refresh();
    QLineEdit* field() const { return field_; }
    QLabel* label() const { return label_; }
    static QString text(double value);

    bool alignToControl() const { return alignToControl_; }
    StepperRange range() const { return range_; }
    // The owner's range changed (the field still passes every value on).
    void setRange(StepperRange range) { range_ = range; }
    // Where the field's leading edge lies, from the stepper's own leading edge, when the
    // stepper has its ideal width: what a column lines up for `alignToControl`.
    int controlOffset() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Binding<double> value_;
    bool alignToControl_;
    StepperRange range_;
    std::function<void(bool)> onFocusChange_;
    QHBoxLayout* row_;
    QLabel* label_;
    QLineEdit* field_;
};

// A column of rows, leading-aligned, at their ideal sizes, top to bottom. The leading edge
// the rows share is that of the text fields of the stepper fields made with
// `alignToControl`, and that of every other row itself.
class QTR_VIDEO2_EXPORT StepperColumnLayout : public QLayout {
public:
    explicit StepperColumnLayout(QWidget* parent = nullptr);
    ~StepperColumnLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return static_cast<int>(items_.size()); }
    QSize sizeHint() const override;
    QSize minimumSize() const override { return sizeHint(); }
    void setGeometry(const QRect& rect) override;

private:
    // How far a row starts after the shared leading edge (negative: before it).
    static int offsetOf(QLayoutItem* item);
    std::vector<QLayoutItem*> items_;
};

}  // namespace qtr
