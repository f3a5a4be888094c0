// The "Debugging" tab, in its first form: the developer switches of recording, debugging,
// audio, rendering and tracing. Main thread.
#pragma once

#include <QWidget>

#include "Dovovo6/Dovovo6Export.h"
#include "Dovovo6/Views/Settings/Preferences.h"

namespace dovovo {

class DOVOVO6_EXPORT DebuggingSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit DebuggingSettingsPane(Preferences& preferences = Preferences::shared(), QWidget* parent = nullptr);
};

}  // namespace dovovo
