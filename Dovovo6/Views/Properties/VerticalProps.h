// A two-column form of labelled controls: the labels end on one trailing edge, the controls
// start on one leading edge, and each row lines up on its first text baseline. Main thread.
//
//   auto* form = new VerticalProps(parent);
//   form->addRow(tr("Frame rate:"), rateCombo);
//   form->addRow(new QLabel(tr("Folder:")), folderRow);
#pragma once

#include "Dovovo6/Dovovo6Export.h"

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
    int rowCount() const { return rows_; }
    QGridLayout* grid() const { return grid_; }

private:
    QGridLayout* grid_;
    int rows_ = 0;
};

}  // namespace dovovo
