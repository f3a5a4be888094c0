#include "Dovovo6/Settings/Shortcuts/ShortcutsSettingsPane.h"

#include <QFormLayout>
#include <QKeySequence>
#include <QLabel>

#include "Dovovo6/App/ShellMenus.h"

namespace dovovo {

ShortcutsSettingsPane::ShortcutsSettingsPane(QWidget* parent) : QWidget(parent) {
    setObjectName("ShortcutsSettingsView");
    auto* form = new QFormLayout(this);
    for (const auto& item : recordingMenuItems()) {
        if (!item.title) continue;
        auto* keys = new QLabel(QKeySequence(item.shortcut).toString(QKeySequence::NativeText), this);
        keys->setAccessibleName(tr(item.title));
        form->addRow(tr(item.title) + ":", keys);
    }
}

}  // namespace dovovo
