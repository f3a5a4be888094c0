// The advanced mode's side panel: the preset settings on top (when they are not in the
// toolbar), then "Layers" with the add-layer menu and one row per layer of the selected
// preset, then "Properties: <name>" with the selected layer's panel, or "No Layer Selected".
// With "propertiesAsOutline" on, rows are disclosure groups whose expanded state is kept in
// the user defaults ("layerDisclosureState") and no properties area follows the list.
//
// Rows are kept per layer identifier across refreshes, so a name being typed survives a
// store change. Every edit is one named undo step on the store, sent to the preset and
// layer as the store holds them when the edit happens: nothing is sent for a preset or
// layer that has gone meanwhile. Main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/PendingActionOperation.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Views/Properties/CropRow.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace qtr {
class UserDefaults;
}

namespace dovovo {

class AddLayerMenu;
class EditableText;
class Preferences;

// Makes the type panel of a layer (the layer property panels fill it); null: a placeholder
// naming the layer's type.
using LayerPanelFactory = std::function<QWidget*(Dovovo6Store&, const Preset&, const PresetLayer&)>;

// Which rows of the outline are expanded, by the layer identifier's upper-case text; kept
// whole under "layerDisclosureState" in the user defaults at every change. A stored value
// of another shape is ignored (and overwritten at the next change).
class DOVOVO6_EXPORT LayerDisclosureState {
public:
    static constexpr const char* kKey = "layerDisclosureState";
    explicit LayerDisclosureState(qtr::UserDefaults& defaults);
    bool isExpanded(const QUuid& layerID) const;
    void setExpanded(bool expanded, const QUuid& layerID);
    const std::map<std::string, bool>& values() const { return values_; }
    static std::string keyFor(const QUuid& layerID);

private:
    qtr::UserDefaults& defaults_;
    std::map<std::string, bool> values_;
};

// The symbol and tint of a layer's type icon.
struct LayerIcon {
    std::string symbol;
    std::optional<QColor> tint;
    friend bool operator==(const LayerIcon&, const LayerIcon&) = default;
};
LayerIcon layerIcon(const PresetLayer& layer, const CaptureDeviceDirectory& devices);

// The one-step edits of a layer the row offers; each finds the preset and the layer in the
// store's current state and sends nothing when either has gone. True when sent.
namespace layeredits {
// A new name: nothing for an empty text or the current name (canonically equal Unicode
// texts count as the same); otherwise "Change Name".
DOVOVO6_EXPORT bool rename(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID, const std::string& name);
// The automatic name, as "Reset Name"; nothing when the layer has none.
bool resetName(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID);
// The placement a type change queues: the initial size, then centring and fitting to the
// canvas when the new type is of another kind.
DOVOVO6_EXPORT std::vector<PendingActionOperation> typeChangeOperations(const Preset& preset, const PresetLayer& layer,
                                                         const LayerType& type);
// Another type as "Change Type"; a second selected area is refused with the store's message.
DOVOVO6_EXPORT bool changeType(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID, const LayerType& type);
// The visibility (layers with video) or the audio (the others) as "Show/Hide Layer" or
// "Mute/Unmute Layer".
bool setShown(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID, bool on);
// The rows at `from` moved before `to` (offsets of the layer array) as "Change Order";
// nothing when an offset no longer fits the preset.
DOVOVO6_EXPORT bool move(Dovovo6Store& store, const QUuid& presetID, const std::set<std::size_t>& from, std::size_t to);
}  // namespace layeredits

// One row of the layer list.
class DOVOVO6_EXPORT LayerRow : public QFrame {
    Q_OBJECT
public:
    LayerRow(Dovovo6Store& store, const QUuid& layerID, QWidget* parent = nullptr);
    const QUuid& layerID() const { return layerID_; }
    void showLayer(const Preset& preset, const PresetLayer& layer, bool selected, bool outline, bool expanded);

    EditableText* nameField() const { return name_; }
    QToolButton* typeButton() const { return type_; }
    QCheckBox* toggle() const { return toggle_; }
    QLabel* disconnected() const { return disconnected_; }
    QLabel* duplicate() const { return duplicate_; }
    QLabel* icon() const { return icon_; }
    QToolButton* disclosure() const { return disclosure_; }
    const LayerIcon& shownIcon() const { return shownIcon_; }

signals:
    // `listFocus`: the click was on the row itself (not into its name), so the list takes the
    // keyboard focus for Up and Down.
    void selectRequested(const QUuid& layerID, bool listFocus);
    void expandRequested(const QUuid& layerID, bool expanded);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildTypeMenu();

