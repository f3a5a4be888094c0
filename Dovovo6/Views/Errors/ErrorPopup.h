// The errors the user must hear of, and the alerts that show them. The main window owns one
// ErrorObservable from its creation (so nothing reported before its editing view exists is
// lost) and feeds it from the context's applicationErrors on the main queue; the editing view's
// ErrorPopup takes the records out one at a time, oldest first, and shows each in a
// critical alert: "OK", and "Don't show more" while others wait, which drops those that
// wait. Main thread.
//
//   auto errors = std::make_shared<ErrorObservable>();
//   errors->append(Dovovo6UserVisibleError::now("Failed to add audio to layer", "busy"));
//   new ErrorPopup(errors, mainView);     // shows the alert as a sheet of the view's window
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/App/UserVisibleError.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

class DOVOVO6_EXPORT ErrorObservable : public QObject {
    Q_OBJECT
public:
    const std::vector<Dovovo6UserVisibleError>& errors() const { return errors_; }
    void append(Dovovo6UserVisibleError error);
    // The oldest record, removed; none when the queue is empty.
    std::optional<Dovovo6UserVisibleError> takeOldestError();
    void clear();

    // Appends every record sent on `subject`, delivered on the main queue, until the
    // returned subscription ends or this object goes.
    qtr::rx::Cancellable follow(qtr::rx::PassthroughSubject<Dovovo6UserVisibleError>& subject);

signals:
    void changed();

private:
    std::vector<Dovovo6UserVisibleError> errors_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class DOVOVO6_EXPORT ErrorPopup : public QObject {
    Q_OBJECT
public:
    // Shows the records of `errors` over `host`'s window, modal to that window only; while
    // `host` is hidden or its window minimised they wait, and show when it is back.
    ErrorPopup(std::shared_ptr<ErrorObservable> errors, QWidget* host);
    ~ErrorPopup() override;

    // The alert on screen, if any (tests answer it).
    QWidget* currentAlert() const { return alert_; }

    static constexpr int kOK = 0;
    static constexpr int kDontShowMore = 1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showNext();
    bool hostIsAway() const;

    std::shared_ptr<ErrorObservable> errors_;
    QPointer<QWidget> host_;
    QPointer<QWidget> window_;  // host_'s window, whose state says whether it is minimised
    QPointer<QWidget> alert_;
    bool scheduled_ = false;
};

}  // namespace dovovo
