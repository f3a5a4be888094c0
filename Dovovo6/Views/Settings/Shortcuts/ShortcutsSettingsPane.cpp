#include "Dovovo6/Views/Settings/Shortcuts/ShortcutsSettingsPane.h"

#include <QFormLayout>
#include <QKeySequence>
#include <QLabel>

#include "Dovovo6/Windows/RecordingMenu.h"

namespace dovovo {

ShortcutsSettingsPane::ShortcutsSettingsPane(QWidget* parent) : QWidget(parent) {
    setObjectName("ShortcutsSettingsView");
    auto* form = new QFormLayout(this);
    for (const auto& item : recordingItemSpecs()) {
        if (!item.title || !item.shortcutName) continue;
        auto* keys = new QLabel(recordingShortcut(item.shortcutName).toString(QKeySequence::NativeText), this);
        keys->setAccessibleName(tr(item.title));
        form->addRow(tr(item.title) + ":", keys);
    }
}

}  // namespace dovovo
