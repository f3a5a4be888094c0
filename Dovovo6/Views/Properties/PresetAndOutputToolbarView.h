// The preset and the main output settings of the selected preset, in two arrangements:
//
// PresetAndOutputToolbarView, a row of up to four toolbar items: "preset" (the preset picker,
// optionally after "Presets" and an arrow), "outSize" (the canvas-size menu with the
// "Cropped" badge), "renderSettings" (the frame-rate menu, 5 to 60) and "audio" (the audio
// preview device). Each item can be hidden from the row's context menu; the choice is kept
// under "tools" in the user defaults. The preset picker and the canvas size are disabled
// while a recording is busy (countdown, starting, recording, paused). Placed in a toolbar
// (placeItemsIn), each item is an item of that toolbar, which can hand them one by one,
// from the last, to its overflow button.
//
// PresetAndOutputSettingsView, the same controls as the side panel's "Preset" section, one
// line each (the picker with its management button, the canvas size, the rate, the audio).
//
//   auto* toolbar = new PresetAndOutputToolbarView(store, recording, {.makePresetPicker = ...}, parent);
//
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QPointer>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/RecordingStateStore.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"

class QToolBar;

namespace qtr {
class UserDefaults;
}

namespace dovovo {

class AppLevelAudioSettingsView;
class CaptureRateControl;
class OutputSizeSettingsView;

// Countdown, starting, recording and paused.
DOVOVO6_EXPORT bool isRecordingBusy(RecordingStatus status);

// The frame rates offered: 5, 10, 15, 20, 25, 30, 40, 50, 60.
DOVOVO6_EXPORT const std::vector<int>& renderRateOptions();

class DOVOVO6_EXPORT PresetAndOutputToolbarView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool showPresetLeftLabel = false;
        bool showPresetSelection = true;
        bool showCanvasSize = true;
        bool showFrameRate = true;
        bool showAudioPreviewDevice = true;
        // Makes the preset picker (none: no preset item).
        std::function<QWidget*(QWidget* parent)> makePresetPicker;
        // Where the hidden items are kept (the standard defaults when not given).
        qtr::UserDefaults* defaults = nullptr;
        // Where the audio item waits between following the store and showing it (Qt's timers
        // when not given).
        std::shared_ptr<qtr::rx::Scheduler> scheduler;
    };
    static constexpr const char* kItems[] = {"preset", "outSize", "renderSettings", "audio"};

    PresetAndOutputToolbarView(Dovovo6Store& store, std::shared_ptr<V6VideoRecordingStore> recording, Options options,
                               QWidget* parent = nullptr);
    ~PresetAndOutputToolbarView() override;

    // The item of that identifier (null when the options leave it out).
    QWidget* item(const std::string& identifier) const;
    QWidget* presetPicker() const { return picker_; }
    OutputSizeSettingsView* canvasSize() const { return size_; }
    bool itemShown(const std::string& identifier) const;
    void setItemShown(const std::string& identifier, bool shown);
    void applyRecordingStatus(RecordingStatus status);
    // Moves the items, in their order, into the toolbar (before `before`, null: at its end),
    // each as a toolbar item of its own; this view, left empty, stays hidden and keeps
    // following the recording and the kept choices. Returns the items' actions, in order.
    std::vector<QAction*> placeItemsIn(QToolBar* toolbar, QAction* before = nullptr);
    // The toolbar action of the item (null until placed, or when the options leave it out).
    QAction* itemAction(const std::string& identifier) const;
    // Shows or hides the placed items as a whole (each still as its kept choice says).
    void setItemsShown(bool shown);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    qtr::UserDefaults& defaults() const;
    void applyItemVisibility();
    void showItemsMenu(const QPoint& globalPosition);

    Options options_;
    QWidget* preset_ = nullptr;
    QWidget* picker_ = nullptr;
    OutputSizeSettingsView* size_ = nullptr;
    QWidget* rate_ = nullptr;
    AppLevelAudioSettingsView* audio_ = nullptr;
    // Once placed in a toolbar: each item's action there, in kItems order.
    std::vector<std::pair<std::string, QPointer<QAction>>> actions_;
    bool itemsShown_ = true;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class DOVOVO6_EXPORT PresetAndOutputSettingsView : public QWidget {
    Q_OBJECT
public:
    PresetAndOutputSettingsView(Dovovo6Store& store, std::shared_ptr<V6VideoRecordingStore> recording,
                                std::function<QWidget*(QWidget* parent)> makePresetPicker, QWidget* parent = nullptr);
    ~PresetAndOutputSettingsView() override;
    QWidget* presetRow() const { return presetRow_; }
    OutputSizeSettingsView* canvasSize() const { return size_; }
    AppLevelAudioSettingsView* audio() const { return audio_; }
    void applyRecordingStatus(RecordingStatus status);

private:
    QWidget* presetRow_ = nullptr;
    OutputSizeSettingsView* size_ = nullptr;
    AppLevelAudioSettingsView* audio_ = nullptr;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
