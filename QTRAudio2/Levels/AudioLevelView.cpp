#include "QTRAudio2/Levels/AudioLevelView.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>

namespace qtr {

AudioLevelView::AudioLevelView(rx::Publisher<AudioLevel> level, std::optional<std::string> loggingName, bool logging,
                               float width, double interval, float fallOffWeight, QWidget* parent,
                               BallisticsClock clock)
    : QWidget(parent), ballistics_(std::move(loggingName), fallOffWeight, logging, std::move(clock)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    meter_ = new SimpleLevelMeter(static_cast<double>(width), 4, 7, this);
    layout->addWidget(meter_, 0, Qt::AlignVCenter);
    meter_->setLevel(0);

    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(std::max(1, static_cast<int>(std::lround(interval * 1000.0))));
    connect(&timer_, &QTimer::timeout, this, &AudioLevelView::tick);

    // Values arrive on the publisher's thread; only the GUI thread touches the view.
    QPointer<AudioLevelView> self(this);
    subscription_ = level.sink([self](const AudioLevel& value) {
        QMetaObject::invokeMethod(
            qApp, [self, value] {
                if (self) self->acceptLevel(value);
            },
            Qt::QueuedConnection);
    });
}

AudioLevelView::~AudioLevelView() { subscription_.cancel(); }

void AudioLevelView::acceptLevel(const AudioLevel& value) {
    // NaN never wins the comparison, so it changes nothing.
    if (value.level > lastComputedPowerLevel_) lastComputedPowerLevel_ = value.level;
}

void AudioLevelView::tick() {
    ballistics_.acceptNewAudioLevel(lastComputedPowerLevel_);
    powerLevel_ = ballistics_.lastValue;
    meter_->setLevel(powerLevel_);
    lastComputedPowerLevel_ = powerLevel_;
}

// The clock runs only while the view is on screen.
void AudioLevelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start();
}

void AudioLevelView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

}  // namespace qtr
