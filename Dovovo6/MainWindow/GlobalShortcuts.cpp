#include "Dovovo6/MainWindow/GlobalShortcuts.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/App/Globals.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Windows/RecordingMenu.h"

namespace dovovo {

namespace {
std::string storageKey(const std::string& name) { return globalShortcutStorageKey(name); }

bool warnOnce(const std::string& name) {
    static std::mutex mutex;
    static std::set<std::string> warned;
    std::lock_guard lock(mutex);
    return warned.insert(name).second;
}
}  // namespace

std::string globalShortcutStorageKey(const std::string& name) { return "KeyboardShortcuts_" + name; }

const std::vector<GlobalShortcutDefinition>& globalShortcutDefinitions() {
    static const std::vector<GlobalShortcutDefinition> list{
        {"startRecording", "Start Recording", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_1), &AppDelegate::startRecording},
        {"stopRecording", "Stop Recording", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_2), &AppDelegate::stopRecording},
        {"abortRecording", "Abort Recording", QKeySequence(), &AppDelegate::abortRecording},
        {"pauseRecording", "Pause Recording", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), &AppDelegate::pauseRecording},
        {"resumeRecording", "Resume Recording", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R),
         &AppDelegate::resumeRecording},
        {"showControlPanel", "Show Control Panel", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Period),
         &AppDelegate::toggleControlPanel},
    };
    return list;
}

QKeySequence assignedShortcut(const std::string& name, qtr::UserDefaults& defaults) {
    QKeySequence fallback;
    for (const auto& d : globalShortcutDefinitions())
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

GlobalShortcuts::GlobalShortcuts() {
    std::string error;
    hotKeys_ = qtr::platform::GlobalHotKeys::open(&error);
    if (!hotKeys_) QTR_LOG_WARNING(loggers::app(), "Global shortcuts are not available: {}", error);
    // The menus show what is assigned now.
    setRecordingShortcutLookup([](const std::string& name) { return assignedShortcut(name); });
}

GlobalShortcuts::~GlobalShortcuts() = default;

std::vector<std::string> GlobalShortcuts::registerAll() {
    std::vector<std::string> errors;
    if (!hotKeys_) return errors;
    for (const auto& d : globalShortcutDefinitions()) {
        hotKeys_->remove(d.name);
        const auto keys = assignedShortcut(d.name);
        if (keys.isEmpty()) continue;
        auto combination = hotKeyCombination(keys);
        if (!combination) continue;
        const auto action = d.action;
        auto refused = hotKeys_->add(d.name, *combination, [action] {
            // Nothing before the delegate is known.
            if (auto* delegate = Globals::shared().appDelegate) (delegate->*action)();
        });
        if (!refused) continue;
        const std::string message = "The shortcut " + combination->text() + " for \"" + d.title +
                                    "\" cannot be used: " + *refused + ".";
        QTR_LOG_ERROR(loggers::app(), "{}", message);
        std::fprintf(stderr, "%s\n", message.c_str());
        Globals::shared().applicationErrors.send({"Shortcut unavailable", message});
        errors.push_back(message);
    }
    return errors;
}

bool GlobalShortcuts::isRegistered(const std::string& name) const { return hotKeys_ && hotKeys_->isRegistered(name); }

}  // namespace dovovo
