// The short red banner along the bottom of the main window with the interface's message
// for the user (the store's ui.errorToShowUser: "There is already a layer of this type in
// the preset.", ...). It fades in when a message arrives, shows a replacement at once, and
// three seconds after it appeared asks for the message to be cleared (a plain dispatch of
// ShowErrorToUser with the empty text: no undo step); it fades out when the message is
// cleared. Main thread.
//
//   auto* banner = new ErrorBanner(mainView);               // overlays the bottom edge
//   bindErrorBanner(*banner, *store);                       // follows and clears the store
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"

#include <chrono>
#include <functional>

#include <QLabel>
#include <QString>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

namespace dovovo {

class Dovovo6Store;

class DOVOVO6_EXPORT ErrorBanner : public QLabel {
    Q_OBJECT
public:
    // Runs `job` once after `delay` on the main thread (the default is a single-shot timer;
    // tests pass their own clock).
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> job)>;
    static constexpr std::chrono::milliseconds kShownFor{3000};
    static constexpr std::chrono::milliseconds kFade{250};

    // Overlays `host`'s bottom edge, centred, and follows its size.
    explicit ErrorBanner(QWidget* host, Scheduler scheduler = {});

    // The message to show; empty hides the banner.
    void setMessage(const QString& message);
    QString message() const { return message_; }
    // How long a fade takes (kFade unless a test slows it down).
    void setFadeDuration(std::chrono::milliseconds duration);
    // The banner's opacity now (0 while hidden; between 0 and 1 while it fades).
    double opacity() const;
    // Called with the empty text when the banner's time is over.
    void setClear(std::function<void()> clear) { clear_ = std::move(clear); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void fadeTo(double opacity);

    Scheduler scheduler_;
    QGraphicsOpacityEffect* effect_ = nullptr;
    QPropertyAnimation* fade_ = nullptr;
    std::function<void()> clear_;
    QString message_;
    unsigned appearance_ = 0;  // which appearance a pending clear belongs to
};

// Shows the store's ui.errorToShowUser in `banner` and clears it there when its time is over.
DOVOVO6_EXPORT void bindErrorBanner(ErrorBanner& banner, Dovovo6Store& store);

}  // namespace dovovo
