// The tray item: the status symbol of the recording (a tray gives a square slot), a
// tooltip with "Dovovo", the running time and the status, and a menu with the recording
// items, "Settings..." and "Quit". Activating the icon opens the menu. Where no tray host
// runs there is no icon (one info line says so) and the recording actions stay in the
// File menu; a tray host started later gets the icon. Main thread.
//
//   Dovovo6MenuBarExtra tray(context.appDelegate, context.optionalGlobalRecordingStore(),
//                            [&] { SettingsWindow::showShared(context.settingsHost()); }, [&] { delegate.requestQuit(true); });
//   tray.recordingState().follow(context.optionalGlobalRecordingStore());
//   tray.show();
#pragma once

#include <functional>
#include <memory>

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Windows/RecordingMenu.h"

namespace dovovo {

class DOVOVO6_EXPORT Dovovo6MenuBarExtra : public QObject {
    Q_OBJECT
public:
    // The items act through the delegate in the holder `delegate` and are validated against
    // the recording store in the holder `recording`, both read when the menu is used (they
    // outlive the item); `showSettings` opens the Settings window, `quit` asks the
    // application to terminate (the quit sequence).
    Dovovo6MenuBarExtra(AppDelegate* const& delegate, const std::shared_ptr<V6VideoRecordingStore>& recording,
                        std::function<void()> showSettings, std::function<void()> quit, QObject* parent = nullptr);
    ~Dovovo6MenuBarExtra() override;

    RecordingStateProxy& recordingState() { return proxy_; }
    QMenu* menu() const { return menu_.get(); }
    RecordingMenuItems* recordingItems() const { return items_; }
    QAction* quitItem() const { return quit_; }
    QSystemTrayIcon* icon() const { return icon_; }

    // Puts the item into the tray; where none is running, says so once.
    void show();
    // True while a tray host shows the icon.
    bool isShownByHost() const;
    // The tooltip and the symbol for the proxy's state now.
    QString toolTip() const;
    std::string symbolName() const { return statusSymbolName(proxy_.state().recordingState); }

private:
    void refresh();

    const std::shared_ptr<V6VideoRecordingStore>& recording_;
    RecordingStateProxy proxy_;
    std::unique_ptr<QMenu> menu_;
    RecordingMenuItems* items_ = nullptr;
    QAction* quit_ = nullptr;
    QSystemTrayIcon* icon_ = nullptr;
    std::string shownSymbol_;
    bool reportedNoHost_ = false;
};

}  // namespace dovovo
