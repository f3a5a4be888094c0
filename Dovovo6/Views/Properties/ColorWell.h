// A colour well: a swatch button that opens the colour dialog (with alpha) and reports the
// colour the user accepts, once per accepted colour. Cancelling, closing the dialog or
// accepting the colour already shown reports nothing, so a caller that writes on
// `colorAccepted` writes (and records an undo step) only for a real change.
//
//   auto* well = new ColorWell(QStringLiteral("Border Color"), parent);   // accessible name
//   well->setColor(shown);                                                // from the store, silent
//   connect(well, &ColorWell::colorAccepted, [&](const QColor& c) { write(c); });
//
// Main thread.
#pragma once

#include <QColor>
#include <QColorDialog>
#include <QPointer>
#include <QString>
#include <QToolButton>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/CodableColor.h"

namespace dovovo {

class DOVOVO6_EXPORT ColorWell : public QToolButton {
    Q_OBJECT
public:
    explicit ColorWell(const QString& name, QWidget* parent = nullptr);

    // What the well shows; no signal.
    void setColor(const QColor& colour);
    QColor color() const { return colour_; }

    // Opens the dialog (non-modal to the rest of the application, one at a time) on the
    // shown colour; a click does the same.
    void openDialog();
    // The open dialog, or null.
    QColorDialog* dialog() const { return dialog_; }

    // The model's colour as the well shows it (sRGB with alpha), and back.
    static QColor toQColor(const Color& colour);
    static Color fromQColor(const QColor& colour);

signals:
    void colorAccepted(const QColor& colour);

private:
    void paintSwatch();

    QColor colour_ = Qt::black;
    QPointer<QColorDialog> dialog_;
};

}  // namespace dovovo
