// The small coloured tag of the debug views: a name on green (the condition holds), gray
// (it does not) or orange (two facts that should agree do not, or unknown). Turning green is
// immediate; any other change of colour away from green fades over 0.55 s; gray and orange
// switch into each other at once. A long name wraps. Main thread.
#pragma once

#include <QColor>
#include <QLabel>
#include <QVariantAnimation>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

class DOVOVO6_EXPORT OptionIndicator : public QLabel {
    Q_OBJECT
public:
    enum class State { on, off, undetermined };
    static State from(bool condition) { return condition ? State::on : State::off; }
    static QColor colour(State state);

    OptionIndicator(const QString& name, State state, QWidget* parent = nullptr);
    State state() const { return state_; }
    void setState(State state);
    // The colour drawn now (mid-fade while fading).
    QColor currentColour() const { return drawn_; }
    bool isFading() const { return fade_.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    State state_;
    QColor drawn_;
    QVariantAnimation fade_;
};

}  // namespace dovovo
