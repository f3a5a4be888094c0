// Plays a movie in the player view.
//   play-movie --in FILE [--seek S] [--step N] [--play SECONDS] [--screenshot PNG]
// After a seek or steps prints "position frame=<n> time=<s>"; after playing for SECONDS
// prints "played frames=<n>"; --screenshot writes the picture shown at the end. An
// unreadable movie prints "error=<text>" (exit 1) and the view shows the error.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include "QTRVideo2/Writing/Views/PlayerView.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: play-movie --in FILE [--seek S] [--step N] [--play SECONDS] [--screenshot PNG]\n");
    return 2;
}

template <class F>
bool waitFor(F done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QString in, shot;
    std::optional<double> seek, play;
    int steps = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (i + 1 >= args.size()) return usage();
        const QString a = args[i], v = args[++i];
        bool ok = true;
        if (a == "--in") in = v;
        else if (a == "--screenshot") shot = v;
        else if (a == "--seek") seek = v.toDouble(&ok);
        else if (a == "--play") play = v.toDouble(&ok);
        else if (a == "--step") steps = v.toInt(&ok);
        else return usage();
        if (!ok) return usage();
    }
    if (in.isEmpty()) return usage();

    qtr::PlayerView view;
    view.setWindowTitle("Dovovo6 Player");
    view.resize(640, 420);
    view.show();
    view.reload(in);
    auto& core = view.player();
    using State = qtr::platform::MoviePlayerCore::State;
    const bool loaded = waitFor([&] { return core.state() == State::ready || core.state() == State::failed; }, 15000);
    if (!loaded || core.state() == State::failed) {
        std::printf("error=%s\n", loaded ? core.error().c_str() : "the movie did not load");
        settle(100);
        if (!shot.isEmpty()) view.grab().save(shot, "PNG");
        return 1;
    }
    waitFor([&] { return core.duration() > 0 && core.frameRate() > 0; }, 5000);
    settle(100);
    auto printPosition = [&] {
        std::printf("position frame=%lld time=%.3f\n", static_cast<long long>(core.frameNumber()), core.position());
        std::fflush(stdout);
    };
    if (seek) {
        core.seek(*seek);
        waitFor([&] { return !core.seeking() && std::abs(core.position() - *seek) < 1.0 / core.frameRate(); }, 10000);
        settle(150);
        if (steps == 0) printPosition();
    }
    for (int i = 0; i < steps; ++i) {
        const std::int64_t before = core.frameNumber();
        core.step(1);
        waitFor([&] { return core.frameNumber() != before; }, 5000);
        settle(30);
    }
    if (steps > 0) {
        settle(150);
        printPosition();
    }
    if (play) {
        const std::int64_t first = core.frameNumber();
        core.play();
        settle(int(*play * 1000));
        core.pause();
        settle(200);
        std::printf("played frames=%lld\n", static_cast<long long>(core.frameNumber() - first));
        std::fflush(stdout);
    }
    if (!shot.isEmpty()) {
        settle(100);
        if (!view.picture().save(shot, "PNG")) {
            std::printf("error=cannot write %s\n", qPrintable(shot));
            return 1;
        }
    }
    return 0;
}
