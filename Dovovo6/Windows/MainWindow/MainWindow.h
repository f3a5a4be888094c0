// The application's main window: the start-up gate (start-up screen, permission screen,
// then the application), the editing view of the selected preset (properties column,
// preview canvas with the "tools" toolbar, status lines), and the View, Edit, Arrange and
// Help menus beside the shell's File menu. The File menu adds "Show Release Notes" (the
// "releaseNotesAddress" setting, an http(s) address; without one the item is disabled); the
// View menu ends with the window's items "Show Toolbar", "Customize Toolbar…" and "Show
// Sidebar" (the properties column), which act on the editing view once it shows. Main thread.
//
//   dovovo::MainWindow window(delegate, dovovo::mainWindowSources(context));
//   window.show();
//   window.startUp();            // the owner's start-up, the launch routine, then the gate moves on
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QLabel>
#include <QStackedWidget>

#include "Dovovo6/Windows/ShellMenus.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Windows/MainWindow/MainWindowLogic.h"
#include "Dovovo6/Windows/MainWindow/MainWindowSources.h"
#include "QTRShared2/AskPermissions/AskPermissionModel.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace dovovo {

class ArrangeMenu;
class ErrorObservable;
class GlobalShortcuts;
class HelpMenu;
class MainView;
class ViewMenu;

class DOVOVO6_EXPORT MainWindow : public ShellMainWindow {
    Q_OBJECT
public:
    // The window reads and registers what `sources` holds; its File and Edit menus' own items
    // go to `delegate`. `permissions` defaults to the process-wide model.
    MainWindow(AppDelegate& delegate, MainWindowSources sources, std::shared_ptr<qtr::AskPermissionModel> permissions = nullptr);
    ~MainWindow() override;

    // The owner's start-up, the delegate's launch routine, then the gate is evaluated.
    void startUp();
    UIToShow viewToShow() const { return view_; }
    // Runs the gate's decision and shows its result.
    void setViewToShow();

    MainView* mainView() const { return mainView_; }
    ViewMenu* viewMenu() const { return viewMenu_; }
    ArrangeMenu* arrangeMenu() const { return arrange_; }
    HelpMenu* helpMenu() const { return help_; }
    QAction* releaseNotesItem() const { return releaseNotes_; }
    QAction* showToolbarItem() const { return showToolbar_; }
    QAction* customizeToolbarItem() const { return customizeToolbar_; }
    QAction* showSidebarItem() const { return showSidebar_; }
    // The window items' ticks and enablement from the editing view's mode (also before each
    // showing of the View and File menus).
    void updateWindowItems();
    const std::shared_ptr<UndoManager>& undoManager() const { return undoManager_; }
    // The system-wide shortcuts (none on a platform without a display, the offscreen one).
    GlobalShortcuts* globalShortcuts() const { return shortcuts_.get(); }

protected:
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void queueGateEvaluation();
    void buildEditMenu();
    void buildWindowItems();
    void updateUndoItems();
    void updateHidden();

    MainWindowSources sources_;
    std::shared_ptr<qtr::AskPermissionModel> permissions_;
    UIToShow view_ = UIToShow::starting;
    bool appStartupComplete_ = false;
    QStackedWidget* pages_ = nullptr;
    QWidget* startingPage_ = nullptr;
    QWidget* permissionPage_ = nullptr;
    MainView* mainView_ = nullptr;
    ViewMenu* viewMenu_ = nullptr;
    ArrangeMenu* arrange_ = nullptr;
    HelpMenu* help_ = nullptr;
    QAction* releaseNotes_ = nullptr;
    QAction* showToolbar_ = nullptr;
    QAction* customizeToolbar_ = nullptr;
    QAction* showSidebar_ = nullptr;
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
    std::shared_ptr<UndoManager> undoManager_;
    std::unique_ptr<GlobalShortcuts> shortcuts_;
    // The errors for the user, from the window's start: none is lost before the editing view.
    std::shared_ptr<ErrorObservable> errors_;
    qtr::rx::CancellableSet observers_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
