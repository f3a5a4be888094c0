// A notice pill: a symbol and a text in the foreground colour on a rounded background,
// with a close button. Closing runs the close action when there is one and, when the pill
// is tied to a Boolean setting, sets that setting to true; a tied pill shows only while the
// setting is false. Without either the close button does nothing.
#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "Dovovo6/Views/Settings/Preferences.h"

namespace dovovo {

class InfoPill : public QWidget {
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
    };
    explicit InfoPill(Options options, QWidget* parent = nullptr);

    QLabel* label() const { return label_; }
    QToolButton* closeButton() const { return close_; }
    // Whether the pill wants to be shown (its setting is false, or it has none).
    bool wanted() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Options options_;
    QLabel* label_;
    QToolButton* close_;
};

}  // namespace dovovo
