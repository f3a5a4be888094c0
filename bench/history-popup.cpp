// The recording history's popup with many entries: how long it takes from making the popup
// to its first drawing, the longest the main thread is held up while the rows' thumbnails
// are made and the list is scrolled from top to bottom, and how many thumbnails were made.
//   history-popup [--entries N] [--seconds S]
// Prints open_ms=, max_stall_ms= and thumbnails=. Run on a display, e.g.
//   xvfb-run -s '-screen 0 1920x1080x24' build/bench/history-popup --entries 1000
// Goal: 1,000 entries show within 150 ms; no stall of the main thread over 20 ms.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include "Dovovo6/Views/Recording/RecordingHistoryViews.h"

using namespace dovovo;

int main(int argc, char** argv) {
    int entries = 1000;
    double seconds = 4;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--entries")) entries = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // One short movie, linked under as many names as there are entries.
    const QString movie = dir.filePath("source.mp4");
    if (QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:size=640x360:rate=30",
                                     "-t", "1", "-c:v", "libx264", "-pix_fmt", "yuv420p", movie}) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the movie\n");
        return 1;
    }
    auto history = std::make_shared<RecordingHistoryStore>();
    RecordingHistory h;
    const auto start = std::chrono::system_clock::now();
    for (int i = 0; i < entries; ++i) {
        const QString link = dir.filePath(QString("Recording %1.mp4").arg(i));
        QFile::link(movie, link);
        h.recordings.push_back(Recording::make(QUrl::fromLocalFile(link), false, start + std::chrono::seconds(i)));
    }
    history->dispatch(RecordingHistoryAction(RecordingHistoryAction::ReplaceWith{h}));
    RecordingControls controls;
    controls.history = history;

    QElapsedTimer clock;
    clock.start();
    auto* popup = new RecordingHistoryPopup(controls, RecordingFileActions::desktop());
    popup->show();
    bool painted = false;
    qint64 openNs = 0;
    struct PaintProbe : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && onPaint) onPaint();
            return false;
        }
    } probe;
    probe.onPaint = [&] {
        if (!painted) {
            painted = true;
            openNs = clock.nsecsElapsed();
        }
    };
    popup->list()->viewport()->installEventFilter(&probe);
    while (!painted && clock.elapsed() < 5000) app.processEvents(QEventLoop::AllEvents, 5);

    // The longest gap between two turns of a 1 ms timer while the thumbnails come in and the
    // list is scrolled.
    double maxStallMs = 0;
    QElapsedTimer gap;
    gap.start();
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        maxStallMs = std::max(maxStallMs, gap.nsecsElapsed() / 1e6);
        gap.restart();
    });
    QTimer scroll;
    scroll.setInterval(15);
    QObject::connect(&scroll, &QTimer::timeout, [&] {
        auto* bar = popup->list()->verticalScrollBar();
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep() / 4 + 1));
    });
    tick.start();
    scroll.start();
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < seconds * 1000) app.processEvents(QEventLoop::AllEvents, 5);
    tick.stop();
    scroll.stop();
    popup->model()->waitForThumbnails();
    app.processEvents();
    std::printf("open_ms=%.1f\nmax_stall_ms=%.1f\nthumbnails=%d\n", openNs / 1e6, maxStallMs, popup->model()->thumbnailsMade());
    delete popup;
    return 0;
}
