#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Dovovo6/Models2/Keypress/RecordingShortcuts.h"
#include "Dovovo6/Models2/Keypress/KeypressStore.h"
#include "QTRShared2/Runtime/tests/DataFileFixtures.h"

using namespace dovovo;
using KS = KeypressStringConstructor::KeypressString;
using Options = KeypressStringConstructor::Options;

namespace {

constexpr std::uint64_t kShift = InteractionEvent::shiftMask, kCmd = InteractionEvent::commandMask,
                        kCtrl = InteractionEvent::controlMask;

InteractionEvent key(double t, std::uint16_t code, std::string chars, std::uint64_t mods = 0, bool repeat = false) {
    return {InteractionEvent::keyDown, code, t, std::move(chars), mods, repeat};
}
InteractionEvent flags(double t, std::uint64_t mods) { return {InteractionEvent::flagsChanged, 56, t, "", mods, false}; }
InteractionEvent click(double t) { return {1, 0, t, "", 0, false}; }

struct Recorder {
    std::shared_ptr<qtr::rx::VirtualTimeScheduler> clock = std::make_shared<qtr::rx::VirtualTimeScheduler>(0);
    std::shared_ptr<KeypressStringConstructor> constructor;
    std::vector<KS> values;
    qtr::rx::Cancellable sub;
    explicit Recorder(Options o = {}) : constructor(KeypressStringConstructor::make(o, clock)) {
        sub = constructor->timedStringPublisher(2.0).sink([this](const KS& v) { values.push_back(v); });
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (auto& v : values) out.push_back(v.string);
        return out;
    }
};

Options with(bool dupes, bool upper, bool single, bool wordy, bool always) { return {dupes, upper, single, wordy, always}; }

}  // namespace

TEST(KeypressStringConstructor, TextsForTheDocumentedCases) {
    struct Case {
        const char* name;
        Options options;
        std::vector<InteractionEvent> events;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"typing accumulates", {}, {key(1, 0, "a"), key(1.1, 11, "b"), key(1.2, 8, "c")}, {"a", "ab", "abc"}},
        {"a pause over 2 s starts again", {}, {key(1, 0, "a"), key(1.1, 11, "b"), key(3.7, 8, "c")}, {"a", "ab", "c"}},
        {"command c", {}, {flags(1, kCmd), key(1.1, 8, "c", kCmd)}, {"⌘c"}},
        {"command shift c", {}, {flags(1, kCmd | kShift), key(1.1, 8, "c", kCmd | kShift)}, {"⌘⇧C"}},
        {"shift alone shows nothing", {}, {flags(1, kShift), key(1.1, 0, "a", kShift)}, {"A"}},
        {"shift alone always shown", with(0, 0, 0, 0, 1), {flags(1, kShift)}, {"⇧"}},
        {"always shown modifiers start a fresh text", with(0, 0, 0, 0, 1),
         {key(0.5, 0, "a"), flags(1, kCmd), key(1.1, 8, "c", kCmd)}, {"a", "⌘", "⌘c"}},
        {"letting one of two go publishes nothing", with(0, 0, 0, 0, 1),
         {flags(1, kCmd | kCtrl), flags(1.1, kCmd)}, {"^⌘"}},
        {"wordy modifiers", with(0, 0, 0, 1, 0), {flags(1, kCtrl), key(1.1, 0, "a", kCtrl)}, {"<Control>a"}},
        {"duplicates ignored", with(1, 0, 0, 0, 0), {key(1, 0, "a"), key(1.1, 0, "a")}, {"a", "a"}},
        {"single char", with(0, 0, 1, 0, 0), {key(1, 0, "a"), key(1.1, 11, "b"), key(1.2, 11, "b", 0, true)},
         {"a", "b", "b"}},
        {"force upper case", with(0, 1, 0, 0, 0), {key(1, 0, "a")}, {"A"}},
        {"return by default", {}, {key(1, 36, "\r")}, {"↩ "}},
        {"return always shown", with(0, 0, 0, 0, 1), {key(1, 36, "\r")}, {"↩"}},
        {"return wordy", with(0, 0, 0, 1, 1), {key(1, 36, "\r")}, {"<Return>"}},
        {"tab, escape, space", {}, {key(1, 48, "\t"), key(1.1, 53, "\x1b"), key(1.2, 49, " ")}, {"⇥", "⇥␛", "⇥␛ "}},
        {"delete removes one character", {}, {key(1, 0, "a"), key(1.1, 11, "b"), key(1.2, 51, "\x7f")},
         {"a", "ab", "a"}},
        {"delete on nothing publishes nothing", {}, {key(1, 51, "\x7f")}, {}},
        {"function and keypad keys", {}, {key(1, 96, "\uF708"), key(1.1, 89, "7")}, {"F5", "F57\u20E3"}},
        {"keys without text show their names", {},
         {key(1, 126, ""), key(1.1, 96, ""), key(1.2, 114, ""), key(1.3, 83, "", kCmd)},
         {"↑", "↑F5", "↑F5?⃝", "↑F5?⃝1\u20E3"}},
        {"a key with neither text nor name adds nothing", {}, {key(1, 0xFFFF, ""), key(1.1, 0, "a")}, {"a"}},
        {"key up and clicks add nothing", {}, {{InteractionEvent::keyUp, 0, 1, "a", 0, false}, click(1.1)}, {}},
    };
    for (const auto& c : cases) {
        Recorder r(c.options);
        for (auto& e : c.events) r.constructor->addKeypress(e);
        EXPECT_EQ(r.texts(), c.expected) << c.name;
    }
}

