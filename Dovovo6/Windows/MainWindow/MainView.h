// The editing view of the main window, following the application store: "NO PRESET
// SELECTED" without a selection; in the advanced mode a properties column (preset picker,
// layer list) beside the preview column (the "tools" toolbar, the live canvas of the
// selected preset, the waiting-to-start line and the timer summary); in the simple mode its
// toolbar (the simple presets' picker, "Recordings") above the simple-mode content, which
// tells when it selected another preset on the switch from the advanced mode. Errors sent on
// the channel it is handed are shown in alerts, one at a time; the store's message for the
// user shows in a banner along the bottom edge.
// It reads the application store only through projections (the view mode, the selected
// preset and its layers, its recording set-up, the preset list) and redraws on a later turn
// when one of them or a preference changes; the side panel follows the store on its own.
// Main thread; made once the stores it is handed exist (its window makes it after start-up).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QListWidget>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include "Dovovo6/App/ApplicationStoreHolder.h"
#include "Dovovo6/App/UserVisibleError.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Interface/Projections/PresetProjections.h"
#include "Dovovo6/Interface/Projections/PresetsModeProjection.h"
#include "Dovovo6/Windows/MainWindow/MainWindowLogic.h"
#include "Dovovo6/Windows/MainWindow/PreviewCanvas.h"
#include "Dovovo6/Views/Extensions/ElidingToolButton.h"
#include "Dovovo6/Models2/RecordingHistory.h"
#include "Dovovo6/Models2/RecordingStateStore.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Rendering/GlobalApplicationState.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {
class ErrorBanner;
class ErrorObservable;
class ErrorPopup;
class LayerListView;
class PresetAndOutputToolbarView;
class RecordingOptionsButton;
class SidePanel;
class SimpleView;
class ToolbarOverflow;
}  // namespace dovovo

namespace dovovo {

class AppDelegate;

// What the main view reads, handed by the window that makes it (the main window unpacks its
// sources into one: mainViewEnvironment()). The stores are their owner's holders,
// read at each use, as the canvases the view makes read them; what they and the error
// channel are outlive the view.
struct MainViewEnvironment {
    // The application store (empty: "NO PRESET SELECTED" and no editing) and its
    // installations, which the view mode follows: both given.
    ApplicationStoreHolder stores;
    const std::shared_ptr<RenderingStore>& rendering;
    const std::shared_ptr<GlobalApplicationState>& appState;
    const std::shared_ptr<V6VideoRecordingStore>& recording;
    const std::shared_ptr<RecordingHistoryStore>& recordingHistory;
    // The errors the person must see; the view's alerts follow them.
    qtr::rx::PassthroughSubject<Dovovo6UserVisibleError>& errors;
    // What the record items, the history's files and the simple mode start, stop and open
    // through (null: they only show the state).
    AppDelegate* delegate = nullptr;
    // The date the automatic start is judged by (none: the system clock).
    std::function<std::chrono::system_clock::time_point()> now;
};

// The pull-down of presets of one mode (simple first, then by name; the divider name is a
// separator) and the preset management items, from the preset list projection. Choosing one
// is one step "Select Preset"; "Duplicate Preset" and "Delete Preset" act on the list's
// selected preset as the store holds it when chosen, one step each. A row short of room may
// narrow it: the name is then drawn shortened, whole in its text and tooltip.
class DOVOVO6_EXPORT PresetPicker : public ElidingToolButton {
    Q_OBJECT
public:
    // The items act on the store of the list each refresh hands it.
    PresetPicker(PresetMode mode, bool preventDeleteLast, QWidget* parent = nullptr);
    void refresh(const PresetListProjection& list);
    // The entries offered, in menu order (dividers included).
    const std::vector<PresetPickerEntry>& entries() const { return entries_; }

private:
    PresetMode mode_;
    bool preventDeleteLast_;
    std::vector<PresetPickerEntry> entries_;
};

class DOVOVO6_EXPORT MainView : public QWidget {
    Q_OBJECT
public:
    // The projections it shows, and the toolbar's audio item, are throttled (10 ms) on
    // `projectionScheduler`: the main queue's timers unless a test gives its own clock.
    explicit MainView(MainViewEnvironment environment, QWidget* parent = nullptr,
                      std::shared_ptr<qtr::rx::Scheduler> projectionScheduler = nullptr);
    ~MainView() override;

