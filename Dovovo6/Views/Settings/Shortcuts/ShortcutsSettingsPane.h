// The "Shortcuts" tab: the global recording shortcuts and their key combinations. Until
// shortcuts can be changed it lists them as the menus show them. Main thread.
#pragma once

#include <QWidget>

#include "Dovovo6/Dovovo6Export.h"

namespace dovovo {

class DOVOVO6_EXPORT ShortcutsSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsSettingsPane(QWidget* parent = nullptr);
};

}  // namespace dovovo
