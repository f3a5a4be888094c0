#include "QTRShared2/Views/NativeButton.h"

#include <QKeySequence>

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
    setText(title.value_or(QString()));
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
