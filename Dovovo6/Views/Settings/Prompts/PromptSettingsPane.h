// The "Prompts" tab: the switches that decide whether the application shows certain
// warnings, popups and notices. Every switch reads positively (on: the prompt appears);
// settings stored in the negative sense are shown inverted. Main thread.
#pragma once

#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Preferences/Preferences.h"

namespace dovovo {

class DOVOVO6_EXPORT PromptSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit PromptSettingsPane(Preferences& preferences = Preferences::shared(), QWidget* parent = nullptr);
};

}  // namespace dovovo
