// Views that all grow to the width of the widest among them, so that a column of labels
// lines up; the label-and-text-field rows use them. Each group of views that should line
// up shares one ExpandingViewState.
#pragma once

#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Views/Binding.h"

namespace qtr {

class QTR_SHARED2_EXPORT ExpandingViewState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    double maxWidth() const { return maxWidth_; }
    void setMaxWidth(double width);

signals:
    void maxWidthChanged(double width);

private:
    double maxWidth_ = 0;
};

// Lays its content out right-aligned with at least the shared width. When its content is
// wider than the shared width, it raises the shared width later on the main loop, never
// during the layout pass that measured it.
class QTR_SHARED2_EXPORT ExpandingView : public QWidget {
    Q_OBJECT
public:
    ExpandingView(ExpandingViewState* state, QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }
    double minWidth() const { return minWidth_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void measure();
    void applyMinWidth(double width);

    QPointer<ExpandingViewState> state_;
    QWidget* content_;
    double minWidth_ = 0;
};

// A row of a label and a text field whose placeholder is the label; the field edits
// `value`. With `expanding`, the label lines up with the others sharing `state`.
QTR_SHARED2_EXPORT QWidget* textField(const QString& label, Binding<QString> value, bool expanding, ExpandingViewState* state,
                   QWidget* parent = nullptr);
QTR_SHARED2_EXPORT QWidget* expandingTextField(const QString& label, Binding<QString> value, ExpandingViewState* state,
                            QWidget* parent = nullptr);

}  // namespace qtr
