// A push button with a title, an optional key equivalent and an action; and onAction(),
// which makes any button or action call a function, replacing the previous one.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QAction>
#include <QPushButton>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

class QTR_SHARED2_EXPORT NativeButton : public QPushButton {
    Q_OBJECT
public:
    enum class KeyEquivalent { escape, return_, none };
    // U+001B, U+000D, empty.
    static std::string rawValue(KeyEquivalent key);
    // Exact match against the three raw values.
    static std::optional<KeyEquivalent> keyEquivalent(const std::string& rawValue);

    NativeButton(const QString& title, std::optional<KeyEquivalent> keyEquivalent, std::function<void()> action,
                 QWidget* parent = nullptr);

    // Applies a new title, key equivalent and action, as a view update does.
    void update(const std::optional<QString>& title, std::optional<KeyEquivalent> keyEquivalent,
                std::function<void()> action);
    std::optional<KeyEquivalent> currentKeyEquivalent() const { return key_; }

private:
    std::optional<KeyEquivalent> key_;
};

// The control calls `action` with itself when triggered; a later call replaces the action.
QTR_SHARED2_EXPORT void onAction(QAbstractButton* control, std::function<void(QAbstractButton*)> action);
QTR_SHARED2_EXPORT void onAction(QAction* control, std::function<void(QAction*)> action);

}  // namespace qtr
