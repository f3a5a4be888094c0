#include "Dovovo6/Settings/Logging/LoggingSettingsPane.h"

#include <QVBoxLayout>

#include "Dovovo6/Settings/PreferenceControls.h"

namespace dovovo {

LoggingSettingsPane::LoggingSettingsPane(Preferences& p, QWidget* parent) : QWidget(parent) {
    setObjectName("LoggingSettingsView");
    auto* column = new QVBoxLayout(this);
    column->addWidget(settings::preferenceSwitch(p, p.loggingEnabledRecord(), tr("Enable Logging"),
                                                 {.help = tr("Enable logging")}, this));
    column->addSpacing(40);
    column->addStretch(1);
}

}  // namespace dovovo
