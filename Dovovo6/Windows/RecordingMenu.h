// What every recording menu shares: the recording-state proxy the menus read, the group
// of recording items (start, stop, pause, resume, abort, toggle control panel) enabled by
// the recording status, the Settings item, the delegate's menu validation by item tag, and
// the status image with the running time. Main thread.
//
//   RecordingStateProxy proxy;
//   proxy.follow(context.optionalGlobalRecordingStore());
//   RecordingMenuItems items(context.appDelegate, menu, proxy); // enabled by the proxy's state
//   QImage label = makeStatusImage(statusLabelTime(proxy.state(), now), status);
//
// Every item sends its action to the delegate in the holder it is handed (the context's
// appDelegate), read when the item is chosen; without a delegate nothing is sent.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QObject>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/RecordingStateStore.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace dovovo {

class AppDelegate;

// Menu-item tags shared by every recording menu.
namespace menutag {
inline constexpr int startRecording = 100;
inline constexpr int stopRecording = 101;
inline constexpr int abortRecording = 102;
inline constexpr int settings = 103;
inline constexpr int quit = 104;
inline constexpr int pauseRecording = 106;
inline constexpr int resumeRecording = 107;
inline constexpr int toggleControlPanel = 108;
}  // namespace menutag

// The recording state one menu sees. Follows one recording state store at a time (the
// latest given): its current state first, then every change, on the main thread, repeats
// dropped. Before the first value (and without a store) it holds the initial state.
class DOVOVO6_EXPORT RecordingStateProxy : public QObject {
    Q_OBJECT
public:
    explicit RecordingStateProxy(QObject* parent = nullptr);
    ~RecordingStateProxy() override;

    const V6VideoRecordingState& state() const { return state_; }
    // Leaves the store followed so far; none goes back to the initial state.
    void follow(std::shared_ptr<V6VideoRecordingStore> store);

signals:
    void stateChanged();

private:
    void deliver(const V6VideoRecordingState& state, std::uint64_t generation);

    V6VideoRecordingState state_ = V6VideoRecordingState::initial();
    std::shared_ptr<V6VideoRecordingStore> store_;
    qtr::rx::Cancellable subscription_;
    std::uint64_t generation_ = 0;
};

// One entry of the recording group; a null title is a divider.
struct DOVOVO6_EXPORT RecordingItemSpec {
    const char* title;
    int tag;                    // 0: none
    const char* shortcutName;   // the global shortcut shown; null: none
    void (AppDelegate::*action)();
    bool (*enabledWhen)(RecordingStatus);
};
// In menu order, ending with a divider.
const std::vector<RecordingItemSpec>& recordingItemSpecs();

// The combination shown for a global shortcut name ("startRecording", ...): the assigned
// one once a lookup is installed, else the default (none for "abortRecording").
using ShortcutLookup = std::function<QKeySequence(const std::string& name)>;
void setRecordingShortcutLookup(ShortcutLookup lookup);
QKeySequence recordingShortcut(const std::string& name);

// The recording group placed into a menu, kept enabled from the proxy's state.
class DOVOVO6_EXPORT RecordingMenuItems : public QObject {
    Q_OBJECT
public:
    // The shortcuts are shown; with Qt::WindowShortcut they also act in the menu's window,
    // but the toggle's (the View menu's item takes those). `delegate` outlives the items.
    RecordingMenuItems(AppDelegate* const& delegate, QMenu* menu, RecordingStateProxy& proxy,
                       Qt::ShortcutContext shortcutContext = Qt::WidgetShortcut);
    // The item carrying the tag (the toggle item has none: toggleControlPanelItem()).
    QAction* item(int tag) const;
    QAction* toggleControlPanelItem() const { return toggle_; }
    const std::vector<QAction*>& actions() const { return actions_; }
    void update();

private:
    RecordingStateProxy& proxy_;
    std::vector<std::pair<QAction*, bool (*)(RecordingStatus)>> items_;
    std::vector<QAction*> actions_;
    QAction* toggle_ = nullptr;
};

// "Settings...", tag 103: runs `show` (the owner opens its Settings window).
QAction* settingsMenuItem(QObject* parent, std::function<void()> show);

// The delegate's menu validation: true without a recording state store; otherwise by the
// item's tag and the store's status (any tag outside the table is enabled).
DOVOVO6_EXPORT bool validateMenuItem(const std::shared_ptr<V6VideoRecordingStore>& recording, int tag);
DOVOVO6_EXPORT bool validateMenuItem(const std::shared_ptr<V6VideoRecordingStore>& recording, const QAction* item);

// The symbol of a status ("circle", "timer.circle", ...).
DOVOVO6_EXPORT std::string statusSymbolName(RecordingStatus status);

// The time a status label shows: while waiting, the whole seconds left before the
// countdown (zero when unknown); otherwise the reference moment (the pause moment while
// paused, else `now`) less the start and the pauses.
DOVOVO6_EXPORT MediaTime statusLabelTime(const V6VideoRecordingState& state, MediaTime now,
                          std::optional<std::int64_t> secondsLeft);
DOVOVO6_EXPORT MediaTime statusLabelTime(const V6VideoRecordingState& state);

// 65 x 22 points: "Dovovo" above the time ("00:00" for an invalid time) and the status
// symbol at the right, black on transparent (a template image: only the shape counts).
DOVOVO6_EXPORT QImage makeStatusImage(const MediaTime& elapsed, RecordingStatus status, double devicePixelRatio = 1.0);
// Where makeStatusImage draws the symbol, in points from the top-left corner.
DOVOVO6_EXPORT QRect statusImageSymbolRect();

}  // namespace dovovo
