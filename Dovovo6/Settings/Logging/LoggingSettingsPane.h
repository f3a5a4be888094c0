// The "Logging" tab, in its first form: the master logging switch. Main thread.
#pragma once

#include <QWidget>

#include "Dovovo6/Views/Settings/Preferences.h"

namespace dovovo {

class LoggingSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit LoggingSettingsPane(Preferences& preferences = Preferences::shared(), QWidget* parent = nullptr);
};

}  // namespace dovovo