TEST(KeypressStringConstructor, DuplicatesStoreNothingAndTheTextKeepsItsLast100Characters) {
    Recorder dupes(with(1, 0, 0, 0, 0));
    dupes.constructor->addKeypress(key(1, 0, "a"));
    dupes.constructor->addKeypress(key(1.1, 0, "a"));
    ASSERT_EQ(dupes.values.size(), 2u);
    EXPECT_TRUE(dupes.values[0].updatedLastStoredString);
    EXPECT_FALSE(dupes.values[1].updatedLastStoredString);

    Recorder r;
    for (int i = 0; i < 100; ++i) r.constructor->addKeypress(key(1 + i * 0.01, 0, i == 0 ? "x" : "a"));
    r.constructor->addKeypress(key(2.5, 11, "b"));
    EXPECT_EQ(characterCount(r.values.back().string), 100u);
    EXPECT_EQ(r.values.back().string, std::string(99, 'a') + "b");
}

TEST(KeypressStringConstructor, TheEmptyValueFollows2SecondsAfterTheLastTextOnly) {
    Recorder r;
    r.constructor->addKeypress(key(0.5, 0, "a"));
    r.clock->advance(std::chrono::milliseconds(1000));
    r.constructor->addKeypress(key(1.0, 11, "b"));
    r.clock->advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(r.values.size(), 2u);
    r.clock->advance(std::chrono::milliseconds(1));
    ASSERT_EQ(r.values.size(), 3u);
    EXPECT_TRUE(r.values[2].representsEmpty);
    EXPECT_EQ(r.values[2].string, "");
    EXPECT_DOUBLE_EQ(r.values[2].time, 3.0);
    r.clock->advance(std::chrono::seconds(10));  // an empty value re-arms nothing
    EXPECT_EQ(r.values.size(), 3u);
}

TEST(KeypressStringConstructor, RegisteredShortcutsAreDroppedRenderedLikeEvents) {
    Recorder r;
    KeyboardShortcutLookup lookup = [](const std::string& name) -> std::optional<KeyboardShortcut> {
        if (name == "startRecording") return KeyboardShortcut{15, kCmd | kShift};  // ⇧⌘R
        return std::nullopt;
    };
    r.constructor->setKeyCombinationsToIgnore({"startRecording", "unset"}, lookup);
    EXPECT_EQ(r.constructor->keyCombinationsToIgnore(), std::vector<std::string>{"⇧⌘R"});
    r.constructor->addKeypress(flags(0.9, kCmd | kShift));
    r.constructor->addKeypress(key(1, 15, "r", kCmd | kShift));
    r.constructor->addKeypress(flags(1.05, kCmd));
    r.constructor->addKeypress(key(1.1, 15, "r", kCmd));
    EXPECT_EQ(r.texts(), std::vector<std::string>{"⌘r"});
}

