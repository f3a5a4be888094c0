// The recording menu items (shared by the File menu and the other recording menus) with
// their enabling by recording status, the File menu (recording items, then Quit Ctrl+Q)
// and the Edit menu's "Recreate Default Presets".
#pragma once

#include <QAction>
#include <QMainWindow>
#include <QMenu>

#include "Dovovo6/Models2/RecordingStateStore.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace dovovo {

class AppDelegate;

struct RecordingMenuItem {
    const char* title;
    const char* shortcut;  // the global combination shown
    bool (*enabledWhen)(RecordingStatus);
    void (AppDelegate::*action)();
};
// In menu order; nullptr titles are separators.
const std::vector<RecordingMenuItem>& recordingMenuItems();

// The application's main window until the editing window exists: its menus and close (a quit
// request).
class ShellMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit ShellMainWindow(AppDelegate& delegate);
    // Follows the recording status: enables the recording items.
    void setRecordingStatus(RecordingStatus status);
    QMenu* fileMenu() const { return fileMenu_; }
    void restore();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    AppDelegate& delegate_;
    QMenu* fileMenu_ = nullptr;
    std::vector<std::pair<QAction*, bool (*)(RecordingStatus)>> items_;
};

}  // namespace dovovo
