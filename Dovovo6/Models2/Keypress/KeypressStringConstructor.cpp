#include "Dovovo6/Models2/Keypress/KeypressStringConstructor.h"

#include <QString>
#include <QTextBoundaryFinder>

#include "QTRShared2/LoggingBridge/Logging.h"

namespace dovovo {

namespace {
using KS = KeypressStringConstructor::KeypressString;

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

// Boundaries of user-perceived characters.
std::vector<qsizetype> graphemeBounds(const QString& text) {
    std::vector<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype p = 0; p >= 0; p = finder.toNextBoundary()) bounds.push_back(p);
    return bounds;
}

std::vector<std::string> characters(const std::string& text) {
    const QString qt = q(text);
    auto b = graphemeBounds(qt);
    std::vector<std::string> out;
    for (std::size_t i = 1; i < b.size(); ++i) out.push_back(s(qt.mid(b[i - 1], b[i] - b[i - 1])));
    return out;
}

std::string lastCharacters(const std::string& text, std::size_t n) {
    auto chars = characters(text);
    if (chars.size() <= n) return text;
    std::string out;
    for (std::size_t i = chars.size() - n; i < chars.size(); ++i) out += chars[i];
    return out;
}

std::string upper(const std::string& text) { return s(q(text).toUpper()); }

const std::map<std::uint16_t, std::string>& functionKeyNames() {
    static const std::map<std::uint16_t, std::string> names = [] {
        std::map<std::uint16_t, std::string> m;
        const std::vector<std::pair<std::uint16_t, std::string>> rows = {
            {36, "↩"}, {51, "⌫"}, {117, "⌦"}, {119, "↘"}, {53, "⎋"}, {114, "?⃝"}, {115, "↖"}, {49, " "}, {48, "⇥"},
            {116, "⇞"}, {121, "⇟"}, {126, "↑"}, {124, "→"}, {125, "↓"}, {123, "←"}};
        for (auto& r : rows) m.insert(r);
        const std::uint16_t fkeys[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109,
                                       103, 111, 105, 107, 113, 106, 64, 79, 80, 90};
        for (int i = 0; i < 20; ++i) m[fkeys[i]] = "F" + std::to_string(i + 1);
        const std::uint16_t digits[] = {82, 83, 84, 85, 86, 87, 88, 89, 91, 92};
        for (int i = 0; i < 10; ++i) m[digits[i]] = std::to_string(i) + "\u20E3";
        const std::vector<std::pair<std::uint16_t, std::string>> pad = {{71, "☒"}, {65, "."}, {75, "/"}, {76, "↩"},
                                                                        {81, "="}, {78, "-"}, {67, "*"}, {69, "+"}};
        for (auto& [code, text] : pad) m[code] = text + "\u20E3";
        return m;
    }();
    return names;
}

}  // namespace

std::size_t characterCount(const std::string& text) { return characters(text).size(); }

std::optional<std::string> characterForKeyCode(std::uint16_t keyCode) {
    static const std::map<std::uint16_t, std::string> ansi = {
        {0, "a"},  {11, "b"}, {8, "c"},  {2, "d"},  {14, "e"}, {3, "f"},  {5, "g"},  {4, "h"},  {34, "i"},
        {38, "j"}, {40, "k"}, {37, "l"}, {46, "m"}, {45, "n"}, {31, "o"}, {35, "p"}, {12, "q"}, {15, "r"},
        {1, "s"},  {17, "t"}, {32, "u"}, {9, "v"},  {13, "w"}, {7, "x"},  {16, "y"}, {6, "z"},  {29, "0"},
        {18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}, {23, "5"}, {22, "6"}, {26, "7"}, {28, "8"}, {25, "9"},
        {27, "-"}, {24, "="}, {33, "["}, {30, "]"}, {42, "\\"}, {41, ";"}, {39, "'"}, {43, ","}, {47, "."},
        {44, "/"}, {50, "`"}};
    if (auto it = ansi.find(keyCode); it != ansi.end()) return it->second;
    if (auto name = KeypressStringConstructor::functionKeyName(keyCode)) return name;
    return std::nullopt;
}

std::string shortcutText(const KeyboardShortcut& shortcut) {
    const auto m = carbonModifierFlags(shortcut.modifierFlags);
    std::string text;
    if (m & 4096) text += "^";
    if (m & 2048) text += "⌥";
    if (m & 512) text += "⇧";
    if (m & 256) text += "⌘";
    auto key = characterForKeyCode(shortcut.keyCode);
    text += key ? upper(*key) : std::string("\uFFFD");
    return text;
}

