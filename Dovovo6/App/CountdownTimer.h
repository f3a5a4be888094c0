// The countdown before a recording: a frameless window above normal windows, transparent
// where a compositing manager runs and cut to its shapes where none does, 800 by 800 points,
// centred on a screen's available area, with a ring that empties second by second around
// the seconds left and the hint "Press Ctrl-Shift-2 to stop recording". Its disc is opaque,
// so nothing beneath (the main window's "RECORDING") shows through the digits; and where one
// of our floating windows (the control panel) lies over the centred place, it is placed,
// before it first shows, at the nearest place on that area clear of them.
//
//   countdown.show(screen, 3, [] { startRecording(); });   // main thread
//   countdown.cancel();                                      // closes it; no callback
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Recording/RecordingController.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/TimerService.h"

class QScreen;

namespace dovovo {

class DOVOVO6_EXPORT CountdownView : public QWidget {
    Q_OBJECT
public:
    // `composited`: a compositing manager runs, so the window may be translucent; without
    // one it is cut to its disc and hint plate (a shape mask), opaque inside, and shows
    // nothing of itself around them.
    CountdownView(int seconds, bool composited = true, QWidget* parent = nullptr);
    int secondsShown() const { return seconds_; }
    int maxSeconds() const { return maxSeconds_; }
    void setSeconds(int seconds);

    static constexpr const char* kHint = "Press Ctrl-Shift-2 to stop recording";

    bool isComposited() const { return composited_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    // Where the disc (inside `square`) and the hint's plate go for the window's size.
    struct Layout {
        QRectF square, plate;
    };
    Layout layout() const;
    void updateShape();

    int seconds_;
    int maxSeconds_;
    bool composited_;
};

// Where a countdown of `size` goes on `available`: centred, or else the place nearest the
// centre that lies on the area and clear of every rectangle of `keepClear` (centred when
// there is none).
DOVOVO6_EXPORT QPoint countdownPlace(const QRect& available, const QSize& size, const std::vector<QRect>& keepClear);
// The frames of our shown windows that stay on top (the control panel), countdowns aside.
DOVOVO6_EXPORT std::vector<QRect> floatingWindowFrames();

class DOVOVO6_EXPORT CountdownTimer final : public RecordingCountdownDisplay {
public:
    CountdownTimer() = default;
    ~CountdownTimer() override;
    CountdownTimer(const CountdownTimer&) = delete;
    CountdownTimer& operator=(const CountdownTimer&) = delete;

    // Closes a countdown still showing (its callback is dropped), shows a new one on the
    // screen (the primary one when none) and calls `then` one second after the count
    // reached 0. `tick` is the length of one second (tests shorten it); the ticks come from
    // `clock`, whose jobs run on the main thread.
    void show(QScreen* screen, int seconds, std::function<void()> then, int tickMilliseconds = 1000,
              qtr::Executor& clock = qtr::mainQueue()) override;
    // Closes the window without calling back.
    void cancel() override;
    bool isShowing() const override { return window_ != nullptr; }
    CountdownView* window() const { return window_; }

private:
    QPointer<CountdownView> window_;
    qtr::Timer timer_;
};

}  // namespace dovovo
