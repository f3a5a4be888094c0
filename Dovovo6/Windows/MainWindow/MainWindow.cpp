#include "Dovovo6/Windows/MainWindow/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QEvent>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/Windows/MainWindow/ArrangeMenu.h"
#include "Dovovo6/Audio/LevelMetering.h"
#include "Dovovo6/Windows/MainWindow/GlobalShortcuts.h"
#include "QTRShared2/AskPermissions/AskPermission.h"
#include "Dovovo6/Windows/MainWindow/MainViewEnvironment.h"
#include "Dovovo6/Windows/MainWindow/MainWindowFrame.h"
#include "Dovovo6/Windows/MainWindow/MainView.h"
#include "Dovovo6/Views/Errors/ErrorPopup.h"
#include "Dovovo6/Windows/MainWindow/ViewMenu.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Windows/WindowContents.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Utils/ProcessInfo.h"
#include "QTRShared2/Views/Kit/Windows.h"

namespace dovovo {

namespace {
qtr::LoggerPtr permissionsLog() { return qtr::Logging::loggerWithID("permissions"); }
const char* tf(bool b) { return b ? "true" : "false"; }

QWidget* makeStartingPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    auto* progress = new QProgressBar(page);
    progress->setRange(0, 0);
    progress->setMaximumWidth(240);
    layout->addWidget(progress, 0, Qt::AlignHCenter);
    auto* label = new QLabel(QObject::tr("App is starting ..."), page);
    QFont big = label->font();
    big.setPointSizeF(big.pointSizeF() * 2.2);
    label->setFont(big);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}
}  // namespace

