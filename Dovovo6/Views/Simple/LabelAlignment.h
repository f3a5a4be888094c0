// Two-column settings rows without fixed label widths. Each LabelProperty reports its
// label's width to the GroupingOfLabels it belongs to; the group keeps the widest width it
// has seen (it never narrows while it lives) and every label of the group takes at least
// that width, so the controls after the labels start on one vertical line. A label outside
// any group keeps its natural width. IndentedHeadingView2 is a bold heading across the
// full width with its content 20 px further right.
//
//   auto* group = new GroupingOfLabels(panel);
//   row->addWidget(new LabelProperty(group, new QLabel("Save to")));
//
// Main thread.
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"

#include <vector>

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace dovovo {

// How reported widths combine: the largest of the accumulated value, the next one and 10.
struct DOVOVO6_EXPORT WidestLabelKey {
    static constexpr double defaultValue = 0;
    static void reduce(double& value, double nextValue);
    // The combination of a group's reports in order: the single report as it is, two or
    // more through reduce; no reports give the default.
    static double combine(const std::vector<double>& reports);
};

class LabelProperty;

class DOVOVO6_EXPORT GroupingOfLabels : public QObject {
    Q_OBJECT
public:
    explicit GroupingOfLabels(QObject* parent = nullptr);
    double maxLabelWidth() const { return maxLabelWidth_; }

    // Called by the labels; recombines the reports of the labels still alive.
    void labelsChanged();
    void add(LabelProperty* label);

signals:
    void maxLabelWidthChanged(double width);

private:
    double maxLabelWidth_ = 0;
    std::vector<QPointer<LabelProperty>> labels_;
    bool pending_ = false;
};

class DOVOVO6_EXPORT LabelProperty : public QWidget {
    Q_OBJECT
public:
    // `group` may be null (no common column).
    LabelProperty(GroupingOfLabels* group, QWidget* label, QWidget* parent = nullptr);
    static LabelProperty* text(GroupingOfLabels* group, const QString& text, QWidget* parent = nullptr);

    QWidget* label() const { return label_; }
    // The width handed down by the group (0 outside one).
    double widestWidth() const { return group_ ? group_->maxLabelWidth() : 0; }
    // What it reports: the natural width of the label or the group's width, whichever is greater.
    double reportedWidth() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();
    QPointer<GroupingOfLabels> group_;
    QWidget* label_;
};

class DOVOVO6_EXPORT IndentedHeadingView2 : public QWidget {
    Q_OBJECT
public:
    IndentedHeadingView2(const QString& heading, QWidget* content, QWidget* parent = nullptr);
    QLabel* heading() const { return heading_; }
    QWidget* content() const { return content_; }

private:
    QLabel* heading_;
    QWidget* content_;
};

}  // namespace dovovo
