#include "Dovovo6/Windows/MainWindow/GlobalShortcuts.h"

#include <string_view>
#include <utility>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Windows/RecordingMenu.h"

namespace dovovo {

const std::vector<GlobalShortcutDefinition>& globalShortcutDefinitions() {
    static const std::vector<GlobalShortcutDefinition> list = [] {
        // Each recording shortcut's action on the delegate, in the table's order.
        static const std::pair<const char*, void (AppDelegate::*)()> actions[] = {
            {"startRecording", &AppDelegate::startRecording},   {"stopRecording", &AppDelegate::stopRecording},
            {"abortRecording", &AppDelegate::abortRecording},   {"pauseRecording", &AppDelegate::pauseRecording},
            {"resumeRecording", &AppDelegate::resumeRecording}, {"showControlPanel", &AppDelegate::toggleControlPanel},
        };
        std::vector<GlobalShortcutDefinition> out;
        for (const auto& shortcut : recordingShortcuts())
            for (const auto& [name, action] : actions)
                if (std::string_view(name) == shortcut.name)
                    out.push_back({shortcut.name, shortcut.title, shortcut.defaultKeys, action});
        return out;
    }();
    return list;
}

GlobalShortcuts::GlobalShortcuts(AppDelegate* const& delegate,
                                 qtr::rx::PassthroughSubject<Dovovo6UserVisibleError>& errors)
    : delegate_(delegate), errors_(errors) {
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
    for (const auto& d : globalShortcutDefinitions())
        if (auto error = registerOne(d)) errors.push_back(*error);
    return errors;
}

std::optional<std::string> GlobalShortcuts::registerOne(const GlobalShortcutDefinition& d) {
    hotKeys_->remove(d.name);
    const auto keys = assignedShortcut(d.name);
    if (keys.isEmpty()) return std::nullopt;
    auto combination = hotKeyCombination(keys);
    if (!combination) return std::nullopt;
    const auto action = d.action;
    auto refused = hotKeys_->add(d.name, *combination, [action, holder = &delegate_] {
        // Nothing before the delegate is known.
        if (auto* delegate = *holder) (delegate->*action)();
    });
    if (!refused) return std::nullopt;
    const std::string message = "The shortcut " + combination->text() + " for \"" + d.title +
                                "\" cannot be used: " + *refused + ".";
    QTR_LOG_ERROR(loggers::app(), "{}", message);
    std::fprintf(stderr, "%s\n", message.c_str());
    errors_.send(Dovovo6UserVisibleError::now("Shortcut unavailable", message));
    return message;
}

void GlobalShortcuts::disable(const std::string& name) {
    if (hotKeys_) hotKeys_->remove(name);
}

std::optional<std::string> GlobalShortcuts::enable(const std::string& name) {
    if (!hotKeys_) return std::nullopt;
    for (const auto& d : globalShortcutDefinitions())
        if (name == d.name) return registerOne(d);
    return std::nullopt;
}

std::optional<std::string> GlobalShortcuts::heldElsewhere(const QKeySequence& keys) {
    if (!hotKeys_) return std::nullopt;
    auto combination = hotKeyCombination(keys);
    if (!combination) return std::nullopt;
    static const std::string probe = "__shortcutProbe";
    auto refused = hotKeys_->add(probe, *combination, [] {});
    hotKeys_->remove(probe);
    return refused;
}

bool GlobalShortcuts::isRegistered(const std::string& name) const { return hotKeys_ && hotKeys_->isRegistered(name); }

}  // namespace dovovo
