// Turns the keyboard events of one keypress layer into the text it shows: typed characters
// accumulate (at most 100 characters; a key more than 2 s after the last change starts a
// new text), held modifiers show as symbols ("⌘") or words ("<Command>"), special keys as
// symbols, the application's own global shortcuts are left out, and every change is
// published as a KeypressString. Subscribers pass each value through
// restartTimeoutTimer(value, 2.0), which makes the empty value (representsEmpty) follow 2 s
// after the last non-empty one.
//
// Times are seconds since startOfRecordingTime, read from the constructor's clock (the
// scheduler's host time); events carry host seconds too.
//
// Threads: a serialised object (its own recursive lock, in the manner of an actor); values
// are published inside it, on the calling thread (the keypress store's queue, or the
// clock's thread for the empty value). The inactivity timer runs on the clock's scheduler.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Keypress/InteractionEvent.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

// A global keyboard shortcut: a virtual key code and InteractionEvent modifier bits.
struct DOVOVO6_EXPORT KeyboardShortcut {
    std::uint16_t keyCode = 0;
    std::uint64_t modifierFlags = 0;
};
// The one rendering of shortcuts, used for stored shortcuts and events alike: modifier
// symbols then the key's text capitalised ("^⌥⇧⌘A"), "\uFFFD" when the key has no text.
DOVOVO6_EXPORT std::string shortcutText(const KeyboardShortcut& shortcut);
// The text a virtual key code types on the ANSI layout without modifiers; none for keys
// that type nothing.
std::optional<std::string> characterForKeyCode(std::uint16_t keyCode);
// Resolves a global shortcut name to its keys; none when the name has no shortcut.
using KeyboardShortcutLookup = std::function<std::optional<KeyboardShortcut>(const std::string& name)>;

// Character counts, cuts and removals work on user-perceived characters.
DOVOVO6_EXPORT std::size_t characterCount(const std::string& text);

class DOVOVO6_EXPORT KeypressStringConstructor : public std::enable_shared_from_this<KeypressStringConstructor> {
public:
    struct KeypressString {
        std::string string;
        bool updatedLastStoredString = false;
        double time = 0;
        bool representsEmpty = false;
        friend bool operator==(const KeypressString&, const KeypressString&) = default;
    };
    struct Options {
        bool ignoreDuplicates = false, forceToUpperCase = false, restrictToSingleChar = false,
             useWordyModifiers = false, alwaysShowModifiers = false;
        // The layer's "textRenderOptions" bits 1, 2, 4, 8, 16.
        static Options fromBits(std::int64_t bits);
    };

    static constexpr std::size_t maximumStringLength = 100;
    static constexpr double clearStringAfterInactivityPeriod = 2.0;

    static std::shared_ptr<KeypressStringConstructor> make(Options options, std::shared_ptr<qtr::rx::Scheduler> clock);

    qtr::rx::Publisher<KeypressString> stringPublisher() const { return subject_.publisher(); }
    // The published values with the inactivity timer re-armed for each non-empty one: what
    // every subscriber uses.
    qtr::rx::Publisher<KeypressString> timedStringPublisher(double interval = 2.0);

    void addKeypress(const InteractionEvent& event);
    void setKeyCombinationsToIgnore(const std::vector<std::string>& shortcutNames, const KeyboardShortcutLookup& lookup);
    bool shouldIgnore(const InteractionEvent& event) const;
    std::string modifiersString(const InteractionEvent& event) const;
    static std::optional<std::string> functionKeyName(std::uint16_t keyCode);

    // Returns the value unchanged; re-arms the timer when its text is not empty.
    KeypressString restartTimeoutTimer(const KeypressString& value, double interval);
    void publishTimeout();

    void setOptions(Options options);
    Options options() const;
    // Empties the texts and restarts the time base now (render start, recording start).
    void reset();
    double startOfRecordingTime() const;
    std::string lastStoredString() const;
    std::vector<std::string> keyCombinationsToIgnore() const;
    double nowSeconds() const;

private:
    KeypressStringConstructor(Options options, std::shared_ptr<qtr::rx::Scheduler> clock);
    void addToStoredString(const std::string& s, double t);
    void publish(KeypressString value) { subject_.send(value); }

    mutable std::recursive_mutex mutex_;
    std::shared_ptr<qtr::rx::Scheduler> clock_;
    Options options_;
    double startOfRecordingTime_ = 0;
    double lastStoredStringTime_ = 0;
    std::string lastModifiersString_, lastPressedKeysWithoutModifiers_, lastStoredString_;
    std::vector<std::string> keyCombinationsToIgnore_;
    bool clearOnNextAddToStoredString_ = false;
    qtr::rx::PassthroughSubject<KeypressString> subject_;
    qtr::rx::Cancellable timeout_;
};

}  // namespace dovovo
