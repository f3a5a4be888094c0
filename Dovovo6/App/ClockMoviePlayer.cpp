#include "Dovovo6/App/ClockMoviePlayer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "Dovovo6/Rendering/RendererForPreset.h"
#include "QTRVideo2/Writing/Views/PlayerView.h"

namespace dovovo {

namespace {

QPointer<qtr::PlayerView>& playerWindow() {
    static QPointer<qtr::PlayerView> window;
    return window;
}

}  // namespace

std::filesystem::path ClockMoviePlayer::resourceFolder(const Folder& folder) {
    if (folder) return *folder;
    const auto bin = std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
    return (bin.parent_path() / "share" / "dovovo6").lexically_normal();
}

std::optional<std::filesystem::path> ClockMoviePlayer::infiniteClockURL(const Folder& folder) {
    auto path = resourceFolder(folder) / kMovieFileName;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    return path;
}

void ClockMoviePlayer::openAndPlay(const Folder& folder) {
    const auto movie = infiniteClockURL(folder);
    if (!movie) throw CannotFindInfiniteClock();
    if (auto old = playerWindow()) {
        old->close();
        old->deleteLater();
    }
    auto* view = new qtr::PlayerView;
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowTitle(QString::fromStdString(movie->filename().string()));
    view->resize(480, 360);
    playerWindow() = view;
    view->show();
    view->reload(QString::fromStdString(movie->string()));
    // Plays once loaded, and from the start again whenever it reaches the end.
    auto* loop = new QTimer(view);
    loop->setInterval(100);
    QObject::connect(loop, &QTimer::timeout, view, [view] {
        auto& core = view->player();
        using State = qtr::platform::MoviePlayerCore::State;
        if (core.state() != State::ready) return;
        if (core.reachedEnd()) {
            core.seek(0);
            core.play();
        } else if (core.isPaused()) {
            core.play();
        }
    });
    loop->start();
}

void ClockMoviePlayer::quit() {
    auto window = playerWindow();
    if (!window) return;
    if (!window->close()) throw std::runtime_error("the clock movie window refused to close");
    playerWindow() = nullptr;
}

QWidget* ClockMoviePlayer::window() { return playerWindow().data(); }

ContinuousTestMovie ClockMoviePlayer::continuousTestMovie(const Folder& folder) {
    return {[folder] { return infiniteClockURL(folder); }, [folder] { openAndPlay(folder); }, &ClockMoviePlayer::quit};
}

}  // namespace dovovo
