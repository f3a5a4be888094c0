// The feedback form and the window around it.
//
// FeedbackView owns what the user types (the address "Email" and the message) and the
// focus; its host owns the sending state, the error line and the don't-show-again flag,
// receives the message through onSend and a cancel through onCancel. "Send Feedback" is
// enabled only while no send runs and both fields hold at least one character; Return in
// the address moves the caret into the message ("set focus to feedback" on standard output).
//
// The window "Send Feedback" posts the message (FeedbackSender.h): success or Cancel close
// it, a failed send keeps it open with the error and both texts. Sending and cancelling
// store the check box in "hideFeedbackView".
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QDialog>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace qtr::platform {
class HttpClient;
}

namespace dovovo {

class Dovovo6Store;

struct DOVOVO6_EXPORT FeedbackMsg {
    std::string sender;
    std::string message;
};

class DOVOVO6_EXPORT FeedbackView : public QWidget {
    Q_OBJECT
public:
    explicit FeedbackView(QWidget* parent = nullptr);

    std::function<void(const FeedbackMsg&)> onSend;
    std::function<void()> onCancel;

    // The host's values.
    void setSending(bool sending);
    void setShowDontShowAgain(bool show);
    void setError(const QString& error);
    void setHideFeedbackView(bool hide);
    bool hideFeedbackView() const;

    QLineEdit* emailField() const { return email_; }
    QPlainTextEdit* messageEditor() const { return editor_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* cancelButton() const { return cancel_; }
    QCheckBox* dontShowAgainBox() const { return dontShow_; }
    QLabel* errorLine() const { return error_; }
    QProgressBar* spinner() const { return spinner_; }

private:
    void update();

    QLineEdit* email_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QCheckBox* dontShow_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QPushButton* send_ = nullptr;
    bool sending_ = false;
    bool showDontShowAgain_ = false;
};

class DOVOVO6_EXPORT FeedbackWindow : public QDialog {
    Q_OBJECT
public:
    // The application store in the holder `store` tells the presets' mode for the message,
    // read at sending (no holder or no store: "simple"; the holder outlives the window);
    // `client` for tests (null: the platform client).
    explicit FeedbackWindow(const std::shared_ptr<Dovovo6Store>* store = nullptr,
                            std::shared_ptr<qtr::platform::HttpClient> client = nullptr, QWidget* parent = nullptr);
    FeedbackView* form() const { return form_; }
    bool isSending() const { return sending_; }
    // Tests shorten the request's 60 s.
    void setTimeoutSeconds(double seconds) { timeoutSeconds_ = seconds; }

private:
    void send(const FeedbackMsg& message);
    void cancel();

    FeedbackView* form_ = nullptr;
    const std::shared_ptr<Dovovo6Store>* store_ = nullptr;
    std::shared_ptr<qtr::platform::HttpClient> client_;
    bool sending_ = false;
    double timeoutSeconds_ = 60;
};

// The application's one feedback window: the open one, brought forward with what it holds, or
// a new one, over the holder of the application store.
DOVOVO6_EXPORT FeedbackWindow* showFeedbackWindow(const std::shared_ptr<Dovovo6Store>& store);

}  // namespace dovovo
