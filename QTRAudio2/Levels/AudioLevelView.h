// A level meter fed by a publisher of display levels (0...1). It keeps the loudest value
// that arrived since the last frame and, on every tick, passes it through linear
// ballistics so that the bar falls smoothly. Values may arrive on any thread; they reach
// the widget only on the GUI thread.
//
//   auto* meter = new AudioLevelView(levels.publisher(), "mic", false, kInfinity, 1.0 / 30, 2);
#pragma once

#include <limits>
#include <optional>
#include <string>

#include <QTimer>
#include <QWidget>

#include "QTRAudio2/Levels/AudioLevel.h"
#include "QTRAudio2/Levels/AudioLevelBallistics.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Runtime/rx/Publisher.h"
#include "QTRShared2/Views/SimpleLevelMeter.h"

namespace qtr {

class QTR_AUDIO2_EXPORT AudioLevelView : public QWidget {
    Q_OBJECT
public:
    AudioLevelView(rx::Publisher<AudioLevel> level, std::optional<std::string> loggingName, bool logging, float width,
                   double interval, float fallOffWeight, QWidget* parent = nullptr,
                   BallisticsClock clock = defaultBallisticsClock());
    ~AudioLevelView() override;

    float powerLevel() const { return powerLevel_; }
    float lastComputedPowerLevel() const { return lastComputedPowerLevel_; }
    SimpleLevelMeter& meter() { return *meter_; }
    LinearBallistics& ballistics() { return ballistics_; }

    // The frame step (the timer runs it; tests may call it).
    void tick();
    // Takes one input value (the subscription delivers here on the GUI thread).
    void acceptLevel(const AudioLevel& level);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    LinearBallistics ballistics_;
    float powerLevel_ = 0;
    float lastComputedPowerLevel_ = 0;
    SimpleLevelMeter* meter_;
    QTimer timer_;
    rx::Cancellable subscription_;
};

}  // namespace qtr