MainWindow::MainWindow(AppDelegate& delegate, MainWindowSources sources,
                       std::shared_ptr<qtr::AskPermissionModel> permissions)
    : ShellMainWindow(delegate, *sources.windows.delegate, sources.settings),
      sources_(std::move(sources)),
      permissions_(permissions ? std::move(permissions) : qtr::AskPermissionModel::shared()) {
    setObjectName("mainAppWindow");
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(mainWindowFirstFrame(screen->availableGeometry()));
    else
        resize(1100, 700);
    // Moved or resized, the window opens there at the next launch (a frame on no screen now
    // comes back onto the primary one). Tests leave no frame behind for the next test.
    if (!qtr::TestUtils::runningInTest())
        qtr::kit::configureWindow(*this, {.title = windowTitle(), .frameName = kMainWindowFrameName});
    pages_ = new QStackedWidget(this);
    startingPage_ = makeStartingPage(pages_);
    pages_->addWidget(startingPage_);

    // The permission screen: what is missing, a fresh check, and the choice not to be asked.
    permissionPage_ = new QWidget(pages_);
    auto* pl = new QVBoxLayout(permissionPage_);
    pl->addStretch(1);
    auto* title = new QLabel(tr("Dovovo needs these permissions to record"), permissionPage_);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    title->setFont(big);
    pl->addWidget(title, 0, Qt::AlignHCenter);
    auto* list = new QLabel(permissionPage_);
    list->setObjectName("permissionList");
    list->setTextFormat(Qt::RichText);
    pl->addWidget(list, 0, Qt::AlignHCenter);
    auto* again = new QPushButton(tr("Check Again"), permissionPage_);
    pl->addWidget(again, 0, Qt::AlignHCenter);
    auto* dontShow = new QCheckBox(tr("Don't show this again"), permissionPage_);
    pl->addWidget(dontShow, 0, Qt::AlignHCenter);
    pl->addStretch(1);
    connect(again, &QPushButton::clicked, this, [this] { permissions_->checkForChangedPermissions(); });
    connect(dontShow, &QCheckBox::toggled, this,
            [](bool on) { Preferences::shared().setShowPermissionsDialogIfSomeAreMissing(!on); });
    auto fillList = [this, list] {
        QStringList rows;
        for (auto target : permissions_->requestedPermissions.get())
            rows << QString("%1 %2").arg(qtr::AskPermission::areAllGranted({target}) ? "\u2713" : "\u2717",
                                         QString::fromStdString(qtr::permissionName(target)));
        list->setText(rows.join("<br>"));
    };
    pages_->addWidget(permissionPage_);
    setCentralWidget(pages_);

    buildEditMenu();
    // View sits between File and Edit.
    const WindowSources& held = sources_.windows;
    viewMenu_ = new ViewMenu(*held.stores.store, *held.stores.installations, *held.delegate, this);
    QAction* editItem = nullptr;
    for (auto* action : menuBar()->actions())
        if (action->menu() && action->text().remove('&') == "Edit") editItem = action;
    menuBar()->insertMenu(editItem, viewMenu_);
    arrange_ = new ArrangeMenu(held.stores, this);
    menuBar()->addMenu(arrange_);
    help_ = new HelpMenu(sources_.help, this);
    menuBar()->addMenu(help_);
    buildWindowItems();
    // The about box (the application windows' own) shows this content.
    windowContents().about = [] { return makeAboutView(); };

    // The gate's observers: each queues an evaluation (the current value arrives at once).
    std::weak_ptr<bool> alive = alive_;
    observers_.insert(held.startupComplete->sink([this, alive](const bool& complete) {
        qtr::mainQueue().post([this, alive, complete] {
            if (alive.expired()) return;
            appStartupComplete_ = complete;
            QTR_LOG_INFO(permissionsLog(), "App startup complete: {}", tf(complete));
            setViewToShow();
        });
    }));
    observers_.insert(permissions_->privacyNeedsSettingUp.publisher().sink([this, alive, fillList](const bool& v) {
        qtr::mainQueue().post([this, alive, v, fillList] {
            if (alive.expired()) return;
            QTR_LOG_INFO(permissionsLog(), "Privacy needs setting up has changed to: {}", tf(v));
            fillList();
            setViewToShow();
        });
    }));
    observers_.insert(permissions_->permissionsHaveBeenTested.publisher().sink([this, alive, fillList](const bool& v) {
        qtr::mainQueue().post([this, alive, v, fillList] {
            if (alive.expired()) return;
            QTR_LOG_INFO(permissionsLog(), "Permissions have been tested has changed to: {}", tf(v));
            fillList();
            setViewToShow();
        });
    }));
    connect(qApp, &QApplication::applicationStateChanged, this, [this] { updateHidden(); });
    // Levels are metered while the window is on screen (minimising hides it too).
    LevelMetering::whileVisible(this);

    // Errors sent before the editing view exists wait for it in the window's queue.
    errors_ = std::make_shared<ErrorObservable>();
    observers_.insert(errors_->follow(*sources_.errors));
    // The Settings window's "Check for Updates" asks the delegate the holder holds then.
    *sources_.updateCheck = [delegate = held.delegate](bool beta) {
        if (auto* current = *delegate) current->checkForUpdates(beta, true, {});
    };
    // The global shortcuts, once per window; their handlers do nothing before the delegate is known.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        shortcuts_ = std::make_unique<GlobalShortcuts>(*held.delegate, *sources_.errors);
        shortcuts_->registerAll();
        *sources_.globalShortcuts = shortcuts_.get();
    }
}

MainWindow::~MainWindow() {
    if (shortcuts_ && *sources_.globalShortcuts == shortcuts_.get()) *sources_.globalShortcuts = nullptr;
    *sources_.updateCheck = {};
    *alive_ = false;
    alive_.reset();
    observers_.cancelAll();
    if (auto store = sources_.windows.stores.current(); store && store->undoManager() == undoManager_)
        store->setUndoManager(nullptr);
}

void MainWindow::startUp() {
    if (sources_.startUp) sources_.startUp();
    setViewToShow();
}

