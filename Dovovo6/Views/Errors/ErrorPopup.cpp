#include "Dovovo6/Views/Errors/ErrorPopup.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Views/Kit/Alerts.h"

namespace dovovo {

void ErrorObservable::append(Dovovo6UserVisibleError error) {
    errors_.push_back(std::move(error));
    emit changed();
}

std::optional<Dovovo6UserVisibleError> ErrorObservable::takeOldestError() {
    if (errors_.empty()) return std::nullopt;
    Dovovo6UserVisibleError oldest = std::move(errors_.front());
    errors_.erase(errors_.begin());
    emit changed();
    return oldest;
}

void ErrorObservable::clear() {
    errors_.clear();
    emit changed();
}

qtr::rx::Cancellable ErrorObservable::follow(qtr::rx::PassthroughSubject<Dovovo6UserVisibleError>& subject) {
    std::weak_ptr<bool> alive = alive_;
    QPointer<ErrorObservable> self(this);
    return subject.sink([alive, self](const Dovovo6UserVisibleError& e) {
        qtr::mainQueue().post([alive, self, e] {
            if (!alive.expired() && self) self->append(e);
        });
    });
}

ErrorPopup::ErrorPopup(std::shared_ptr<ErrorObservable> errors, QWidget* host)
    : QObject(host), errors_(std::move(errors)), host_(host) {
    // Each change starts a turn of the main loop that shows the next record, unless an
    // alert is on screen already: its answer shows the next one.
    connect(errors_.get(), &ErrorObservable::changed, this, [this] {
        if (scheduled_) return;
        scheduled_ = true;
        QTimer::singleShot(0, this, [this] {
            scheduled_ = false;
            showNext();
        });
    });
    // While the host's window is away (minimised or hidden for a recording) records wait; they
    // show when it comes back. A minimised window is still visible, and its restoring sends
    // no show event, only a change of its state.
    if (host_) {
        host_->installEventFilter(this);
        window_ = host_->window();
        if (window_ != host_) window_->installEventFilter(this);
    }
    if (!errors_->errors().empty()) emit errors_->changed();
}

bool ErrorPopup::hostIsAway() const {
    if (!host_ || !host_->isVisible()) return true;
    const QWidget* window = host_->window();
    return window->isMinimized() || (window->windowHandle() && window->windowHandle()->windowStates() & Qt::WindowMinimized);
}

bool ErrorPopup::eventFilter(QObject* watched, QEvent* event) {
    const bool cameBack = event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange;
    if ((watched == host_ || (watched == window_ && window_)) && cameBack && !alert_ && !errors_->errors().empty() &&
        !scheduled_) {
        scheduled_ = true;
        QTimer::singleShot(0, this, [this] {
            scheduled_ = false;
            showNext();
        });
    }
    return QObject::eventFilter(watched, event);
}

ErrorPopup::~ErrorPopup() {
    if (alert_) alert_->deleteLater();
}

void ErrorPopup::showNext() {
    if (alert_ || hostIsAway()) return;
    auto error = errors_->takeOldestError();
    if (!error) return;
    const std::size_t remaining = errors_->errors().size();
    qtr::kit::Alert alert{.message = QString::fromStdString(error->context),
                          .informativeText = QString::fromStdString(error->error),
                          .buttons = {{QStringLiteral("OK"), kOK, true}},
                          .style = qtr::kit::AlertStyle::critical};
    if (remaining >= 1) alert.buttons.push_back({QStringLiteral("Don't show more"), kDontShowMore, false});
    // Modal to its window only: the other windows (the control panel's Stop) stay usable.
    QWidget* window = host_->window();
    QMessageBox* box = qtr::kit::makeAlert(window, alert);
    box->setWindowTitle(alert.message);  // so scripts find the alert by what it says
    box->setWindowModality(Qt::WindowModal);
    alert_ = box;
    connect(box, &QMessageBox::finished, this, [this, box] {
        const QAbstractButton* clicked = box->clickedButton();
        const bool dropRest = clicked && clicked->text() == QStringLiteral("Don't show more");
        alert_ = nullptr;
        if (dropRest) errors_->clear();
        // The next record, if one waits (its own change has passed while this alert was up).
        QTimer::singleShot(0, this, [this] { showNext(); });
    });
    box->open();
}

}  // namespace dovovo
