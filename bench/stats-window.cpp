// The Stats window's main-thread cost per redraw: 30 series of 1000 samples each (the most
// the store keeps), spread over all five charts, every chart shown. Each round adds one sample
// to every series (the oldest drops out), then rebuilds the charts and paints the window at
// once; the time of both is one redraw. Goal: redraw_ms_max below 20.
//
//   QT_QPA_PLATFORM=offscreen build/bench/stats-window [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Dovovo6/Views/DebugViews/StatisticsViewWithControls.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    qtr::uitest::ensureApplication();
    QTemporaryDir dir;
    qtr::UserDefaults defaults(std::filesystem::path(dir.path().toStdString()) / "prefs.json");
    dovovo::Preferences prefs(defaults);
    prefs.setValue(prefs.circularBufferStatsRecord(), true);
    prefs.setValue(prefs.emitPIDStatsRecord(), true);

    auto now = std::chrono::system_clock::now();
    qtr::Statistics stats([&] { return now; });
    stats.enabled = true;
    stats.setChangeInterval(1e9);  // the bench redraws by itself
    std::vector<std::string> names;
    for (int k = 0; k < 6; ++k) names.push_back("AQ: queue " + std::to_string(k));
    for (int k = 0; k < 8; ++k) names.push_back("L: layer " + std::to_string(k));
    for (int k = 0; k < 4; ++k) names.push_back("P: source " + std::to_string(k));
    names.insert(names.end(), {"CARender", "Writer FPS", "Writer Error", "Writer ErrRate", "CARender Skips", "Render Stats"});
    for (int k = 0; k < 4; ++k) names.push_back("PID: rate " + std::to_string(k));
    names.insert(names.end(), {"Textures", "Prob Detector"});
    // 30 series, 1000 samples 5 ms apart: all inside the 10-second span.
    auto addRound = [&](int step) {
        now += std::chrono::milliseconds(5);
        for (std::size_t s = 0; s < names.size(); ++s)
            stats.addStatMilliseconds(names[s], 10.0 + static_cast<double>((step * 7 + s * 13) % 50), now);
    };
    for (int i = 0; i < 1000; ++i) addRound(i);

    dovovo::StatisticsViewWithControls window(10.0, 1.0, stats, prefs);
    window.resize(1600, 320);
    window.show();
    qtr::uitest::ensureApplication().processEvents();
    auto* charts = window.charts();
    charts->redraw();
    window.repaint();

    std::vector<double> ms, build;
    for (int r = 0; r < rounds; ++r) {
        addRound(1000 + r);
        QElapsedTimer timer;
        timer.start();
        charts->redraw();
        const double built = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        window.repaint();
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        build.push_back(built);
        qtr::uitest::ensureApplication().processEvents();
    }
    std::sort(ms.begin(), ms.end());
    std::sort(build.begin(), build.end());
    std::printf("series=%zu samples_per_series=%lld rounds=%d\n", names.size(),
                static_cast<long long>(qtr::Statistics::maximumSamplesToKeep), rounds);
    std::printf("redraw_ms_median=%.2f\n", ms[ms.size() / 2]);
    std::printf("redraw_ms_max=%.2f\n", ms.back());
    // Of which rebuilding the series (the rest is painting).
    std::printf("rebuild_ms_median=%.2f\n", build[build.size() / 2]);
    return 0;
}
