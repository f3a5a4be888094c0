// The Help menu (keys Ctrl+Alt+Shift+letter): the help pages and the feedback window
// (settings without built-in values: an unset address or feedback origin disables its item), the audio
// diagnostic window, and, while "showDebuggingMenuItemsInHelp" is on, the developer
// toggles, the countdown on demand, the stress test and the renderer's continuous tests
// (choosing any of those while one runs stops it).
//
// Settings read: "helpArticlesAddress", "helpVideosAddress" (user defaults, text addresses) and
// the feedback server's origin (FeedbackSender.h). Items other code put into the menu (the about command) are kept.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QMenu>
#include <QUrl>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

struct ContinuousTestMode;

// What the items that act on the application do (an unset one does nothing).
struct HelpMenuCommands {
    std::function<void()> sendFeedback;
    std::function<void()> showAudioDiagnostic;
    std::function<void()> toggleTransformDebug;
    std::function<void()> toggleDebugLayers;
    std::function<void()> showCountdown;
    std::function<void()> stressTest;                               // starts it, or stops the running one
    std::function<void(const ContinuousTestMode&)> continuousTest;  // the renderer's test: the same
};

class DOVOVO6_EXPORT HelpMenu : public QMenu {
    Q_OBJECT
public:
    explicit HelpMenu(HelpMenuCommands commands, QWidget* parent = nullptr);
    // Rebuilds the items from the settings (also before each showing).
    void rebuild();
    QAction* item(const QString& title) const;

private:
    QAction* add(const QString& title, QChar key, std::function<void()> run);
    void separator();
    static void run(const std::function<void()>& command);
    HelpMenuCommands commands_;
    std::vector<QAction*> own_;
};

// An address setting of the user defaults: a valid http(s) or mailto address, else none.
DOVOVO6_EXPORT std::optional<QUrl> addressSetting(const char* key);
// Where the File menu's "Show Release Notes" goes (none built in: the item is disabled).
inline constexpr const char* kReleaseNotesAddressKey = "releaseNotesAddress";

// The about box's content: the application icon, "Dovovo v6", "Version <version>|<build>",
// the copyright line (the year now, the holder from the "copyrightHolder" setting) and
// "Machine Type: <arch>".
QWidget* makeAboutView();

}  // namespace dovovo
