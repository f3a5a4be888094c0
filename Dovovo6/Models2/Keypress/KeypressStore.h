// The one place through which the keyboard reaches the keypress layers: one constructor per
// keypress layer (keyed by the layer's id as upper-case UUID text), fed with every tapped
// event unless the recording is paused, and an activity signal for the keypress animation
// (true on every key event, one false 2.2 s after the last one).
//
//   auto& store = dovovo::KeypressStore::shared();
//   store.startListeningForKeypressesFromEventTap(tap);       // once, at launch
//   auto c = store.getOrCreateKeypressConstructor(layerKey);   // the text source, captions
//
// Threads: the store's state is guarded by its own lock, so any thread may call it. Tapped
// events arrive on the main thread, where the activity signal is sent; they are then handled
// one at a time, in tap order, on the store's queue "com.qtr.KeypressStore". Timers run on
// the store's clock (a scheduler; the main queue's in the application, a manual one in
// tests and tools).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Keypress/KeypressConstructorAndSubtitles.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "Dovovo6/Models/PauseInfo.h"

namespace qtr {
class EventTap;
}

namespace dovovo {

class DOVOVO6_EXPORT KeypressStore : public std::enable_shared_from_this<KeypressStore> {
public:
    static constexpr double activityPeriod = 2.2;

    // Made once, on first use, with the main queue's clock.
    static KeypressStore& shared();
    static std::shared_ptr<KeypressStore> make(std::shared_ptr<qtr::rx::Scheduler> clock);
    ~KeypressStore();

    void startListeningForKeypressesFromEventTap(const std::shared_ptr<qtr::EventTap>& tap);
    // Events in order; what the tap listener does on the store's queue, and what tools
    // replaying events call directly.
    void handleInteractionEvent(const InteractionEvent& event);
    // The activity logic for one tapped event (the tap listener runs it on the main thread).
    void noteActivity(bool isKeyEvent);

    std::shared_ptr<KeypressConstructorAndSubtitles> getOrCreateKeypressConstructor(const std::string& key);
    std::shared_ptr<KeypressConstructorAndSubtitles> keypressConstructor(const std::string& key) const;
    void removeKeypressConstructor(const std::string& key);
    std::vector<std::string> keys() const;

    // The application's own global shortcuts that keypress layers leave out: start, stop,
    // pause and resume recording, in this order (aborting a recording is not among them).
    static const std::vector<std::string>& recordingShortcutNames();
    void setIgnoredKeys(std::vector<std::string> shortcutNames);
    std::vector<std::string> ignoredKeys() const;
    void setShortcutLookup(KeyboardShortcutLookup lookup);
    void applyIgnoredKeysToConstructors();
    // Empties every constructor's cues and texts and restarts their time base; ends a pause.
    void resetAllConstructors();

    PauseInfo pauseInfo() const;
    void setPauseInfo(PauseInfo info);

    qtr::rx::Publisher<bool> animationPublisher() const { return animation_.publisher(); }
    const std::shared_ptr<qtr::rx::Scheduler>& clock() const { return clock_; }

private:
    explicit KeypressStore(std::shared_ptr<qtr::rx::Scheduler> clock);

    std::shared_ptr<qtr::rx::Scheduler> clock_;
    mutable std::mutex mutex_;
    // Insertion order is the order events are handed out.
    std::vector<std::pair<std::string, std::shared_ptr<KeypressConstructorAndSubtitles>>> constructors_;
    PauseInfo pauseInfo_;
    std::vector<std::string> ignoredKeys_;
    KeyboardShortcutLookup shortcutLookup_;
    qtr::rx::PassthroughSubject<bool> animation_;
    qtr::rx::Cancellable activityTimer_;
    qtr::rx::CancellableSet subscriptions_;
    std::unique_ptr<qtr::SerialQueue> queue_;
};

}  // namespace dovovo
