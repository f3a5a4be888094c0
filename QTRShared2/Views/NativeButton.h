// A push button with a title or an attributed (rich) title, an optional key equivalent and
// an action; and onAction(), which makes any button or action call a function, replacing the
// previous one.
//
//   auto* button = new qtr::NativeButton("Save", qtr::NativeButton::KeyEquivalent::return_, save);
//   button->update(std::nullopt, QTextDocumentFragment::fromHtml("<b>Save</b> all"), std::nullopt, save);
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QAction>
#include <QPushButton>
#include <QTextDocumentFragment>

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

    // Applies a new title, attributed title, key equivalent and action, as a view update
    // does: without an attributed title the button shows `title` (empty when absent too);
    // without a title it shows the attributed title (empty when absent too); with both, the
    // title it shows stays as it was.
    void update(const std::optional<QString>& title, const std::optional<QTextDocumentFragment>& attributedTitle,
                std::optional<KeyEquivalent> keyEquivalent, std::function<void()> action);
    // The same without an attributed title.
    void update(const std::optional<QString>& title, std::optional<KeyEquivalent> keyEquivalent,
                std::function<void()> action);
    std::optional<KeyEquivalent> currentKeyEquivalent() const { return key_; }

    // The title shown as written: the plain title, or the attributed title's characters.
    // (text() holds it escaped for Qt's mnemonic handling.)
    QString title() const { return title_; }
    // The rich title drawn, when the button shows one.
    const std::optional<QTextDocumentFragment>& attributedTitle() const { return attributed_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return attributed_ ? sizeHint() : QPushButton::minimumSizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setPlainTitle(const QString& title);
    void setAttributedTitle(const QTextDocumentFragment& title);

    QString title_;
    std::optional<QTextDocumentFragment> attributed_;
    std::optional<KeyEquivalent> key_;
};

// The control calls `action` with itself when triggered; a later call replaces the action.
QTR_SHARED2_EXPORT void onAction(QAbstractButton* control, std::function<void(QAbstractButton*)> action);
QTR_SHARED2_EXPORT void onAction(QAction* control, std::function<void(QAction*)> action);

}  // namespace qtr
