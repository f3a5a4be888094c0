#include "Dovovo6/Windows/MainWindow/ViewMenu.h"

#include <cstdio>
#include <tuple>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/Windows/MainWindow/GlobalShortcuts.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {

namespace {
const QKeySequence simpleKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
const QKeySequence proKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_P);
const QKeySequence controlPanelKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_Period);
const QKeySequence previewKeys(Qt::CTRL | Qt::SHIFT | Qt::Key_V);

const char* caseName(PresetMode mode) { return mode == PresetMode::simple ? "simple" : "advanced"; }
}  // namespace

ViewModeBinding::ViewModeBinding(std::optional<PresetsModeProjection> projection)
    : store_(projection ? std::move(projection->store) : nullptr) {}

PresetMode ViewModeBinding::value() const {
    return store_ && store_->hasState() ? store_->getState().presets.viewMode : PresetMode::simple;
}

void ViewModeBinding::setValue(PresetMode mode) const {
    if (!store_ || mode == value()) return;
    auto token = store_->createUndoToken();
    std::printf("presetModeBinding: set view mode to %s\n", caseName(mode));
    std::fflush(stdout);
    store_->dispatch(PresetStoreAction(PresetStoreAction::SetViewMode{mode}));
    store_->dispatchEndUndoGroup("Set View Mode", token);
}

bool heldByGlobalShortcut(const QKeySequence& keys, void (AppDelegate::*sameAction)()) {
    if (keys.isEmpty()) return false;
    for (const auto& d : globalShortcutDefinitions())
        if (assignedShortcut(d.name) == keys && !(sameAction && d.action == sameAction)) return true;
    return false;
}

ViewMenu::ViewMenu(const std::shared_ptr<Dovovo6Store>& installed,
                   const qtr::rx::CurrentValueSubject<std::shared_ptr<Dovovo6Store>>& installations,
                   AppDelegate* const& delegate, QWidget* parent)
    : QMenu(tr("&View"), parent), delegate_(delegate) {
    setObjectName("viewMenu");
    setToolTipsVisible(true);
    // The closing divider shows too (it parts this group from what follows).
    setSeparatorsCollapsible(false);
    auto add = [this](const QString& title, const QString& help) {
        auto* item = addAction(title);
        item->setToolTip(help);
        item->setStatusTip(help);
        return item;
    };
    simple_ = add(tr("Show Simple Mode"),
                  tr("Shows the simple view, where all recording controls are summarised into a single panel"));
    pro_ = add(tr("Show Pro Mode"), tr("Shows the pro mode view, giving you full control over all of the layers"));
    simple_->setCheckable(true);
    pro_->setCheckable(true);
    addSeparator();
    controlPanel_ = add(tr("Toggle Control Panel"),
                        tr("Shows or hides a small control panel that lets you monitor the recording and start/stop"));
    preview_ = add(tr("Toggle Preview"), tr("Shows or hides a the preview window (only usable in simple mode)"));
    addSeparator();

    // Each write goes through the binding of the moment; the ticks then show what the store
    // holds (a write that changed nothing puts the tick back).
    connect(simple_, &QAction::triggered, this, [this](bool on) {
        presetModeBinding().setValue(on ? PresetMode::simple : PresetMode::advanced);
        refresh();
    });
    connect(pro_, &QAction::triggered, this, [this](bool on) {
        presetModeBinding().setValue(on ? PresetMode::advanced : PresetMode::simple);
        refresh();
    });
    connect(controlPanel_, &QAction::triggered, this, [this] {
        if (auto* delegate = delegate_) delegate->toggleControlPanel();
    });
    connect(preview_, &QAction::triggered, this, [] {
        auto& prefs = Preferences::shared();
        prefs.modify(prefs.showPreviewInSimpleModeRecord(), [](bool& on) { on = !on; });
    });
    connect(this, &QMenu::aboutToShow, this, [this] { refresh(); });

    modeProjection_ = PresetsModeProjection::makeObservable(installed, installations);
    std::weak_ptr<bool> alive = alive_;
    subscriptions_.insert(modeProjection_->objectDidChange.sink([this, alive](const auto&) {
        if (!alive.expired()) refresh();
    }));
    // A global shortcut given another combination frees (or takes) a View item's keys.
    for (const auto& d : globalShortcutDefinitions())
        subscriptions_.insert(
            qtr::UserDefaults::standard().publisher(shortcutStorageKey(d.name)).sink([this, alive](const auto&) {
                qtr::mainQueue().post([this, alive] {
                    if (!alive.expired()) updateShortcuts();
                });
            }));
    refresh();
}

ViewMenu::~ViewMenu() {
    *alive_ = false;
    alive_.reset();
    subscriptions_.cancelAll();
}

ViewModeBinding ViewMenu::presetModeBinding() const { return ViewModeBinding(modeProjection_->current()); }

void ViewMenu::refresh() {
    const PresetMode mode = presetModeBinding().value();
    simple_->setChecked(mode == PresetMode::simple);
    pro_->setChecked(mode == PresetMode::advanced);
    preview_->setEnabled(mode == PresetMode::simple);
    updateShortcuts();
}

void ViewMenu::updateShortcuts() {
    // The control panel's global shortcut does what its item does: the item shows those keys
    // (the desktop hands them to the global grab; without one, the item takes them).
    const std::tuple<QAction*, QKeySequence, void (AppDelegate::*)()> items[] = {
        {simple_, simpleKeys, nullptr},
        {pro_, proKeys, nullptr},
        {controlPanel_, controlPanelKeys, &AppDelegate::toggleControlPanel},
        {preview_, previewKeys, nullptr}};
    for (const auto& [item, keys, action] : items) {
        const QKeySequence shown = heldByGlobalShortcut(keys, action) ? QKeySequence() : keys;
        if (item->shortcut() != shown) item->setShortcut(shown);
    }
}

}  // namespace dovovo
