#include "Dovovo6/Views/Settings/Debugging/DebuggingSettingsPane.h"

#include <QGroupBox>
#include <QGridLayout>
#include <QVBoxLayout>

#include "Dovovo6/Views/Settings/PreferenceControls.h"

namespace dovovo {

DebuggingSettingsPane::DebuggingSettingsPane(Preferences& p, QWidget* parent) : QWidget(parent) {
    setObjectName("DebuggingSettingsView");
    struct Row {
        const UserDefault<bool>& record;
        const char* title;
    };
    struct Section {
        const char* title;
        std::vector<Row> rows;
    };
    const std::vector<Section> sections = {
        {"Recording",
         {{p.usesQueueBasedVideoWriterRecord(), "Use queue based video writer"},
          {p.makeWidthMultipleOfRecord(), "Round width to 'multiple of' when performing crop"}}},
        {"Debugging",
         {{p.showDebuggingMenuItemsInHelpRecord(), "Show Debug menu items in Help menu"},
          {p.showStatisticsBarRecord(), "Show Statistics"},
          {p.useSafeSCKitStartStopRecord(), "Use 'safe' version of SCKit start/stop"},
          {p.createRecordingAuditLogsRecord(), "Create recording audit logs"},
          {p.openAuditLogsAfterRecordingRecord(), "Open recording audit logs after recording"},
          {p.openAuditLogsAfterRecordingOnlyIfImportantEventsRecord(), "Only for important events"},
          {p.dumpAllVideoFrameTimesRecord(), "Dump all the video frame timings"},
          {p.showStatisticsViewRecord(), "Collect render stats and show graph"}}},
        {"Audio",
         {{p.useNewSCKitAudioMethodRecord(), "Use new SCKit audio (requires restart app if changed"},
          {p.circularBufferStatsRecord(), "Gather and show circular buffer statistics"},
          {p.emitPIDStatsRecord(), "Emit stats for PID Control"},
          {p.emitMetalStatsRecord(), "Emit stats for Metal texture usage"}}},
        {"Rendering",
         {{p.renderingDisableCompositorRecord(), "Disable the rendering compositor"},
          {p.renderingDisablePreviewsRecord(), "Don't render to preview windows"},
          {p.showSelfInRecordingRecord(), "Show Dovovo V6 in recording"},
          {p.checkForBlankFramesRecord(), "Check for frames with excessive 'clear' color"},
          {p.saveBlankFramesToDesktopPLRRecord(), "Save found frames to ~/Desktop/PLR"}}},
        {"Tracing", {{p.emitTracingRecord(), "Emit Trace"}}},
    };
    auto* grid = new QGridLayout(this);
    int i = 0;
    for (const auto& section : sections) {
        auto* box = new QGroupBox(tr(section.title), this);
        auto* column = new QVBoxLayout(box);
        for (const auto& row : section.rows)
            column->addWidget(settings::preferenceSwitch(p, row.record, tr(row.title), {}, box));
        grid->addWidget(box, i < 3 ? 0 : 1, i < 3 ? i : i - 3, Qt::AlignTop);
        ++i;
    }
}

}  // namespace dovovo
