// The monitoring menu and the level meter's place of an audio section's row, shared by the
// device-audio and application-audio sections:
//
//   auto controls = addMonitoringControls(body, row, [this](auto option) { chooseMonitoring(option); });
//
// Main thread.
#pragma once

#include <functional>

#include <QHBoxLayout>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRAudio2/Mixer/MonitoringOptions.h"

namespace dovovo {

// "Not Heard", "Monitored Only", "Output Only", "Output & Monitored".
DOVOVO6_EXPORT QString monitoringText(qtr::MonitoringOptions option);

struct MonitoringControls {
    QToolButton* menu = nullptr;  // "Output Only" and "Output & Monitored", each calling `choose`
    QWidget* meterSlot = nullptr;  // takes the rest of the row
};
// Adds both to `row`, made as children of `parent`.
DOVOVO6_EXPORT MonitoringControls addMonitoringControls(QWidget* parent, QHBoxLayout* row,
                                                        std::function<void(qtr::MonitoringOptions)> choose);

}  // namespace dovovo
