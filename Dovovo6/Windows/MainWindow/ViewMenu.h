// The "View" menu's mode group: "Show Simple Mode" (Ctrl+Shift+S) and "Show Pro Mode"
// (Ctrl+Shift+P), each ticked in its mode; a divider; "Toggle Control Panel"
// (Ctrl+Shift+period) and "Toggle Preview" (Ctrl+Shift+V, only in the simple view); a
// divider. Choosing a mode item sets the mode its tick would give (the ticked one switches
// to the other view): one undo step "Set View Mode", announced on standard output as
// "presetModeBinding: set view mode to simple". A combination an assigned global shortcut
// holds for another action (Pause: Ctrl+Shift+P by default) is neither shown nor taken, and
// comes back when that shortcut changes; the control panel's own global shortcut leaves its
// item showing Ctrl+Shift+period. Before the application store exists the mode items change nothing.
// Main thread.
#pragma once

#include <memory>
#include <optional>

#include <QKeySequence>
#include <QMenu>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Interface/Projections/PresetsModeProjection.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

// The mode the menu shows and writes: the store's view mode, or a constant "simple" (writes
// change nothing) while there is no store.
class DOVOVO6_EXPORT ViewModeBinding {
public:
    explicit ViewModeBinding(std::optional<PresetsModeProjection> projection);
    PresetMode value() const;
    // A different mode: one undo step "Set View Mode" with the line on standard output; the
    // same mode, or no store: nothing.
    void setValue(PresetMode mode) const;

private:
    std::shared_ptr<Dovovo6Store> store_;
};

class AppDelegate;

// Whether an assigned global shortcut holds the combination, one acting as `sameAction`
// does aside.
bool heldByGlobalShortcut(const QKeySequence& keys, void (AppDelegate::*sameAction)() = nullptr);

class DOVOVO6_EXPORT ViewMenu : public QMenu {
    Q_OBJECT
public:
    // The mode follows the application store `installed` holds now and each one
    // `installations` tells of later; "Toggle Control Panel" goes to the delegate in the
    // holder `delegate`, read when chosen (nothing while it is null; it outlives the menu).
    ViewMenu(const std::shared_ptr<Dovovo6Store>& installed,
             const qtr::rx::CurrentValueSubject<std::shared_ptr<Dovovo6Store>>& installations, AppDelegate* const& delegate,
             QWidget* parent = nullptr);
    ~ViewMenu() override;

    QAction* showSimpleItem() const { return simple_; }
    QAction* showProItem() const { return pro_; }
    QAction* toggleControlPanelItem() const { return controlPanel_; }
    QAction* togglePreviewItem() const { return preview_; }
    // The binding the items use now.
    ViewModeBinding presetModeBinding() const;
    // Ticks, the preview item's state and the combinations, from the current state.
    void refresh();

private:
    void updateShortcuts();

    AppDelegate* const& delegate_;
    QAction* simple_ = nullptr;
    QAction* pro_ = nullptr;
    QAction* controlPanel_ = nullptr;
    QAction* preview_ = nullptr;
    std::shared_ptr<ObservableValue<std::optional<PresetsModeProjection>>> modeProjection_;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
