// The recording groups of the main window's toolbar: "Recording Options" (naming the
// selected preset's video settings; its popover holds the options and the summary of what
// will be captured; closed while a recording is under way), the record button and the running
// time; and the "Recordings" history button. Plus the application's own wiring of the
// controls: its stores, its delegate and the desktop's file actions. Main thread.
#pragma once

#include <memory>

#include <QToolButton>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Interface/Projections/PresetProjections.h"
#include "Dovovo6/Views/Extensions/ElidingToolButton.h"
#include "Dovovo6/Views/Recording/RecordingControls.h"
#include "Dovovo6/Views/Recording/RecordingHistoryViews.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace dovovo {

class AppDelegate;
class ControlPopover;
class RecordingButton;
class RecordingTime;

// Its text, the summary, may be drawn shortened when the row it is in is short of room (the
// whole summary is then its tooltip).
class DOVOVO6_EXPORT RecordingOptionsButton : public ElidingToolButton {
    Q_OBJECT
public:
    explicit RecordingOptionsButton(RecordingControls controls, QWidget* parent = nullptr);
    ~RecordingOptionsButton() override;
    ControlPopover* popover() const { return popover_; }
    void refresh();

private:
    void openOptions();
    RecordingControls controls_;
    ControlPopover* popover_;
    std::shared_ptr<ObservableValue<PresetAndVideoSettingsProjection>> preset_;
    std::shared_ptr<ObservableValue<V6VideoRecordingState>> state_;
    qtr::rx::CancellableSet subscriptions_;
};

// "Recording Options", the record button and the time, side by side; the record button's
// presses go to the delegate as start and stop requests.
class DOVOVO6_EXPORT RecordToolbarGroup : public QWidget {
    Q_OBJECT
public:
    explicit RecordToolbarGroup(RecordingControls controls, QWidget* parent = nullptr);
    RecordingOptionsButton* options() const { return options_; }
    RecordingButton* recordButton() const { return record_; }
    RecordingTime* time() const { return time_; }

private:
    RecordingOptionsButton* options_;
    RecordingButton* record_;
    RecordingTime* time_;
};

// The built-in player's window for the movie or sound at `path`, shown and activated; it
// deletes itself when closed (its title bar's button, Escape or Ctrl+W).
DOVOVO6_EXPORT QWidget* openPlayerWindow(const QString& path);

// The controls of the running application: the stores, the preferences and the delegate.
RecordingControls applicationRecordingControls(AppDelegate* delegate, std::shared_ptr<Dovovo6Store> store,
                                               std::shared_ptr<V6VideoRecordingStore> recording,
                                               std::shared_ptr<RecordingHistoryStore> history, Preferences* preferences);
// The desktop's file actions, with the delegate's opening (as the preferences say, retried),
// the trim window the owner opens (`showTrimWindow`; empty: trimming does nothing) and the
// preview player.
RecordingFileActions applicationFileActions(AppDelegate* delegate, std::function<void(const QString&)> showTrimWindow);

}  // namespace dovovo
