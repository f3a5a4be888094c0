// The "Arrange" menu: Set Position... (Ctrl+Alt+digit, keypad layout), Set Size...
// (Ctrl+Alt+Meta+digit), Fit to Canvas (Ctrl+Shift+F), the three resets, the 10-point moves
// (Ctrl+Shift+arrow) and the stacking order (Ctrl+Up, Ctrl+Down, To Front, To Back). Items
// are enabled from their groups' trackers. Given a preset and layer it acts on them (a
// per-layer menu); given neither it follows the selection.
#pragma once

#include <memory>
#include <optional>

#include <QMenu>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Windows/MainWindow/ArrangeCommands.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace dovovo {

class DOVOVO6_EXPORT ArrangeMenu : public QMenu {
    Q_OBJECT
public:
    // The commands act on the store in the holder.
    explicit ArrangeMenu(const ApplicationStoreHolder& stores, QWidget* parent = nullptr,
                         std::optional<Preset> preset = std::nullopt, std::optional<PresetLayer> layer = std::nullopt);
    ~ArrangeMenu() override;

    // Enables each item from its group's tracker.
    void updateEnabled();
    // The item with this title (submenus included), or null.
    QAction* item(const QString& title) const;

private:
    QAction* add(QMenu* menu, const QString& title, const QKeySequence& key, std::function<void()> run);

    ArrangeMenuCommands arrange_;
    PositionCommands position_;
    SizeCommands size_;
    FitCommands fit_;
    ResetTransformCommands reset_;
    ZOrderCommands zorder_;
    std::vector<QAction*> positionItems_, sizeItems_, moveItems_, zorderItems_;
    QAction* fitItem_ = nullptr;
    QAction* resetScaleItem_ = nullptr;
    QAction* resetAllItem_ = nullptr;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool updateQueued_ = false;
};

}  // namespace dovovo
