#include "Dovovo6/Windows/FeedbackView.h"

#include <iostream>

#include <QCheckBox>
#include <QFont>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/App/FeedbackSender.h"

namespace dovovo {

namespace {

// Keeps the control's place while it is transparent.
void setOpacity(QWidget* widget, bool visible) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(visible ? 1.0 : 0.0);
}

}  // namespace

FeedbackView::FeedbackView(QWidget* parent) : QWidget(parent) {
    setObjectName("FeedbackView");
    auto* layout = new QVBoxLayout(this);

    auto* heading = new QLabel(tr("Your input directly affects what gets added next to Dovovo!"), this);
    QFont headingFont = heading->font();
    headingFont.setPointSize(18);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    layout->addWidget(heading);
    layout->addStretch(3);

    layout->addWidget(new QLabel(tr("Missing a feature, or want to make a suggestion? Write to us below:"), this));
    auto* emailRow = new QHBoxLayout;
    auto* emailLabel = new QLabel(tr("Email"), this);
    email_ = new QLineEdit(this);
    email_->setObjectName("Email");
    email_->setPlaceholderText(tr("Email"));
    email_->setAccessibleName(tr("Email"));
    emailLabel->setBuddy(email_);
    emailRow->addWidget(emailLabel);
    emailRow->addWidget(email_, 1);
    layout->addLayout(emailRow);
    auto* why = new QLabel(tr("Email is required, because I want to make the app better. If I need to ask more "
                              "questions I need to know how to contact you."),
                           this);
    why->setWordWrap(true);
    layout->addWidget(why);

    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName("feedbackText");
    editor_->setAccessibleName(tr("Feedback"));
    QFont editorFont = editor_->font();
    editorFont.setPointSize(16);
    editor_->setFont(editorFont);
    editor_->setMinimumSize(300, 200);
    editor_->setStyleSheet("QPlainTextEdit { background: rgba(128, 128, 128, 26); border-radius: 4px; }");
    layout->addWidget(editor_, 1);

    error_ = new QLabel(this);
    error_->setObjectName("feedbackError");
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setStyleSheet("QLabel { color: red; font-weight: bold; }");
    error_->hide();
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(tr("Cancel"), this);
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    dontShow_ = new QCheckBox(tr("Dont show again"), this);
    buttons->addWidget(dontShow_);
    spinner_ = new QProgressBar(this);
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(16, 16);
    buttons->addSpacing(8);
    buttons->addWidget(spinner_);
    buttons->addSpacing(8);
    send_ = new QPushButton(tr("Send Feedback"), this);
    // No key presses the buttons: Return in the address moves on, in the message it breaks the line.
    send_->setAutoDefault(false);
    send_->setDefault(false);
    buttons->addWidget(send_);
    layout->addLayout(buttons);

    connect(email_, &QLineEdit::textChanged, this, [this] { update(); });
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] { update(); });
    connect(email_, &QLineEdit::returnPressed, this, [this] {
        std::cout << "set focus to feedback" << std::endl;
        editor_->setFocus(Qt::OtherFocusReason);
    });
    connect(send_, &QPushButton::clicked, this, [this] {
        if (!send_->isEnabled()) return;
        if (onSend) onSend({email_->text().toStdString(), editor_->toPlainText().toStdString()});
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (onCancel) onCancel();
    });
    setFocusProxy(email_);
    update();
}

void FeedbackView::setSending(bool sending) {
    sending_ = sending;
    update();
}

void FeedbackView::setShowDontShowAgain(bool show) {
    showDontShowAgain_ = show;
    update();
}

void FeedbackView::setError(const QString& error) {
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
}

void FeedbackView::setHideFeedbackView(bool hide) { dontShow_->setChecked(hide); }
bool FeedbackView::hideFeedbackView() const { return dontShow_->isChecked(); }

void FeedbackView::update() {
    editor_->setEnabled(!sending_);
    cancel_->setEnabled(!sending_);
    send_->setEnabled(!sending_ && !email_->text().isEmpty() && !editor_->toPlainText().isEmpty());
    setOpacity(dontShow_, !(sending_ && showDontShowAgain_));
    setOpacity(spinner_, sending_);
}

FeedbackWindow::FeedbackWindow(const std::shared_ptr<Dovovo6Store>* store,
                               std::shared_ptr<qtr::platform::HttpClient> client, QWidget* parent)
    : QDialog(parent), store_(store), client_(std::move(client)) {
    setObjectName("Feedback");
    setWindowTitle(tr("Send Feedback"));
    auto* layout = new QVBoxLayout(this);
    form_ = new FeedbackView(this);
    layout->addWidget(form_);
    form_->setHideFeedbackView(Preferences::shared().hideFeedbackView());
    form_->onSend = [this](const FeedbackMsg& message) { send(message); };
    form_->onCancel = [this] { cancel(); };
    form_->emailField()->setFocus(Qt::OtherFocusReason);
}

void FeedbackWindow::send(const FeedbackMsg& message) {
    if (sending_) return;
    form_->setError({});
    sending_ = true;
    form_->setSending(true);
    Preferences::shared().setHideFeedbackView(form_->hideFeedbackView());
    std::string mode = "simple";
    if (auto store = store_ ? *store_ : nullptr;
        store && store->getState().presets.viewMode == PresetMode::advanced)
        mode = "advanced";
    auto handler = std::make_shared<FeedbackHandler>(feedbackServerFromEnvironment(), client_);
    handler->setTimeoutSeconds(timeoutSeconds_);
    QPointer<FeedbackWindow> self(this);
    handler->send(message.sender, message.message, mode, [self, handler](FeedbackOutcome outcome) {
        if (!self) return;
        self->sending_ = false;
        self->form_->setSending(false);
        if (outcome.sent) {
            self->accept();
            return;
        }
        // Kept open with both texts, so nothing typed is lost.
        std::cout << "Can't send: " << outcome.error << std::endl;
        self->form_->setError(QString::fromStdString(outcome.error));
    });
}

void FeedbackWindow::cancel() {
    Preferences::shared().setHideFeedbackView(form_->hideFeedbackView());
    reject();
}

FeedbackWindow* showFeedbackWindow(const std::shared_ptr<Dovovo6Store>& store) {
    static QPointer<FeedbackWindow> window;
    // An open window holds what the person has typed so far: it comes forward as it is.
    // A finished one (sent or cancelled) is on its way out: a new one starts afresh.
    if (window && !window->isVisible()) window = nullptr;
    if (!window) {
        window = new FeedbackWindow(&store);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->resize(520, 460);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace dovovo