// The recording shortcuts as assigned (defaults, then one changed) are left out of a keypress
// layer the way the store hands them on; the other keys stay.
TEST(KeypressStore, TheAssignedRecordingShortcutsAreLeftOutAndFollowAChangedAssignment) {
    QTemporaryDir dir;
    qtr::UserDefaults defaults((std::filesystem::path(dir.path().toStdString()) / "defaults.json"));
    // The keys as the tap delivers them: virtual key code, unmodified text, modifier bits.
    struct Row {
        std::string name;
        std::string text;  // of the assignment
    };
    const std::vector<Row> assigned = {
        {"startRecording", "^⇧1"}, {"stopRecording", "^⇧2"}, {"pauseRecording", "^⇧P"}, {"resumeRecording", "^⇧R"},
        {"showControlPanel", "^⇧."}, {"abortRecording", ""}};
    const auto lookup = assignedKeyboardShortcuts(defaults);
    for (const auto& r : assigned) {
        const auto keys = lookup(r.name);
        EXPECT_EQ(keys ? shortcutText(*keys) : std::string(), r.text) << r.name;
    }

    auto clock = std::make_shared<qtr::rx::VirtualTimeScheduler>(0);
    auto store = KeypressStore::make(clock);
    auto layer = store->getOrCreateKeypressConstructor("L");
    std::vector<std::string> texts;
    auto sub = layer->keypressConstructor()->stringPublisher().sink([&](const KS& v) { texts.push_back(v.string); });
    store->setShortcutLookup(lookup);
    store->setIgnoredKeys(KeypressStore::recordingShortcutNames());
    store->applyIgnoredKeysToConstructors();
    EXPECT_EQ(layer->keypressConstructor()->keyCombinationsToIgnore(),
              (std::vector<std::string>{"^⇧1", "^⇧2", "^⇧P", "^⇧R"}));
    const std::uint64_t ctrlShift = kCtrl | kShift;
    // Modifiers down, the key, modifiers up.
    auto press = [&](double t, std::uint16_t code, std::string chars, std::uint64_t mods) {
        store->handleInteractionEvent(flags(t, mods));
        store->handleInteractionEvent(key(t + 0.01, code, std::move(chars), mods));
        store->handleInteractionEvent(flags(t + 0.02, 0));
    };
    store->handleInteractionEvent(key(1.0, 0, "a"));
    press(1.1, 35, "p", ctrlShift);
    press(1.2, 15, "r", ctrlShift);
    press(1.3, 18, "1", ctrlShift);
    press(1.4, 47, ".", ctrlShift);
    store->handleInteractionEvent(key(1.5, 11, "b"));
    // The control-panel shortcut is not a recording shortcut: it is shown.
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "a^⇧.", "a^⇧.b"}));

    // Pause moves to Ctrl+Alt+K: that is left out now, and Ctrl+Shift+P shows.
    defaults.set(shortcutStorageKey("pauseRecording"), "Ctrl+Alt+K");
    store->applyIgnoredKeysToConstructors();
    texts.clear();
    press(5.0, 40, "k", kCtrl | InteractionEvent::optionMask);
    press(5.1, 35, "p", ctrlShift);
    EXPECT_EQ(texts, (std::vector<std::string>{"^⇧P"}));
}

TEST(GlobalShortcutKeys, KeySequencesBecomeTheKeysTheTapReports) {
    const struct {
        const char* sequence;
        std::optional<std::string> text;
    } rows[] = {{"Ctrl+Shift+P", "^⇧P"}, {"Meta+Alt+F5", "⌥⌘F5"}, {"Shift+/", "⇧/"},    {"Ctrl+Space", "^ "},
                {"Ctrl+Left", std::nullopt}, {"", std::nullopt},      {"Ctrl+A, B", std::nullopt}};
    for (const auto& r : rows) {
        const auto keys = keyboardShortcut(QKeySequence::fromString(r.sequence, QKeySequence::PortableText));
        EXPECT_EQ(keys ? std::optional<std::string>(shortcutText(*keys)) : std::nullopt, r.text) << r.sequence;
    }
}

