// The Help menu (keys Ctrl+Alt+Shift+letter): the help pages and the feedback address
// (settings without built-in values: an unset address disables its item), the developer
// toggles shown while "showDebuggingMenuItemsInHelp" is on, the countdown on demand, and
// the about box.
//
// Settings read: "helpArticlesAddress", "helpVideosAddress", "feedbackAddress" (user defaults,
// text addresses).
#pragma once

#include <QMenu>

namespace dovovo {

class HelpMenu : public QMenu {
    Q_OBJECT
public:
    explicit HelpMenu(QWidget* parent = nullptr);
    // Rebuilds the items from the settings (also before each showing).
    void rebuild();
    QAction* item(const QString& title) const;

private:
    QAction* add(const QString& title, QChar key, std::function<void()> run);
};

// The about box: "Dovovo v6", "Version <version>|<build>", the copyright line, "Machine Type: <arch>".
class AboutBox;
// Shows the process's one about box (made on first use), raised.
QWidget* showAboutBox(QWidget* parent = nullptr);
// "<version>|<build number>".
QString niceVersionString();
// The hardware name the kernel reports (uname -m).
QString machineArchName();

}  // namespace dovovo