KeypressStringConstructor::Options KeypressStringConstructor::Options::fromBits(std::int64_t bits) {
    Options o;
    o.ignoreDuplicates = bits & 1;
    o.forceToUpperCase = bits & 2;
    o.restrictToSingleChar = bits & 4;
    o.useWordyModifiers = bits & 8;
    o.alwaysShowModifiers = bits & 16;
    return o;
}

std::shared_ptr<KeypressStringConstructor> KeypressStringConstructor::make(Options options,
                                                                           std::shared_ptr<qtr::rx::Scheduler> clock) {
    return std::shared_ptr<KeypressStringConstructor>(new KeypressStringConstructor(options, std::move(clock)));
}

KeypressStringConstructor::KeypressStringConstructor(Options options, std::shared_ptr<qtr::rx::Scheduler> clock)
    : clock_(std::move(clock)), options_(options) {
    startOfRecordingTime_ = nowSeconds();
}

double KeypressStringConstructor::nowSeconds() const { return static_cast<double>(clock_->now()) / 1e9; }

std::optional<std::string> KeypressStringConstructor::functionKeyName(std::uint16_t keyCode) {
    auto& names = functionKeyNames();
    if (auto it = names.find(keyCode); it != names.end()) return it->second;
    return std::nullopt;
}

std::string KeypressStringConstructor::modifiersString(const InteractionEvent& event) const {
    std::lock_guard lock(mutex_);
    const auto f = event.modifierFlags;
    if (f == 0) return "";
    const bool w = options_.useWordyModifiers;
    std::string text;
    if (f & InteractionEvent::controlMask) text += w ? "<Control>" : "^";
    if (f & InteractionEvent::optionMask) text += w ? "<Option>" : "⌥";
    if (f & InteractionEvent::commandMask) text += w ? "<Command>" : "⌘";
    if (f & InteractionEvent::functionMask) text += "fn";
    if ((f & InteractionEvent::shiftMask) && (!text.empty() || options_.alwaysShowModifiers)) text += w ? "<Shift>" : "⇧";
    return text;
}

void KeypressStringConstructor::addToStoredString(const std::string& str, double t) {
    if (str.empty()) return;
    if (t - lastStoredStringTime_ > clearStringAfterInactivityPeriod) lastStoredString_.clear();
    std::string add, next;
    if (!options_.restrictToSingleChar) {
        add = (options_.ignoreDuplicates && str == lastPressedKeysWithoutModifiers_) ? std::string() : str;
        lastPressedKeysWithoutModifiers_ = str;
        if (clearOnNextAddToStoredString_) {
            lastStoredString_.clear();
            clearOnNextAddToStoredString_ = false;
        }
        next = lastStoredString_ + lastModifiersString_ + add;
    } else {
        next = lastModifiersString_ + str;
        add = str;
    }
    if (characterCount(next) > maximumStringLength) next = lastCharacters(next, maximumStringLength);
    if (!add.empty()) {
        lastStoredString_ = next;
        lastStoredStringTime_ = t;
    }
    publish({next, !add.empty(), t, false});
}

