// The "Debugging" tab: the developer and tester settings of recording, debugging, audio,
// rendering and tracing, each control writing its setting at once.
//
//   left   Recording (queue writer; width rounding with its 16/32 menu, whose label is the
//          stored multiple whatever it is), Debugging (the audit-log switches are enabled
//          only while "Create recording audit logs" is on, "Only for important events" also
//          needs "Open recording audit logs after recording")
//   right  Audio (pool size and drop sliders, statistics switches), Rendering, the frame
//          checks ("Save found frames" needs the check), the Metal switches ("Show Metal HUD"
//          is stored only: nothing here draws a HUD)
//   below  Tracing ("Emit Trace", host, port, and three switches that need "Emit Trace")
//
// Three notes ask for a restart: the pool size differs from its value at the first showing
// in this run, "Emit Trace" differs from its value when the tab was last shown, the buffer
// statistics switch differs from its value when this form was made. The port field stores
// the port its text names (4317 for text that is not an unsigned decimal number). Main thread.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Preferences/Preferences.h"

namespace dovovo {

class InfoPill;
class SliderWithHeading;

class DOVOVO6_EXPORT DebuggingSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit DebuggingSettingsPane(Preferences& preferences = Preferences::shared(), QWidget* parent = nullptr);

    // The switch titled `title` (tests); null when there is none.
    QCheckBox* switchTitled(const QString& title) const;
    QLineEdit* traceHostField() const { return host_; }
    QLineEdit* tracePortField() const { return port_; }
    QPushButton* widthMultipleMenu() const { return multiple_; }
    SliderWithHeading* poolSizeSlider() const { return poolSize_; }
    SliderWithHeading* dropSlider() const { return drop_; }
    bool poolSizeNoteShown() const;
    bool tracingNoteShown() const;
    bool streamsNoteShown() const;
    // The stored percentage a drop slider position gives: whole, 0 to 100.
    static std::uint64_t dropPercentage(double sliderValue);

protected:
    void showEvent(QShowEvent* event) override;

private:
    Preferences& preferences_;
    QPushButton* multiple_ = nullptr;
    SliderWithHeading* poolSize_ = nullptr;
    SliderWithHeading* drop_ = nullptr;
    QLineEdit* host_ = nullptr;
    QLineEdit* port_ = nullptr;
    InfoPill* poolNote_ = nullptr;
    InfoPill* tracingNote_ = nullptr;
    InfoPill* streamsNote_ = nullptr;
    bool initialEmitTracing_ = false;
    bool initialCircularBufferStats_ = false;
};

}  // namespace dovovo