    // What it shows now: "noPreset", "advanced" or "simple".
    std::string mode() const { return mode_; }
    PresetPicker* picker() const { return picker_; }
    PreviewCanvas* canvas() const { return canvas_; }
    // The "tools" row: the preset and output items (preset, canvas size, rate, preview
    // device) in a toolbar of their own, which hands them to its "»" button ("More Toolbar
    // Items") when it has no room, and beside it "Recording Options", Record, the time and
    // the history in a toolbar that never overflows, so no width of the window loses them.
    // Short of room, the names in the items (preset, preview device) are drawn shortened
    // first, then the summary of "Recording Options", then the items go behind the "»"
    // button one by one from the last (the preview device first, the preset last).
    QToolBar* toolbar() const { return toolbar_; }
    QToolBar* recordToolbar() const { return recordToolbar_; }
    QToolButton* recordButton() const { return record_; }
    QToolButton* historyButton() const { return history_; }
    // The preset and output item of that identifier ("preset", "outSize", "renderSettings",
    // "audio"; null without a store or when not made), wherever it is now: in the row,
    // hidden behind the "»" button, or in its popup.
    QWidget* presetAndOutputItem(const std::string& identifier) const;
    // The preset and output items' actions in the tools toolbar, in row order.
    const std::vector<QAction*>& presetAndOutputItems() const { return presetItems_; }
    // The side panel (null without a store) and its layer list.
    SidePanel* sidePanel() const { return sidePanel_; }
    // The simple mode's content and toolbar (null without a store).
    SimpleView* simpleView() const { return simpleView_; }
    QToolBar* simpleToolbar() const { return simpleToolbar_; }
    LayerListView* layerList() const;
    QLabel* waitingLabel() const { return waiting_; }
    QLabel* timerLabel() const { return timer_; }
    // The errors not yet shown (the alert on screen has taken its own).
    const std::vector<Dovovo6UserVisibleError>& errors() const;
    ErrorPopup* errorPopup() const { return errorPopup_; }
    ErrorBanner* errorBanner() const { return errorBanner_; }
    // The toolbar groups' visibility ("presetAndOutput", "record", "history"), kept under "tools".
    bool toolbarGroupVisible(const std::string& group) const;
    void setToolbarGroupVisible(const std::string& group, bool visible);
    // The groups a person can show or hide, in toolbar order: key and title.
    static const std::vector<std::pair<std::string, QString>>& toolbarGroups();
    // The window's toolbar (the "tools" row, or the simple mode's) and its sidebar (the
    // properties column of the advanced mode): each shown unless the person hid it, kept in
    // the user defaults ("showToolbar", "showSidebar") for the next launch.
    static bool toolbarShown();
    void setToolbarShown(bool shown);
    static bool sidebarShown();
    void setSidebarShown(bool shown);
    // The side of the properties column, kept under "propertiesPanelOnLeft" (left unless set
    // otherwise). While the transform debugging is on (the application state's flag), its
    // column takes the other side of the preview.
    static bool propertiesPanelOnLeft();
    QSplitter* columns() const { return split_; }
    QWidget* propertiesColumn() const { return properties_; }
    QWidget* previewColumn() const { return previewColumn_; }
    QWidget* transformDebugColumn() const { return transformDebug_; }
    // Whether the view has a toolbar now (the advanced columns or the simple content show)
    // and a sidebar (the advanced columns show).
    bool hasToolbar() const { return advancedShown_ || simpleShown_; }
    bool hasSidebar() const { return advancedShown_; }
    // The toolbar's customisation: a window-modal dialog "Customize Toolbar" with a switch
    // per group (applied and kept at once) and "Done". One at a time; returns the open one.
    QDialog* customizeToolbar();
    // Shows the errors of the window's queue (which holds those sent before the view
    // existed) instead of the view's own.
    void setErrorQueue(std::shared_ptr<ErrorObservable> queue);
    // Recomputes the timer warnings and errors (every 60 s, and on each preset change), against
    // the date it is handed.
    void recomputeTimer();
    // Follows the current state at once (tests; the store delivers on the main queue).
    void refreshNow();
    // How many times it redrew from its projections (tests).
    int redraws() const { return redraws_; }

signals:
    void titleChanged(QString title);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The view mode with the selected preset and its mode, of one state: what tells that the
    // switch to the simple mode chose another preset.
    struct PresetChoice {
        Dovovo6Store* store = nullptr;
        PresetMode viewMode = PresetMode::simple;
        std::optional<QUuid> presetID;
        std::optional<PresetMode> presetMode;
        PresetChoice(Dovovo6Store& store, const Dovovo6State& state);
        friend bool operator==(const PresetChoice&, const PresetChoice&) = default;
    };
    // What the view shows, as projections.
    struct Shown {
        std::optional<PresetsModeProjection> mode;
        std::optional<SelectedPresetAndLayersProjection> selection;
        std::optional<PresetAndVideoSettingsProjection> settings;
        std::optional<PresetListProjection> list;
        std::optional<PresetChoice> choice;
    };
    Shown observedNow() const;
    void scheduleRefresh();
    void buildToolbar();
    void applyToolbarVisibility();
    // Shows the toolbars and the properties column as the mode and the person's choices say.
    void applyBars();
    // Orders the columns by the side of the properties and shows the transform debugging.
    void arrangeColumns();
    void showToolbarMenu(QWidget* from, const QPoint& at);
    // Fits the preset and output items and "Recording Options" to the row's room: as many
    // items, from the first, as fit with their names and the options at their least widths
    // (the others go behind the "»" button); the room left goes to the options' summary
    // first, then to the names of the items in the row (each whole when it is enough).
    void fitToolbarNames();
    void refresh(const Shown& shown);
    void refreshRecording(const V6VideoRecordingState& state);

