// A colour well for the keypress and click-animation panels: a button showing the colour;
// a click opens the colour dialog (with opacity when asked for) and reports the accepted
// colour once through `colourChosen`; a cancel reports nothing.
//
//   auto* well = new MinimalColorWell("Text fill color", true);
//   connect(well, &MinimalColorWell::colourChosen, ...);
//   well->setColour(shown);
//
// Tests replace the dialog for the whole process with `setChooser`. Main thread.
#pragma once

#include <functional>

#include <QColor>
#include <QToolButton>

namespace dovovo {

class MinimalColorWell : public QToolButton {
    Q_OBJECT
public:
    MinimalColorWell(const QString& help, bool opacity, QWidget* parent = nullptr);
    QColor colour() const { return colour_; }
    void setColour(const QColor& colour);

    // Given the well's colour and whether opacity is offered: the chosen colour, or an
    // invalid one for a cancel. Null: the colour dialog.
    using Chooser = std::function<QColor(const QColor&, bool opacity)>;
    static void setChooser(Chooser chooser);

signals:
    void colourChosen(const QColor& colour);

private:
    QColor colour_;
    bool opacity_;
};

}  // namespace dovovo
