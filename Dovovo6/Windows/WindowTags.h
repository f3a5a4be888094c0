// The roles of the application's own windows, and the window classes that carry them:
// a tagged window, a tagged panel, the control panel (a tool window that never takes the
// focus, stays above the others on every desktop and is moved by dragging its
// background) and the preview window, whose Undo and Redo act on the application store's
// history. Main thread.
//
//   auto* panel = new ControlPanelWindow;      // tag controlPanel, level 1000
//   panel->setLevel(3);                        // ignored
//   auto* preview = new RecordingPreviewWindow;
//   preview->tag = WindowTags::recordingPreview;
//   preview->undoManager();                    // the application store's, or none
#pragma once

#include <memory>
#include <optional>

#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace qtr::store {
class UndoManager;
}

namespace dovovo {

class Dovovo6Store;

enum class WindowTags : int {
    mainAppWindow = 0,
    controlPanel = 1,
    recordingPreview = 2,
    statistics = 3,
    presetDebugging = 4,
};

// The tag of a raw value; none outside 0...4.
DOVOVO6_EXPORT std::optional<WindowTags> windowTagFromRawValue(int raw);

class DOVOVO6_EXPORT TaggedWindow : public QWidget {
public:
    explicit TaggedWindow(QWidget* parent = nullptr);
    WindowTags tag = WindowTags::mainAppWindow;
};

// A tool window: a utility frame, out of the task bar.
class DOVOVO6_EXPORT TaggedPanel : public QWidget {
public:
    explicit TaggedPanel(QWidget* parent = nullptr);
    WindowTags tag = WindowTags::controlPanel;
};

class DOVOVO6_EXPORT ControlPanelWindow : public TaggedPanel {
public:
    // The screen-saver level: above floating and status windows.
    static constexpr int kLevel = 1000;

    explicit ControlPanelWindow(QWidget* parent = nullptr);

    bool canBecomeKey() const { return false; }
    bool canBecomeMain() const { return false; }
    int level() const { return kLevel; }
    void setLevel(int) {}
    bool isMovableByWindowBackground() const { return true; }
    void setMovableByWindowBackground(bool) {}

protected:
    void showEvent(QShowEvent* event) override;
    // Dragging the background (not a control) is the window manager's move.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<QPoint> pressedAt_;
};

class DOVOVO6_EXPORT RecordingPreviewWindow : public TaggedWindow {
public:
    // `store`: the holder of the application store, read at each Undo and Redo (it outlives
    // the window).
    explicit RecordingPreviewWindow(const std::shared_ptr<Dovovo6Store>& store, QWidget* parent = nullptr);
    // The undo manager the held application store records into; none without a store
    // (or before one is attached to it): Undo and Redo then do nothing.
    std::shared_ptr<qtr::store::UndoManager> undoManager() const;

private:
    const std::shared_ptr<Dovovo6Store>& store_;
};

}  // namespace dovovo