    std::shared_ptr<Dovovo6Store> store() const { return environment_.stores.current(); }

    const MainViewEnvironment environment_;
    // Null: the main queue's timers.
    std::shared_ptr<qtr::rx::Scheduler> projectionScheduler_;
    std::string mode_ = "noPreset";
    QLabel* noPreset_ = nullptr;
    QSplitter* split_ = nullptr;
    QWidget* properties_ = nullptr;
    QWidget* previewColumn_ = nullptr;
    QWidget* transformDebug_ = nullptr;
    PresetPicker* propertiesPicker_ = nullptr;
    PresetPicker* picker_ = nullptr;
    SidePanel* sidePanel_ = nullptr;
    PreviewCanvas* canvas_ = nullptr;
    QWidget* toolRow_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QToolBar* recordToolbar_ = nullptr;
    // The preset and output items (their view, null without a store) and their actions.
    PresetAndOutputToolbarView* presetView_ = nullptr;
    std::vector<QAction*> presetItems_;
    ToolbarOverflow* toolsOverflow_ = nullptr;
    std::vector<QPointer<ElidingToolButton>> toolbarNames_;
    // The widths of the items behind the "»" button the toolbar was last told of.
    std::vector<int> hiddenWidthsTold_;
    // "Recording Options" of the record toolbar.
    QPointer<RecordingOptionsButton> options_;
    QWidget* recordGroup_ = nullptr;
    QLabel* canvasInfo_ = nullptr;
    QToolButton* record_ = nullptr;
    QToolButton* history_ = nullptr;
    QLabel* waiting_ = nullptr;
    QLabel* timer_ = nullptr;
    ErrorBanner* errorBanner_ = nullptr;
    ErrorPopup* errorPopup_ = nullptr;
    std::shared_ptr<ErrorObservable> errorQueue_;
    qtr::rx::Cancellable errorFeed_;
    QTimer timerTick_;
    std::optional<TimerSettings> shownTimer_;
    SimpleView* simpleView_ = nullptr;
    QToolBar* simpleToolbar_ = nullptr;
    PresetPicker* simplePicker_ = nullptr;
    QPointer<PreviewCanvas> simplePreview_;
    std::optional<PresetChoice> lastChoice_;
    // What the last refresh showed: the advanced columns, the simple content.
    bool advancedShown_ = false;
    bool simpleShown_ = false;
    QPointer<QDialog> customize_;
    std::shared_ptr<ObservableValue<std::optional<PresetsModeProjection>>> modeObservable_;
    std::shared_ptr<ObservableValue<SelectedPresetAndLayersProjection>> selectionObservable_;
    std::shared_ptr<ObservableValue<PresetAndVideoSettingsProjection>> settingsObservable_;
    std::shared_ptr<ObservableValue<PresetListProjection>> listObservable_;
    std::shared_ptr<ObservableValue<PresetChoice>> choiceObservable_;
    bool refreshPending_ = false;
    int redraws_ = 0;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
