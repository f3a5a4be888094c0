// The section header of the debug panels: a rule with a short dark lead, a bold name over
// it near the leading end and, when given, a view at the trailing end.
#pragma once

#include <QLabel>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

class DOVOVO6_EXPORT NamedDivider : public QWidget {
    Q_OBJECT
public:
    explicit NamedDivider(const QString& name, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    QLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
};

}  // namespace dovovo
