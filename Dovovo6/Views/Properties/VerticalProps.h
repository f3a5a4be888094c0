// A two-column form of labelled controls: the labels end on one trailing edge, the controls
// start on one leading edge, and each row lines up on its first text baseline (of a control
// made of a column of controls, its first one's). Main thread.
//
//   auto* form = new VerticalProps(parent);
//   form->addRow(tr("Frame rate:"), rateCombo);
//   form->addRow(new QLabel(tr("Folder:")), folderRow);
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"

#include <QGridLayout>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace dovovo {

class DOVOVO6_EXPORT VerticalProps : public QWidget {
    Q_OBJECT
public:
    explicit VerticalProps(QWidget* parent = nullptr);
    // A row with a text label (the label names the control for assistive tools); returns it.
    QLabel* addRow(const QString& label, QWidget* control);
    // A row with any label view.
    void addRow(QWidget* label, QWidget* control);
    // A row without a label: the control starts on the controls' edge.
    void addRow(QWidget* control);
    // A row across both columns (a divider, a section's note).
    void addWideRow(QWidget* widget);
    // The label of a row (null for a row without one or across both columns).
    QWidget* labelAt(int row) const;
    int rowCount() const { return rows_; }
    QGridLayout* grid() const { return grid_; }

private:
    QGridLayout* grid_;
    int rows_ = 0;
};

}  // namespace dovovo