void MainWindow::setViewToShow() {
    const UIToShow before = view_;
    view_ = workOutNextView(before, appStartupComplete_, Preferences::shared().showPermissionsDialogIfSomeAreMissing(),
                            {permissions_->permissionsHaveBeenTested.get(), permissions_->privacyNeedsSettingUp.get()});
    QTR_LOG_INFO(qtr::Logging::loggerWithID("app"), "AppView: {} -> {}", caseName(before), caseName(view_));
    switch (view_) {
        case UIToShow::starting:
        case UIToShow::checkingPermissions: pages_->setCurrentWidget(startingPage_); break;
        case UIToShow::permssions:
            if (permissions_->showAsFloatingOverlay.get()) pages_->setCurrentWidget(startingPage_);
            else pages_->setCurrentWidget(permissionPage_);
            break;
        case UIToShow::app:
            if (!appStartupComplete_) break;
            if (!mainView_) {
                // The window's undo manager drives the store's undo steps (Edit ▸ Undo/Redo).
                if (auto store = sources_.windows.stores.current()) {
                    undoManager_ = std::make_shared<UndoManager>();
                    undoManager_->changed = [this, alive = std::weak_ptr<bool>(alive_)] {
                        if (!alive.expired()) updateUndoItems();
                    };
                    store->setUndoManager(undoManager_);
                }
                mainView_ = new MainView(mainViewEnvironment(sources_), pages_);
                mainView_->setErrorQueue(errors_);
                connect(mainView_, &MainView::titleChanged, this, [this](const QString& t) { setWindowTitle(t); });
                pages_->addWidget(mainView_);
                mainView_->refreshNow();
                updateUndoItems();
            }
            pages_->setCurrentWidget(mainView_);
            updateWindowItems();
            break;
    }
}

void MainWindow::buildWindowItems() {
    // File: the release notes, in the recording items' group before the application's items.
    QMenu* file = fileMenu();
    QAction* settings = nullptr;
    for (auto* action : file->actions())
        if (action->objectName() == QLatin1String("settingsAction")) settings = action;
    const auto actions = file->actions();
    const int at = settings ? static_cast<int>(actions.indexOf(settings)) : -1;
    QAction* before = at > 0 && actions[at - 1]->isSeparator() ? actions[at - 1] : settings;
    releaseNotes_ = new QAction(tr("Show Release Notes"), file);
    releaseNotes_->setObjectName("releaseNotesAction");
    file->insertAction(before, releaseNotes_);
    file->insertSeparator(releaseNotes_);
    connect(releaseNotes_, &QAction::triggered, this, [] {
        if (auto url = addressSetting(kReleaseNotesAddressKey)) QDesktopServices::openUrl(*url);
    });
    connect(file, &QMenu::aboutToShow, this, &MainWindow::updateWindowItems);

    // View: the window's toolbar and sidebar, after the menu's own closing divider.
    showToolbar_ = viewMenu_->addAction(tr("Show Toolbar"));
    showToolbar_->setCheckable(true);
    customizeToolbar_ = viewMenu_->addAction(tr("Customize Toolbar\u2026"));
    viewMenu_->addSeparator();
    showSidebar_ = viewMenu_->addAction(tr("Show Sidebar"));
    showSidebar_->setCheckable(true);
    showToolbar_->setToolTip(tr("Shows or hides the window's toolbar"));
    customizeToolbar_->setToolTip(tr("Chooses which groups the toolbar shows"));
    showSidebar_->setToolTip(tr("Shows or hides the properties column beside the preview"));
    for (auto* item : {showToolbar_, customizeToolbar_, showSidebar_}) item->setStatusTip(item->toolTip());
    // Each acts on the editing view as it is when chosen; the ticks then show what is kept.
    connect(showToolbar_, &QAction::triggered, this, [this](bool on) {
        if (mainView_ && view_ == UIToShow::app && mainView_->hasToolbar()) mainView_->setToolbarShown(on);
        updateWindowItems();
    });
    connect(customizeToolbar_, &QAction::triggered, this, [this] {
        if (mainView_ && view_ == UIToShow::app && mainView_->hasSidebar()) mainView_->customizeToolbar();
    });
    connect(showSidebar_, &QAction::triggered, this, [this](bool on) {
        if (mainView_ && view_ == UIToShow::app && mainView_->hasSidebar()) mainView_->setSidebarShown(on);
        updateWindowItems();
    });
    connect(viewMenu_, &QMenu::aboutToShow, this, &MainWindow::updateWindowItems);
    updateWindowItems();
}

