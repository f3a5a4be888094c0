#include "Dovovo6/Views/Properties/MonitoringControls.h"

#include <QMenu>

#include "QTRShared2/Views/Kit/Look.h"

namespace dovovo {

QString monitoringText(qtr::MonitoringOptions option) {
    switch (option) {
        case qtr::MonitoringOptions::notHeard: return QStringLiteral("Not Heard");
        case qtr::MonitoringOptions::monitoredOnly: return QStringLiteral("Monitored Only");
        case qtr::MonitoringOptions::outputOnly: return QStringLiteral("Output Only");
        case qtr::MonitoringOptions::outputAndMonitored: return QStringLiteral("Output & Monitored");
    }
    return QStringLiteral("Not Heard");
}

MonitoringControls addMonitoringControls(QWidget* parent, QHBoxLayout* row,
                                         std::function<void(qtr::MonitoringOptions)> choose) {
    MonitoringControls made;
    made.menu = new QToolButton(parent);
    made.menu->setPopupMode(QToolButton::InstantPopup);
    made.menu->setToolTip(QObject::tr("Choose how you want to monitor the audio. 'Output' means audio is only heard "
                                      "in the recording. 'Output & Monitored' means audio is heard in the "
                                      "recording & in live preview"));
    auto* menu = new QMenu(made.menu);
    for (auto option : {qtr::MonitoringOptions::outputOnly, qtr::MonitoringOptions::outputAndMonitored})
        menu->addAction(qtr::kit::escapedAmpersands(monitoringText(option)), made.menu, [choose, option] { choose(option); });
    made.menu->setMenu(menu);
    row->addWidget(made.menu);
    made.meterSlot = new QWidget(parent);
    made.meterSlot->setLayout(new QHBoxLayout);
    made.meterSlot->layout()->setContentsMargins(0, 0, 0, 0);
    made.meterSlot->setMinimumWidth(60);
    row->addWidget(made.meterSlot, 1);
    return made;
}

}  // namespace dovovo