TEST(KeypressCaptions, CueRules) {
    auto clock = std::make_shared<qtr::rx::VirtualTimeScheduler>(0);
    KeypressConstructorAndSubtitles c("k", KeypressStringConstructor::make({}, clock));
    c.storePossibleNextCue({"", false, 0.5, true});  // nothing open: nothing
    EXPECT_TRUE(c.subtitleCues().empty());
    c.storePossibleNextCue({"a", true, 1.0, false});
    c.storePossibleNextCue({"ab", true, 1.5, false});
    c.storePossibleNextCue({"", false, 3.5, true});
    auto cues = c.subtitleCues();
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(std::tie(cues[0].start, cues[0].end, cues[0].text), std::make_tuple(1.0, 1.5, std::string("a")));
    EXPECT_EQ(std::tie(cues[1].start, cues[1].end, cues[1].text), std::make_tuple(1.5, 3.5, std::string("ab")));
    c.storePossibleNextCue({"x", true, 4.0, false});
    EXPECT_EQ(c.subtitleCues().back().end, 6.0);
    c.storePossibleNextCue({"y", true, 3.0, false});  // backwards: the open cue is dropped
    cues = c.subtitleCues();
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(cues.back().text, "y");
    c.setStoreCuesForKeypresses(false);
}

TEST(KeypressCaptions, SrtTimesAndTheFileBesideTheMovie) {
    EXPECT_EQ(srtTime(3725.5), "01:02:05,500");
    EXPECT_EQ(srtTime(0.0009), "00:00:00,000");
    EXPECT_EQ(srtTime(1.9), "00:00:01,899");
    EXPECT_EQ(srtTime(-4), "00:00:00,000");
    EXPECT_EQ(srtTime(360000), "100:00:00,000");
    EXPECT_EQ(KeypressConstructorAndSubtitles::subtitlePathFor("/m/Rec 1.mov", "captions"), "/m/Rec 1_captions.srt");
    EXPECT_EQ(KeypressConstructorAndSubtitles::subtitlePathFor("/m/Rec", "captions_2"), "/m/Rec_captions_2.srt");

    QTemporaryDir dir;
    auto clock = std::make_shared<qtr::rx::VirtualTimeScheduler>(0);
    KeypressConstructorAndSubtitles c("k", KeypressStringConstructor::make({}, clock));
    const std::string movie = dir.path().toStdString() + "/Take.mov";
    EXPECT_EQ(c.writeSubtitlesToSameURLAs(movie, "captions"), std::nullopt);
    c.storePossibleNextCue({"a", true, 1.25, false});
    // The folder is gone: an error, and the cues stay for another try.
    EXPECT_THROW(c.writeSubtitlesToSameURLAs(dir.path().toStdString() + "/gone/Take.mov", "captions"),
                 SubtitleWriteError);
    EXPECT_EQ(c.subtitleCues().size(), 1u);
    EXPECT_EQ(c.writeSubtitlesToSameURLAs(movie, "captions"), dir.path().toStdString() + "/Take_captions.srt");
    EXPECT_TRUE(c.subtitleCues().empty());
    EXPECT_EQ(c.writeSubtitlesToSameURLAs(movie, "captions"), std::nullopt);
}