void MainWindow::updateWindowItems() {
    releaseNotes_->setEnabled(addressSetting(kReleaseNotesAddressKey).has_value());
    const MainView* view = mainView_ && view_ == UIToShow::app ? mainView_ : nullptr;
    showToolbar_->setChecked(MainView::toolbarShown());
    showToolbar_->setEnabled(view && view->hasToolbar());
    customizeToolbar_->setEnabled(view && view->hasSidebar() && MainView::toolbarShown());
    showSidebar_->setChecked(MainView::sidebarShown());
    showSidebar_->setEnabled(view && view->hasSidebar());
}

void MainWindow::buildEditMenu() {
    QMenu* edit = nullptr;
    for (auto* action : menuBar()->actions())
        if (action->menu() && action->text().remove('&') == "Edit") edit = action->menu();
    if (!edit) edit = menuBar()->addMenu(tr("&Edit"));
    QAction* first = edit->actions().isEmpty() ? nullptr : edit->actions().first();
    undo_ = new QAction(tr("Undo"), edit);
    undo_->setShortcut(QKeySequence::Undo);
    redo_ = new QAction(tr("Redo"), edit);
    redo_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    auto* remove = new QAction(tr("Delete"), edit);
    remove->setShortcut(QKeySequence::Delete);
    edit->insertAction(first, undo_);
    edit->insertAction(first, redo_);
    edit->insertSeparator(first);
    edit->insertAction(first, remove);
    connect(undo_, &QAction::triggered, this, [this] {
        if (undoManager_ && undoManager_->canUndo()) undoManager_->undo();
    });
    connect(redo_, &QAction::triggered, this, [this] {
        if (undoManager_ && undoManager_->canRedo()) undoManager_->redo();
    });
    connect(remove, &QAction::triggered, this, [this] {
        if (view_ == UIToShow::app && mainView_ && mainView_->mode() == "advanced")
            deleteSelectedLayer(sources_.windows.stores.current().get());
    });
    updateUndoItems();
}

void MainWindow::updateUndoItems() {
    const bool canUndo = undoManager_ && undoManager_->canUndo();
    const bool canRedo = undoManager_ && undoManager_->canRedo();
    undo_->setEnabled(canUndo);
    redo_->setEnabled(canRedo);
    undo_->setText(canUndo && !undoManager_->undoActionName().empty()
                       ? tr("Undo %1").arg(QString::fromStdString(undoManager_->undoActionName()))
                       : tr("Undo"));
    redo_->setText(canRedo && !undoManager_->redoActionName().empty()
                       ? tr("Redo %1").arg(QString::fromStdString(undoManager_->redoActionName()))
                       : tr("Redo"));
}

void MainWindow::updateHidden() {
    auto state = *sources_.windows.appState;
    if (!state) return;
    bool hidden = true;
    for (auto* w : QApplication::topLevelWidgets())
        if (w->isWindow() && w->isVisible() && !w->isMinimized() && w->windowType() != Qt::Popup &&
            w->windowType() != Qt::ToolTip)
            hidden = false;
    state->setHidden(hidden);
}

void MainWindow::changeEvent(QEvent* event) {
    ShellMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) qtr::mainQueue().post([this, alive = std::weak_ptr<bool>(alive_)] {
            if (!alive.expired()) updateHidden();
        });
}

void MainWindow::hideEvent(QHideEvent* event) {
    ShellMainWindow::hideEvent(event);
    updateHidden();
}

void MainWindow::showEvent(QShowEvent* event) {
    ShellMainWindow::showEvent(event);
    updateHidden();
}

}  // namespace dovovo