    Dovovo6Store& store_;
    QUuid layerID_;
    QUuid presetID_;
    std::size_t index_ = 0;
    QToolButton* disclosure_ = nullptr;
    QLabel* duplicate_ = nullptr;
    QLabel* icon_ = nullptr;
    EditableText* name_ = nullptr;
    QToolButton* type_ = nullptr;
    QCheckBox* toggle_ = nullptr;
    QLabel* disconnected_ = nullptr;
    std::string shownName_;
    LayerIcon shownIcon_;
    // What the row shows now, so an unchanged layer costs a comparison.
    std::optional<PresetLayer> shownLayer_;
    std::tuple<bool, bool, bool, std::size_t, QUuid> shownFlags_;
    QPoint pressAt_;
};

// The layer rows, and in outline mode the expanded layers' properties under their rows.
class DOVOVO6_EXPORT LayerListView : public QScrollArea {
    Q_OBJECT
public:
    LayerListView(Dovovo6Store& store, qtr::UserDefaults& defaults, QWidget* parent = nullptr);
    // Shows the preset's rows, making at most `newRowsAtMost` rows that are missing (the top
    // ones first); true when every layer of the preset has its row.
    bool showPreset(const std::optional<Preset>& preset, bool outline,
                    std::size_t newRowsAtMost = std::numeric_limits<std::size_t>::max());
    LayerRow* row(const QUuid& layerID) const;
    std::vector<LayerRow*> rows() const;
    LayerDisclosureState& disclosure() { return disclosure_; }
    // The insertion offset for a drop at `y` (viewport coordinates).
    std::size_t dropOffset(int y) const;
    // The outline's panels are made as the inspector's are (shown ones at their next showing).
    void setPanelFactory(LayerPanelFactory factory);
    void setCropRowEnvironment(CropRowEnvironment environment);
    // Outside the outline: as high as the rows, within 40 to 120 points.
    QSize sizeHint() const override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Dovovo6Store& store_;
    LayerDisclosureState disclosure_;
    QWidget* content_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    std::map<QUuid, LayerRow*> rows_;
    std::map<QUuid, QWidget*> outlinePanels_;
    LayerPanelFactory panelFactory_;
    CropRowEnvironment cropEnvironment_;
    std::optional<QUuid> presetID_;
    std::optional<Preset> shown_;
    bool outline_ = false;
    std::optional<int> rowsHeight_;
};

// The inspector frame: "Properties: <name>" (none in outline mode) and the slot of the
// selected layer's type panel, rebuilt whenever the selection projection changes.
class DOVOVO6_EXPORT LayerPropertiesView : public QWidget {
    Q_OBJECT
public:
    using PanelFactory = LayerPanelFactory;
    LayerPropertiesView(Dovovo6Store& store, QWidget* parent = nullptr);
    // The panel shown is made again with the new factory at the next showLayer.
    void setPanelFactory(PanelFactory factory) {
        factory_ = std::move(factory);
        panelIdentity_ = 0;
    }
    // What the capture layers' source rows (shown when no factory makes a panel) need.
    void setCropRowEnvironment(CropRowEnvironment environment) { cropEnvironment_ = std::move(environment); }
    void showLayer(const Preset& preset, const std::optional<PresetLayer>& layer, bool outline);
    QLabel* title() const { return title_; }
    QWidget* header() const { return header_; }
    QWidget* panel() const { return panel_; }
    // How many times the type panel was made (tests).
    int panelsMade() const { return panelsMade_; }

private:
    Dovovo6Store& store_;
    PanelFactory factory_;
    CropRowEnvironment cropEnvironment_;
    QWidget* header_ = nullptr;
    QLabel* title_ = nullptr;
    QVBoxLayout* slot_ = nullptr;
    QWidget* panel_ = nullptr;
    std::size_t panelIdentity_ = 0;
    int panelsMade_ = 0;
};

class DOVOVO6_EXPORT SidePanel : public QWidget {
    Q_OBJECT
public:
    // `presetSettings` (may be null) goes on top while "presetsAndOutputHorizontal" is off.
    SidePanel(Dovovo6Store& store, Preferences& preferences, QWidget* presetSettings = nullptr,
              QWidget* parent = nullptr);
    ~SidePanel() override;

    // Follows the state now (the panel also follows the store by itself).
    void refresh(const Dovovo6State& state);
    // Following the store, the rows of a preset just shown are made a few a turn (the top
    // ones first), so that a preset of many layers does not hold the event loop that long.
    static constexpr std::size_t kNewRowsPerTurn = 8;

    AddLayerMenu* addMenu() const { return addMenu_; }
    LayerListView* list() const { return list_; }
    LayerPropertiesView* properties() const { return properties_; }
    QLabel* noLayer() const { return noLayer_; }
    QWidget* layersHeader() const { return layersHeader_; }
    // Shows the add-layer failure alert "Could not add preset" (one at a time).
    void showAddLayerError(const QString& message);

private:
    // Whether every row is made.
    bool refresh(const Dovovo6State& state, std::size_t newRowsAtMost);
    // The store's state now, the rows that are still missing on the next turns.
    void followStore();

    Dovovo6Store& store_;
    Preferences& preferences_;
    QWidget* presetSettings_ = nullptr;
    QWidget* layersHeader_ = nullptr;
    AddLayerMenu* addMenu_ = nullptr;
    LayerListView* list_ = nullptr;
    LayerPropertiesView* properties_ = nullptr;
    QScrollArea* propertiesScroll_ = nullptr;
    QLabel* noLayer_ = nullptr;
    QPointer<QWidget> alert_;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool pending_ = false;
};

}  // namespace dovovo
