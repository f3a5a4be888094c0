#include "Dovovo6/Windows/AboutCommand.h"

#include <QApplication>
#include <QMenu>

namespace dovovo {

namespace {
bool isHelpMenu(const QMenu* menu) {
    QString title = menu->title();
    title.remove('&');
    return title == QApplication::translate("MainMenu", "Help");
}
}  // namespace

QString aboutCommandTitle() { return QApplication::translate("MainMenu", "About %1").arg(QStringLiteral("Dovovo v6")); }

QAction* installAboutCommand(QMenuBar* bar, std::function<void()> showAboutBox) {
    if (!bar) return nullptr;
    QMenu* help = nullptr;
    for (auto* action : bar->actions())
        if (auto* menu = action->menu(); menu && isHelpMenu(menu)) help = menu;
    if (!help) help = bar->addMenu(QApplication::translate("MainMenu", "&Help"));
    for (auto* action : help->actions())
        if (action->objectName() == QLatin1String("aboutCommand")) return action;
    auto* about = new QAction(aboutCommandTitle(), help);
    about->setObjectName("aboutCommand");
    about->setMenuRole(QAction::AboutRole);
    QObject::connect(about, &QAction::triggered, help, [show = std::move(showAboutBox)] {
        if (show) show();
    });
    auto existing = help->actions();
    if (existing.isEmpty()) {
        help->addAction(about);
    } else {
        help->insertAction(existing.front(), about);
        help->insertSeparator(existing.front());
    }
    return about;
}

}  // namespace dovovo