void KeypressStringConstructor::addKeypress(const InteractionEvent& event) {
    std::lock_guard lock(mutex_);
    const double t = event.timestamp - startOfRecordingTime_;
    if (event.type == InteractionEvent::flagsChanged) {
        const auto now = modifiersString(event);
        bool released = false;
        if (!lastModifiersString_.empty() && characterCount(now) < characterCount(lastModifiersString_)) {
            released = true;
            const QString last = q(lastModifiersString_);
            for (const auto& c : characters(now)) released = released && last.contains(q(c));
        }
        lastModifiersString_ = now;
        if (!released && options_.alwaysShowModifiers) {
            clearOnNextAddToStoredString_ = true;
            lastStoredString_ = lastModifiersString_;
            lastStoredStringTime_ = t;
            publish({lastModifiersString_, true, t, false});
        }
        return;
    }
    std::string keys;
    if (event.type == InteractionEvent::keyDown || event.type == InteractionEvent::keyUp) {
        keys = event.charactersIgnoringModifiers;
        if (event.modifierFlags & InteractionEvent::shiftMask) keys = upper(keys);
        if (options_.forceToUpperCase) keys = upper(keys);
        if (event.type == InteractionEvent::keyUp) return;
        if (keys.empty()) {
            // Keys that type no text on X11 (arrows, F keys, Home, Insert, the keypad without
            // Num Lock) still show their names.
            if (auto name = functionKeyName(event.keyCode); name && !shouldIgnore(event)) addToStoredString(*name, t);
            return;
        }
    }
    if (options_.restrictToSingleChar && (event.isARepeat || keys == lastPressedKeysWithoutModifiers_))
        keys = lastStoredString_;

    const bool modifierHeld = event.modifierFlags != 0;
    const bool wordy = options_.useWordyModifiers;
    for (const auto& ch : characters(keys)) {
        const bool ascii = ch.size() == 1 && static_cast<unsigned char>(ch[0]) < 128;
        const int code = ascii ? ch[0] : -1;
        if (code == 3 || code == 13) {
            addToStoredString(!options_.alwaysShowModifiers ? "↩ " : (wordy ? "<Return>" : "↩"), t);
        } else if (code == 9) {
            addToStoredString(!options_.alwaysShowModifiers ? "⇥" : (wordy ? "<Tab>" : "⇥"), t);
        } else if (code == 27) {
            addToStoredString(wordy ? "<Esc>" : "␛", t);
        } else if (code == 32) {
            addToStoredString(!modifierHeld ? " " : (wordy ? "<Space>" : "␣"), t);
        } else if (code == 127) {
            if (modifierHeld) {
                addToStoredString(wordy ? "<Del>" : "⌫", t);
            } else if (!lastStoredString_.empty()) {
                auto chars = characters(lastStoredString_);
                chars.pop_back();
                lastStoredString_.clear();
                for (auto& c : chars) lastStoredString_ += c;
                lastStoredStringTime_ = t;
                publish({lastStoredString_, true, t, false});
            }
        } else {
            if (shouldIgnore(event)) return;
            addToStoredString(functionKeyName(event.keyCode).value_or(ch), t);
        }
    }
}

void KeypressStringConstructor::setKeyCombinationsToIgnore(const std::vector<std::string>& shortcutNames,
                                                           const KeyboardShortcutLookup& lookup) {
    std::vector<std::string> texts;
    for (const auto& name : shortcutNames) {
        if (!lookup) break;
        if (auto shortcut = lookup(name)) texts.push_back(shortcutText(*shortcut));
    }
    std::lock_guard lock(mutex_);
    keyCombinationsToIgnore_ = std::move(texts);
}

bool KeypressStringConstructor::shouldIgnore(const InteractionEvent& event) const {
    const auto text = shortcutText({event.keyCode, event.modifierFlags});
    std::lock_guard lock(mutex_);
    for (const auto& t : keyCombinationsToIgnore_)
        if (t == text) return true;
    return false;
}

KS KeypressStringConstructor::restartTimeoutTimer(const KS& value, double interval) {
    if (value.string.empty()) return value;
    std::lock_guard lock(mutex_);
    std::weak_ptr<KeypressStringConstructor> weak = weak_from_this();
    timeout_ = clock_->scheduleAfter(qtr::Nanoseconds(static_cast<std::int64_t>(interval * 1e9)), [weak] {
        if (auto self = weak.lock()) self->publishTimeout();
    });
    return value;
}

void KeypressStringConstructor::publishTimeout() {
    std::lock_guard lock(mutex_);
    publish({"", false, nowSeconds() - startOfRecordingTime_, true});
}

qtr::rx::Publisher<KS> KeypressStringConstructor::timedStringPublisher(double interval) {
    std::weak_ptr<KeypressStringConstructor> weak = weak_from_this();
    return stringPublisher().map([weak, interval](const KS& value) {
        if (auto self = weak.lock()) return self->restartTimeoutTimer(value, interval);
        return value;
    });
}

void KeypressStringConstructor::setOptions(Options options) {
    std::lock_guard lock(mutex_);
    options_ = options;
}

KeypressStringConstructor::Options KeypressStringConstructor::options() const {
    std::lock_guard lock(mutex_);
    return options_;
}

void KeypressStringConstructor::reset() {
    qtr::rx::Cancellable stale;
    std::lock_guard lock(mutex_);
    stale = std::move(timeout_);
    lastStoredString_.clear();
    lastModifiersString_.clear();
    lastPressedKeysWithoutModifiers_.clear();
    lastStoredStringTime_ = 0;
    startOfRecordingTime_ = nowSeconds();
    clearOnNextAddToStoredString_ = false;
}

double KeypressStringConstructor::startOfRecordingTime() const {
    std::lock_guard lock(mutex_);
    return startOfRecordingTime_;
}

std::string KeypressStringConstructor::lastStoredString() const {
    std::lock_guard lock(mutex_);
    return lastStoredString_;
}

std::vector<std::string> KeypressStringConstructor::keyCombinationsToIgnore() const {
    std::lock_guard lock(mutex_);
    return keyCombinationsToIgnore_;
}

}  // namespace dovovo
