#include "QTRShared2/Views/NativeButton.h"

#include <memory>

#include <QAbstractTextDocumentLayout>
#include <QKeySequence>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextCursor>
#include <QTextDocument>

#include "QTRShared2/Views/Kit/Look.h"

namespace qtr {

namespace {

// Holds a control's action. It is the control's child, so it lives as long as the
// control or until the next onAction() replaces it.
class ActionTrampoline final : public QObject {
public:
    explicit ActionTrampoline(QObject* control) : QObject(control) { setObjectName(kName); }
    static constexpr const char* kName = "qtr.ActionTrampoline";

    static void replaceOn(QObject* control) {
        for (QObject* old : control->findChildren<QObject*>(kName, Qt::FindDirectChildrenOnly)) delete old;
    }
};

}  // namespace

std::string NativeButton::rawValue(KeyEquivalent key) {
    switch (key) {
        case KeyEquivalent::escape: return "\x1B";
        case KeyEquivalent::return_: return "\r";
        case KeyEquivalent::none: return "";
    }
    return "";
}

std::optional<NativeButton::KeyEquivalent> NativeButton::keyEquivalent(const std::string& raw) {
    for (KeyEquivalent key : {KeyEquivalent::escape, KeyEquivalent::return_, KeyEquivalent::none}) {
        if (rawValue(key) == raw) return key;
    }
    return std::nullopt;
}

NativeButton::NativeButton(const QString& title, std::optional<KeyEquivalent> keyEquivalent,
                           std::function<void()> action, QWidget* parent)
    : QPushButton(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    update(title, keyEquivalent, std::move(action));
}

void NativeButton::update(const std::optional<QString>& title, std::optional<KeyEquivalent> keyEquivalent,
                          std::function<void()> action) {
    update(title, std::nullopt, keyEquivalent, std::move(action));
}

void NativeButton::update(const std::optional<QString>& title, const std::optional<QTextDocumentFragment>& attributedTitle,
                          std::optional<KeyEquivalent> keyEquivalent, std::function<void()> action) {
    if (!attributedTitle) setPlainTitle(title.value_or(QString()));
    if (!title) setAttributedTitle(attributedTitle.value_or(QTextDocumentFragment()));
    key_ = keyEquivalent;
    setDefault(false);
    setAutoDefault(false);
    setShortcut(QKeySequence());
    if (keyEquivalent == KeyEquivalent::escape) {
        setShortcut(QKeySequence(Qt::Key_Escape));
    } else if (keyEquivalent == KeyEquivalent::return_) {
        setDefault(true);
        setShortcut(QKeySequence(Qt::Key_Return));
    }
    onAction(this, [action = std::move(action)](QAbstractButton*) {
        if (action) action();
    });
}

void NativeButton::setPlainTitle(const QString& title) {
    title_ = title;
    attributed_.reset();
    setText(kit::escapedAmpersands(title));
    updateGeometry();
    QPushButton::update();
}

// The characters stay the button's text (its accessible name, its measure when the style
// asks); the painting draws the rich text over an empty label.
void NativeButton::setAttributedTitle(const QTextDocumentFragment& title) {
    title_ = title.toPlainText();
    attributed_ = title;
    setText(kit::escapedAmpersands(title_));
    updateGeometry();
    QPushButton::update();
}

namespace {

std::unique_ptr<QTextDocument> documentOf(const QTextDocumentFragment& fragment, const QFont& font) {
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(font);
    document->setDocumentMargin(0);
    QTextCursor(document.get()).insertFragment(fragment);
    return document;
}

}  // namespace

QSize NativeButton::sizeHint() const {
    if (!attributed_) return QPushButton::sizeHint();
    const auto document = documentOf(*attributed_, font());
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    const QSize contents = document->size().toSize();
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, this);
}

void NativeButton::paintEvent(QPaintEvent* event) {
    if (!attributed_) return QPushButton::paintEvent(event);
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    const auto document = documentOf(*attributed_, font());
    const QRect room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const QSizeF size = document->size();
    const QPointF at(room.x() + (room.width() - size.width()) / 2, room.y() + (room.height() - size.height()) / 2);
    painter.translate(at);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // Characters without a colour of their own take the button text's.
    context.palette.setColor(QPalette::Text, palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                                             QPalette::ButtonText));
    document->documentLayout()->draw(&painter, context);
}

void onAction(QAbstractButton* control, std::function<void(QAbstractButton*)> action) {
    ActionTrampoline::replaceOn(control);
    auto* trampoline = new ActionTrampoline(control);
    QObject::connect(control, &QAbstractButton::clicked, trampoline,
                     [control, action = std::move(action)] { action(control); });
}

void onAction(QAction* control, std::function<void(QAction*)> action) {
    ActionTrampoline::replaceOn(control);
    auto* trampoline = new ActionTrampoline(control);
    QObject::connect(control, &QAction::triggered, trampoline, [control, action = std::move(action)] { action(control); });
}

}  // namespace qtr
