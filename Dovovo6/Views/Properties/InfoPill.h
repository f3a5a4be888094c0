// A notice pill: a symbol and a text in the foreground colour on a rounded background that
// fills the width offered, the label placed inside by the alignment; the text wraps. A pill
// tied to a Boolean setting (`hiddenBy`) has a close button: closing runs the close action
// when there is one, then sets the setting to true, and every pill tied to that setting
// hides (also after a restart) until the setting is false again. A pill without a setting
// has no close button, so its close action never runs. An optional trailing view follows
// the label.
//
//   new InfoPill({.text = tr("…"), .preferences = &prefs, .hiddenBy = prefs.someWarningRecord()}, parent);
#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Preferences/Preferences.h"

namespace dovovo {

class DOVOVO6_EXPORT InfoPill : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString text;
        std::string symbol = "info.bubble";
        Qt::Alignment alignment = Qt::AlignHCenter;
        QColor foreground = Qt::black;
        QColor background = QColor(255, 204, 0);
        std::function<void()> closeAction;
        Preferences* preferences = nullptr;
        std::optional<UserDefault<bool>> hiddenBy;
        // Builds the view shown after the label (parented to the pill).
        std::function<QWidget*(QWidget*)> trailing;
    };
    explicit InfoPill(Options options, QWidget* parent = nullptr);

    QLabel* label() const { return label_; }
    // None for a pill without a hiding setting.
    QToolButton* closeButton() const { return close_; }
    QWidget* trailingView() const { return trailing_; }
    // Whether the pill wants to be shown (its setting is false, or it has none).
    bool wanted() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setCloseHovered(bool hovered);
    Options options_;
    QLabel* label_;
    QToolButton* close_ = nullptr;
    QWidget* trailing_ = nullptr;
};

}  // namespace dovovo
