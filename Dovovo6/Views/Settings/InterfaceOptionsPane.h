// The "Interface" tab of the Settings window: the simple interface's layout, the slider
// style, where the preset and output settings sit (with a restart offer while that option
// differs from its value when the pane opened), the properties outline, and which
// applications open a finished recording. Every control writes its setting at once.
// Main thread.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Views/Settings/AppsThatCanOpen.h"
#include "Dovovo6/Models/Preferences/Preferences.h"

namespace dovovo {

class InfoPill;

class DOVOVO6_EXPORT InterfaceOptionsPane : public QWidget {
    Q_OBJECT
public:
    struct AppLists {
        std::vector<AppsThatCanOpen::AppInfo> video, audio;
    };
    // The installed applications, discovered once.
    static AppLists discoverApps();
    // Stable sort by the lower-cased name.
    static std::vector<AppsThatCanOpen::AppInfo> sortedByName(std::vector<AppsThatCanOpen::AppInfo> apps);
    // The menu title for a stored id: the first listed application with it, else "None".
    static QString menuTitle(const std::vector<AppsThatCanOpen::AppInfo>& apps, const std::optional<std::string>& id);

    explicit InterfaceOptionsPane(Preferences& preferences = Preferences::shared(),
                                  std::optional<AppLists> apps = std::nullopt, QWidget* parent = nullptr);

    QToolButton* videoMenu() const { return videoMenu_; }
    QToolButton* audioMenu() const { return audioMenu_; }
    QWidget* restartNotice() const { return restart_; }
    QPushButton* restartButton() const { return restartButton_; }
    // What the restart button runs (tests replace it).
    void setRelauncher(std::function<void()> relauncher) { relauncher_ = std::move(relauncher); }

private:
    QToolButton* appMenu(const std::vector<AppsThatCanOpen::AppInfo>& apps, const UserDefault<std::optional<std::string>>& record);

    Preferences& preferences_;
    AppLists apps_;
    bool presetsOriginalValue_;
    std::function<void()> relauncher_;
    QToolButton* videoMenu_ = nullptr;
    QToolButton* audioMenu_ = nullptr;
    QWidget* restart_ = nullptr;
    QPushButton* restartButton_ = nullptr;
};

}  // namespace dovovo
