#include "Dovovo6/Windows/WindowTags.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include "Dovovo6/Models2/Dovovo6Store.h"
#include "platform/wm/WindowManagerHints.h"

namespace dovovo {

std::optional<WindowTags> windowTagFromRawValue(int raw) {
    if (raw < 0 || raw > static_cast<int>(WindowTags::presetDebugging)) return std::nullopt;
    return static_cast<WindowTags>(raw);
}

TaggedWindow::TaggedWindow(QWidget* parent) : QWidget(parent, Qt::Window) {}

TaggedPanel::TaggedPanel(QWidget* parent) : QWidget(parent, Qt::Tool) {}

ControlPanelWindow::ControlPanelWindow(QWidget* parent) : TaggedPanel(parent) {
    // Kept above the others and never focused: clicking it leaves the active window active.
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
}

void ControlPanelWindow::showEvent(QShowEvent* event) {
    TaggedPanel::showEvent(event);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    // Before the window manager maps it (read at mapping) and once it manages it (asked).
    qtr::platform::setOnAllDesktopsOutOfTaskbar(static_cast<std::uint32_t>(winId()));
    // KWin minimises a window transient for the application's group with the main window
    // and hides a tool window of a group without the keyboard: the panel is a group of its
    // own, or a desktop without a tray is left with no Stop on it. Qt sets the transience
    // as it maps the window, after this event: it goes once the mapping is done.
    qtr::platform::keepOutOfApplicationGroup(static_cast<std::uint32_t>(winId()), false);
    QTimer::singleShot(0, this, [this] {
        if (isVisible()) qtr::platform::keepOutOfApplicationGroup(static_cast<std::uint32_t>(winId()), true);
    });
    QTimer::singleShot(200, this, [this] {
        if (isVisible()) qtr::platform::setOnAllDesktopsOutOfTaskbar(static_cast<std::uint32_t>(winId()));
    });
}

void ControlPanelWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressedAt_ = event->globalPosition().toPoint();
    TaggedPanel::mousePressEvent(event);
}

void ControlPanelWindow::mouseMoveEvent(QMouseEvent* event) {
    // The move starts once the pointer is dragged: a plain click leaves the window where it is.
    if (pressedAt_ && (event->buttons() & Qt::LeftButton) &&
        (event->globalPosition().toPoint() - *pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
        pressedAt_.reset();
        if (windowHandle() && windowHandle()->startSystemMove()) {
            event->accept();
            return;
        }
    }
    TaggedPanel::mouseMoveEvent(event);
}

void ControlPanelWindow::mouseReleaseEvent(QMouseEvent* event) {
    pressedAt_.reset();
    TaggedPanel::mouseReleaseEvent(event);
}

RecordingPreviewWindow::RecordingPreviewWindow(const std::shared_ptr<Dovovo6Store>& store, QWidget* parent)
    : TaggedWindow(parent), store_(store) {
    // Undo and Redo while this window is active step through the application store's history.
    auto* undo = new QAction(tr("Undo"), this);
    undo->setShortcuts(QKeySequence::Undo);
    undo->setShortcutContext(Qt::WindowShortcut);
    connect(undo, &QAction::triggered, this, [this] {
        if (auto manager = undoManager(); manager && manager->canUndo()) manager->undo();
    });
    addAction(undo);
    auto* redo = new QAction(tr("Redo"), this);
    redo->setShortcuts(QKeySequence::Redo);
    redo->setShortcutContext(Qt::WindowShortcut);
    connect(redo, &QAction::triggered, this, [this] {
        if (auto manager = undoManager(); manager && manager->canRedo()) manager->redo();
    });
    addAction(redo);
}

std::shared_ptr<qtr::store::UndoManager> RecordingPreviewWindow::undoManager() const {
    auto store = store_;
    return store ? store->undoManager() : nullptr;
}

}  // namespace dovovo
