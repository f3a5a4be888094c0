#include "Dovovo6/Views/Errors/ErrorBanner.h"

#include <algorithm>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTimer>

#include "Dovovo6/Interface/Kit/StoreBinding.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"

namespace dovovo {

ErrorBanner::ErrorBanner(QWidget* host, Scheduler scheduler) : QLabel(host), scheduler_(std::move(scheduler)) {
    if (!scheduler_)
        scheduler_ = [this](std::chrono::milliseconds delay, std::function<void()> job) {
            QTimer::singleShot(delay, this, std::move(job));
        };
    setObjectName("errorBanner");
    setAccessibleName(QStringLiteral("Error Banner"));
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet("QLabel#errorBanner { color: white; background: #d92d20; border-radius: 5px; padding: 6px 10px; }");
    effect_ = new QGraphicsOpacityEffect(this);
    effect_->setOpacity(0);
    setGraphicsEffect(effect_);
    fade_ = new QPropertyAnimation(effect_, "opacity", this);
    fade_->setDuration(static_cast<int>(kFade.count()));
    // A fade that ends at nothing hides the banner (a message that came meanwhile turned it round).
    connect(fade_, &QPropertyAnimation::finished, this, [this] {
        if (message_.isEmpty()) hide();
    });
    hide();
    if (host) host->installEventFilter(this);
}

void ErrorBanner::setFadeDuration(std::chrono::milliseconds duration) {
    fade_->setDuration(static_cast<int>(duration.count()));
}

double ErrorBanner::opacity() const { return isVisible() ? effect_->opacity() : 0.0; }

void ErrorBanner::fadeTo(double opacity) {
    fade_->stop();
    fade_->setStartValue(effect_->opacity());
    fade_->setEndValue(opacity);
    fade_->start();
}

void ErrorBanner::setMessage(const QString& message) {
    const bool appears = message_.isEmpty() && !message.isEmpty();
    message_ = message;
    if (message_.isEmpty()) {
        ++appearance_;  // a pending clear belongs to a banner that is gone
        if (isVisible()) fadeTo(0);  // the last text stays while it fades
        return;
    }
    setText(message_);
    place();
    if (!isVisible()) effect_->setOpacity(0);
    show();
    raise();
    const bool fadingIn = fade_->state() == QAbstractAnimation::Running && fade_->endValue().toDouble() == 1.0;
    if (effect_->opacity() < 1.0 && !fadingIn) fadeTo(1.0);
    if (!appears) return;  // a replacement keeps the first message's time
    const unsigned mine = ++appearance_;
    scheduler_(kShownFor, [this, mine] {
        if (mine != appearance_) return;
        if (clear_) clear_();
        else setMessage({});
    });
}

void ErrorBanner::place() {
    QWidget* host = parentWidget();
    if (!host) return;
    adjustSize();
    const int margin = 12;
    move(std::max(0, (host->width() - width()) / 2), std::max(0, host->height() - height() - margin));
}

bool ErrorBanner::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
    return QLabel::eventFilter(watched, event);
}

void bindErrorBanner(ErrorBanner& banner, Dovovo6Store& store) {
    banner.setClear([&store] { store.dispatch(UIAction(UIAction::ShowErrorToUser{""})); });
    QPointer<ErrorBanner> guard(&banner);
    kit::bindProjection<Dovovo6State, std::string>(
        &banner, store, [](const Dovovo6State& s) { return s.ui.errorToShowUser; },
        [guard](const std::string& text) {
            if (guard) guard->setMessage(QString::fromStdString(text));
        });
}

}  // namespace dovovo
