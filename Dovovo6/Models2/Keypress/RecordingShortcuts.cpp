#include "Dovovo6/Models2/Keypress/RecordingShortcuts.h"

#include <mutex>
#include <set>

#include "Dovovo6/Models/Specifications/ModelLoggers.h"

namespace dovovo {

std::string shortcutStorageKey(const std::string& name) { return "KeyboardShortcuts_" + name; }

namespace {
std::string storageKey(const std::string& name) { return shortcutStorageKey(name); }

bool warnOnce(const std::string& name) {
    static std::mutex mutex;
    static std::set<std::string> warned;
    std::lock_guard lock(mutex);
    return warned.insert(name).second;
}
}  // namespace


const std::vector<RecordingShortcut>& recordingShortcuts() {
    static const std::vector<RecordingShortcut> list{
        {"startRecording", "Start Recording", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_1)},
        {"stopRecording", "Stop Recording", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_2)},
        {"abortRecording", "Abort Recording", QKeySequence()},
        {"pauseRecording", "Pause Recording", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)},
        {"resumeRecording", "Resume Recording", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)},
        {"showControlPanel", "Show Control Panel", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Period)},
    };
    return list;
}

QKeySequence assignedShortcut(const std::string& name, qtr::UserDefaults& defaults) {
    QKeySequence fallback;
    for (const auto& d : recordingShortcuts())
        if (name == d.name) fallback = d.defaultKeys;
    auto stored = defaults.object(storageKey(name));
    if (!stored || stored->is_null()) return fallback;
    if (stored->is_string()) {
        const auto text = QString::fromStdString(stored->get<std::string>());
        if (text.isEmpty()) return {};
        const QKeySequence keys = QKeySequence::fromString(text, QKeySequence::PortableText);
        if (keys.count() == 1 && keys[0].key() != Qt::Key_unknown && hotKeyCombination(keys)) return keys;
    }
    if (warnOnce(name))
        QTR_LOG_WARNING(loggers::app(), "The stored shortcut of {} cannot be read ({}); using its default", name,
                        stored->dump());
    return fallback;
}

std::optional<qtr::platform::HotKeyCombination> hotKeyCombination(const QKeySequence& keys) {
    using namespace qtr::platform;
    if (keys.count() != 1) return std::nullopt;
    const auto combination = keys[0];
    const int key = combination.key();
    std::string name;
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        name = std::string(1, char('0' + (key - Qt::Key_0)));
    } else if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        name = std::string(1, char('a' + (key - Qt::Key_A)));
    } else if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        name = "F" + std::to_string(key - Qt::Key_F1 + 1);
    } else {
        static const std::pair<int, const char*> named[] = {
            {Qt::Key_Period, "period"}, {Qt::Key_Comma, "comma"},   {Qt::Key_Minus, "minus"},
            {Qt::Key_Equal, "equal"},   {Qt::Key_Slash, "slash"},   {Qt::Key_Space, "space"},
            {Qt::Key_Escape, "Escape"}, {Qt::Key_Return, "Return"}, {Qt::Key_Tab, "Tab"}};
        for (const auto& [k, n] : named)
            if (k == key) name = n;
    }
    if (name.empty()) return std::nullopt;
    std::uint32_t mods = 0;
    const auto m = combination.keyboardModifiers();
    if (m & Qt::ControlModifier) mods |= HotKeyModifier::control;
    if (m & Qt::ShiftModifier) mods |= HotKeyModifier::shift;
    if (m & Qt::AltModifier) mods |= HotKeyModifier::alt;
    if (m & Qt::MetaModifier) mods |= HotKeyModifier::super;
    return HotKeyCombination{name, mods};
}

std::optional<KeyboardShortcut> keyboardShortcut(const QKeySequence& keys) {
    if (keys.count() != 1) return std::nullopt;
    const auto combination = keys[0];
    const int key = combination.key();
    // Virtual key codes name keys by their place on an ANSI keyboard.
    static const std::pair<int, std::uint16_t> codes[] = {
        {Qt::Key_A, 0},       {Qt::Key_B, 11},         {Qt::Key_C, 8},          {Qt::Key_D, 2},
        {Qt::Key_E, 14},      {Qt::Key_F, 3},          {Qt::Key_G, 5},          {Qt::Key_H, 4},
        {Qt::Key_I, 34},      {Qt::Key_J, 38},         {Qt::Key_K, 40},         {Qt::Key_L, 37},
        {Qt::Key_M, 46},      {Qt::Key_N, 45},         {Qt::Key_O, 31},         {Qt::Key_P, 35},
        {Qt::Key_Q, 12},      {Qt::Key_R, 15},         {Qt::Key_S, 1},          {Qt::Key_T, 17},
        {Qt::Key_U, 32},      {Qt::Key_V, 9},          {Qt::Key_W, 13},         {Qt::Key_X, 7},
        {Qt::Key_Y, 16},      {Qt::Key_Z, 6},          {Qt::Key_0, 29},         {Qt::Key_1, 18},
        {Qt::Key_2, 19},      {Qt::Key_3, 20},         {Qt::Key_4, 21},         {Qt::Key_5, 23},
        {Qt::Key_6, 22},      {Qt::Key_7, 26},         {Qt::Key_8, 28},         {Qt::Key_9, 25},
        {Qt::Key_Minus, 27},  {Qt::Key_Equal, 24},     {Qt::Key_BracketLeft, 33}, {Qt::Key_BracketRight, 30},
        {Qt::Key_Backslash, 42}, {Qt::Key_Semicolon, 41}, {Qt::Key_Apostrophe, 39}, {Qt::Key_Comma, 43},
        {Qt::Key_Period, 47}, {Qt::Key_Slash, 44},     {Qt::Key_QuoteLeft, 50}, {Qt::Key_Space, 49},
        {Qt::Key_Return, 36}, {Qt::Key_Tab, 48},       {Qt::Key_Escape, 53},    {Qt::Key_F1, 122},
        {Qt::Key_F2, 120},    {Qt::Key_F3, 99},        {Qt::Key_F4, 118},       {Qt::Key_F5, 96},
        {Qt::Key_F6, 97},     {Qt::Key_F7, 98},        {Qt::Key_F8, 100},       {Qt::Key_F9, 101},
        {Qt::Key_F10, 109},   {Qt::Key_F11, 103},      {Qt::Key_F12, 111},      {Qt::Key_F13, 105},
        {Qt::Key_F14, 107},   {Qt::Key_F15, 113},      {Qt::Key_F16, 106},      {Qt::Key_F17, 64},
        {Qt::Key_F18, 79},    {Qt::Key_F19, 80},       {Qt::Key_F20, 90}};
    std::optional<std::uint16_t> code;
    for (const auto& [k, c] : codes)
        if (k == key) code = c;
    if (!code) return std::nullopt;
    std::uint64_t flags = 0;
    const auto m = combination.keyboardModifiers();
    if (m & Qt::ShiftModifier) flags |= InteractionEvent::shiftMask;
    if (m & Qt::ControlModifier) flags |= InteractionEvent::controlMask;
    if (m & Qt::AltModifier) flags |= InteractionEvent::optionMask;
    if (m & Qt::MetaModifier) flags |= InteractionEvent::commandMask;
    return KeyboardShortcut{*code, flags};
}

KeyboardShortcutLookup assignedKeyboardShortcuts(qtr::UserDefaults& defaults) {
    return [&defaults](const std::string& name) { return keyboardShortcut(assignedShortcut(name, defaults)); };
}

}  // namespace dovovo
