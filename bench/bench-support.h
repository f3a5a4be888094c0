// Small pieces the benchmarks share: CPU clocks of the process and of the calling thread,
// the resident memory, a mouse event delivered straight to a widget, a preset of many
// layers, whole-number flags and preferences of a bench's own.
#pragma once

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Models/Specifications/KeypressParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace bench {

// The whole number after each of the flags' names in argv, into the flag's int; other
// arguments are passed over.
inline void readWholeNumberFlags(int argc, char** argv, std::initializer_list<std::pair<const char*, int*>> flags) {
    for (int i = 1; i + 1 < argc; ++i)
        for (const auto& [name, value] : flags)
            if (!std::strcmp(argv[i], name)) {
                *value = std::atoi(argv[++i]);
                break;
            }
}

// Preferences of the bench's own, in a settings file of a temporary folder.
struct ScratchPreferences {
    QTemporaryDir dir;
    qtr::UserDefaults defaults{dir.filePath("defaults.json").toStdString()};
    dovovo::Preferences prefs{defaults};
};

// CPU time of the calling thread, in microseconds.
inline double threadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// CPU time of the whole process (all threads, user and system), in seconds.
inline double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The process's resident memory, in megabytes.
inline double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A mouse event at the global point, delivered to the widget at once.
inline void sendMouse(QWidget* w, QEvent::Type type, QPointF global, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, w->mapFromGlobal(global), global, button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// A preset of `layers` layers, window captures (none picked) and keypress layers in turn,
// each at the whole canvas.
inline dovovo::Preset presetOfManyLayers(const std::string& name, int layers) {
    using namespace dovovo;
    Preset preset(name);
    for (int i = 0; i < layers; ++i) {
        InputSpecificationState s = i % 2 ? keypress::newKeypressState()
                                          : sckit::makeCaptureState(qtr::ScreenCaptureKind::singleWindow);
        s.setParameter("enabled", "true");
        preset.layers.emplace_back(QUuid::createUuid(), layers - 1 - i, "Layer " + std::to_string(i), false,
                                   InputSpecification(std::move(s)), qtr::ResponsiveLayerLayout3Transform());
    }
    return preset;
}

}  // namespace bench