// A disk that fills under the write: the take is told, no cut caption file is left beside
// the movie, and the cues stay for another try.
TEST(KeypressCaptions, AWriteThatCannotFinishLeavesNoCutFile) {
    qtr::testing::TempDir dir("qtr-captions");
    auto clock = std::make_shared<qtr::rx::VirtualTimeScheduler>(0);
    KeypressConstructorAndSubtitles c("k", KeypressStringConstructor::make({}, clock));
    for (int i = 0; i < 400; ++i) c.storePossibleNextCue({"key " + std::to_string(i), true, i * 0.5, false});
    const auto movie = (dir.path / "Take.mov").string();
    {
        qtr::testing::FileSizeLimit full(4096);
        EXPECT_THROW(c.writeSubtitlesToSameURLAs(movie, "captions"), SubtitleWriteError);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
    EXPECT_EQ(c.subtitleCues().size(), 400u);
    ASSERT_TRUE(c.writeSubtitlesToSameURLAs(movie, "captions"));
    EXPECT_GT(std::filesystem::file_size(dir.path / "Take_captions.srt"), 4096u);
}

TEST(KeypressStore, PauseActivityAndReset) {
    auto clock = std::make_shared<qtr::rx::VirtualTimeScheduler>(0);
    auto store = KeypressStore::make(clock);
    std::vector<bool> activity;
    auto sub = store->animationPublisher().sink([&](const bool& b) { activity.push_back(b); });
    auto c = store->getOrCreateKeypressConstructor("K");
    EXPECT_EQ(store->getOrCreateKeypressConstructor("K"), c);
    std::vector<KS> values;
    auto valuesSub = c->keypressConstructor()->stringPublisher().sink([&](const KS& v) { values.push_back(v); });

    // Two keys 2 s apart: active throughout, one false 2.2 s after the second.
    store->noteActivity(true);
    store->handleInteractionEvent(key(0, 0, "a"));
    clock->advance(std::chrono::seconds(2));
    store->noteActivity(true);
    store->noteActivity(false);  // a click changes nothing
    clock->advance(std::chrono::milliseconds(2199));
    EXPECT_EQ(activity, (std::vector<bool>{true, true}));
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(activity, (std::vector<bool>{true, true, false}));

    // Paused: no constructor hears the key, the activity still does.
    store->setPauseInfo({true, 4.0, 0});
    store->noteActivity(true);
    store->handleInteractionEvent(key(4.5, 11, "b"));
    EXPECT_EQ(values.size(), 1u);
    EXPECT_EQ(activity.back(), true);

    c->storePossibleNextCue({"a", true, 1, false});
    store->resetAllConstructors();
    EXPECT_FALSE(store->pauseInfo().isPaused);
    EXPECT_TRUE(c->subtitleCues().empty());
    EXPECT_EQ(c->keypressConstructor()->lastStoredString(), "");
    EXPECT_DOUBLE_EQ(c->keypressConstructor()->startOfRecordingTime(), 4.2);
    store->handleInteractionEvent(key(5.2, 11, "b"));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_DOUBLE_EQ(values.back().time, 1.0) << "times count from the reset";

    store->removeKeypressConstructor("K");
    EXPECT_EQ(store->keypressConstructor("K"), nullptr);
}

// The captions follow the movie, which has no pauses in it: a cue after a pause starts the
// pause's length earlier than the key's own time, and a text closed while the recording is
// paused closes where the pause began.
TEST(KeypressCaptions, CueTimesLeaveThePausesOut) {
    auto clock = std::make_shared<qtr::rx::VirtualTimeScheduler>(0);
    auto store = KeypressStore::make(clock);
    auto c = store->getOrCreateKeypressConstructor("K");
    c->startStoringCues();
    store->handleInteractionEvent(key(1.0, 0, "a"));
    clock->advance(std::chrono::seconds(2));
    // The record the renderer hands the store: paused at 2 s, then resumed at 7 s after 5 s.
    store->setPauseInfo(PauseInfo{true, 2.0, 0});
    clock->advance(std::chrono::seconds(5));  // "a"'s empty value comes at 3 s, in the pause
    store->setPauseInfo(PauseInfo{false, 2.0, 5.0});
    clock->advance(std::chrono::seconds(1));
    store->handleInteractionEvent(key(8.0, 11, "b"));
    clock->advance(std::chrono::seconds(3));

    const auto cues = c->subtitleCues();
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(std::tie(cues[0].start, cues[0].end, cues[0].text), std::make_tuple(1.0, 2.0, std::string("a")));
    EXPECT_EQ(std::tie(cues[1].start, cues[1].end, cues[1].text), std::make_tuple(3.0, 5.0, std::string("b")));

    // A new recording starts without the old pauses.
    store->resetAllConstructors();
    EXPECT_DOUBLE_EQ(c->movieTime(1.0), 1.0);
}
