// The movie player view: the picture, a transport row (play/pause, frame steps, a
// timeline, the time code, Share and Full Screen) and, on request, a trim bar with two
// handles, OK and Cancel. Share hands the movie to the desktop (its file manager shows
// the file, from where it can be sent on); Full Screen switches the player's window to
// full screen and back.
//
//   auto* player = new qtr::PlayerView;
//   player->reload("/videos/Recording.mov");
//   if (player->canBeginTrimming())
//       player->beginTrimming([&](bool ok) {
//           if (ok) use(player->reversePlaybackEndTime(), player->forwardPlaybackEndTime());
//       });
//
// The picture is drawn by the GPU through OpenGL where the OpenGL implementation is a
// hardware one, and by the engine's software renderer where OpenGL itself runs on the CPU
// (drawing twice in software would only cost more).
//
// Main thread only. An unreadable movie shows its error in place of the picture.
#pragma once

#include <functional>
#include <memory>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWidget>

#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/player/MoviePlayerCore.h"

namespace qtr {

// A timeline with two handles (start and end), in seconds of the movie.
class QTR_VIDEO2_EXPORT TrimBar : public QWidget {
public:
    explicit TrimBar(QWidget* parent = nullptr);
    void setDuration(double seconds);
    double duration() const { return duration_; }
    // Clamped to the movie; start stays below end by at least one hundredth of a second.
    void setHandles(double start, double end);
    double start() const { return start_; }
    double end() const { return end_; }
    std::function<void(double start, double end)> moved;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    QSize sizeHint() const override { return {320, 28}; }

private:
    double timeAt(double x) const;
    double xFor(double t) const;
    double duration_ = 0, start_ = 0, end_ = 0;
    int dragging_ = 0;  // 1 start, 2 end
};

class QTR_VIDEO2_EXPORT PlayerView : public QWidget {
public:
    enum class PictureOutput { automatic, software, openGL };
    explicit PlayerView(QWidget* parent = nullptr, PictureOutput output = PictureOutput::automatic);
    ~PlayerView() override;

    // What `automatic` chooses here: openGL when a GL context can be made and its renderer
    // is not a software one, else software. Probed once per process.
    static PictureOutput automaticOutput();
    PictureOutput pictureOutput() const;

    platform::MoviePlayerCore& player() { return *player_; }
    // Loads the movie (replacing the current one), paused at its start.
    void reload(const QString& path);
    bool hasMovie() const;
    QString moviePath() const;

    bool canBeginTrimming() const;
    bool isTrimming() const { return trimDone_ != nullptr; }
    // Opens the trim bar over the whole movie; `done` gets true for OK, false for Cancel.
    void beginTrimming(std::function<void(bool)> done);
    // The start and end the trim bar held at OK.
    double reversePlaybackEndTime() const { return reverseEnd_; }
    double forwardPlaybackEndTime() const { return forwardEnd_; }
    TrimBar* trimBar() const { return trimBar_; }

    // The picture as drawn last (device pixels), for screenshots.
    QImage picture() const;
    // Called after the player's state (time, pause, load, error) changed.
    std::function<void()> changed;
    // What Share does with the loaded movie's path: shows it in the desktop's file manager
    // (org.freedesktop.FileManager1), else opens its folder. Replaceable (tests).
    std::function<void(const QString& path)> share;
    static void showInFileManager(const QString& path);
    // Full screen on or off for the window holding the player.
    void toggleFullScreen();

private:
    class Picture;
    class GLPicture;
    QWidget* pictureWidget() const;
    void refresh();
    void finishTrimming(bool ok);

    std::unique_ptr<platform::MoviePlayerCore> player_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Picture* picture_ = nullptr;      // the software output's picture
    GLPicture* glPicture_ = nullptr;  // the OpenGL output's picture
    QPushButton* playButton_ = nullptr;
    QPushButton* shareButton_ = nullptr;
    QPushButton* fullScreenButton_ = nullptr;
    QSlider* timeline_ = nullptr;
    QLabel* timecode_ = nullptr;
    QWidget* trimRow_ = nullptr;
    TrimBar* trimBar_ = nullptr;
    std::function<void(bool)> trimDone_;
    double reverseEnd_ = 0, forwardEnd_ = 0;
};

}  // namespace qtr
