#include "QTRVideo2/Writing/Views/PlayerView.h"

#include <cmath>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QPainter>
#include <QVBoxLayout>

#include "QTRShared2/Extensions/FileManager.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Views/Kit/Look.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"
#include "QTRVideo2/Extensions/MediaExtensions.h"

namespace qtr {

namespace {
QString timeText(double seconds) {
    return QString::fromStdString(MediaTimeExtensions::hhmmssLabel(platform::MediaTime::fromSeconds(seconds)));
}

// The renderer names of OpenGL implementations that run on the CPU.
bool isSoftwareRenderer(const QString& renderer) {
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader"})
        if (renderer.contains(QLatin1String(name), Qt::CaseInsensitive)) return true;
    return false;
}

PlayerView::PictureOutput probeOutput() {
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.create() || !surface.isValid() || !context.makeCurrent(&surface))
        return PlayerView::PictureOutput::software;
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const bool software = !renderer || isSoftwareRenderer(QString::fromLatin1(renderer));
    context.doneCurrent();
    return software ? PlayerView::PictureOutput::software : PlayerView::PictureOutput::openGL;
}

platform::MoviePlayerCore::Output coreOutput(PlayerView::PictureOutput output) {
    if (output == PlayerView::PictureOutput::automatic) output = PlayerView::automaticOutput();
    return output == PlayerView::PictureOutput::openGL ? platform::MoviePlayerCore::Output::openGL
                                                       : platform::MoviePlayerCore::Output::software;
}

void drawError(QPainter& p, const QRect& area, const std::string& error) {
    p.setPen(Qt::white);
    p.drawText(area.adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, QString::fromStdString(error));
}
}  // namespace

// ---- TrimBar ----

TrimBar::TrimBar(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    kit::name(this, "Trim bar");
    setMinimumHeight(24);
}

void TrimBar::setDuration(double seconds) {
    duration_ = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    setHandles(0, duration_);
}

void TrimBar::setHandles(double start, double end) {
    if (!std::isfinite(start) || !std::isfinite(end)) return;
    const double gap = std::min(0.01, duration_);
    start_ = std::clamp(start, 0.0, std::max(0.0, duration_ - gap));
    end_ = std::clamp(end, start_ + gap, std::max(start_ + gap, duration_));
    update();
    if (moved) moved(start_, end_);
}

double TrimBar::xFor(double t) const {
    const double w = std::max(1, width() - 12);
    return 6 + (duration_ > 0 ? t / duration_ : 0) * w;
}

double TrimBar::timeAt(double x) const {
    const double w = std::max(1, width() - 12);
    return std::clamp((x - 6) / w, 0.0, 1.0) * duration_;
}

void TrimBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    const QRectF track(6, height() / 2.0 - 3, width() - 12, 6);
    p.fillRect(track, pal.color(QPalette::Mid));
    const QRectF kept(xFor(start_), track.top() - 4, xFor(end_) - xFor(start_), track.height() + 8);
    p.fillRect(kept, pal.color(QPalette::Highlight));
    for (double t : {start_, end_}) {
        const QRectF handle(xFor(t) - 5, 1, 10, height() - 2);
        p.setBrush(pal.color(QPalette::Button));
        p.setPen(QPen(pal.color(QPalette::WindowText), 1.5));
        p.drawRoundedRect(handle, 3, 3);
    }
}

void TrimBar::mousePressEvent(QMouseEvent* e) {
    const double x = e->position().x();
    dragging_ = std::abs(x - xFor(start_)) <= std::abs(x - xFor(end_)) ? 1 : 2;
    mouseMoveEvent(e);
}

void TrimBar::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return;
    const double t = timeAt(e->position().x());
    if (dragging_ == 1) setHandles(t, end_);
    else setHandles(start_, t);
}

void TrimBar::keyPressEvent(QKeyEvent* e) {
    // Left/Right move the start by a tenth of a second; with Shift, the end.
    const double step = e->key() == Qt::Key_Left ? -0.1 : e->key() == Qt::Key_Right ? 0.1 : 0;
    if (step == 0) return QWidget::keyPressEvent(e);
    if (e->modifiers() & Qt::ShiftModifier) setHandles(start_, end_ + step);
    else setHandles(start_ + step, end_);
}

// ---- picture ----

class PlayerView::Picture : public QWidget {
public:
    explicit Picture(PlayerView& owner) : QWidget(&owner), owner_(owner) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMinimumSize(160, 90);
        kit::name(this, "Movie");
    }
    QImage last;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        auto& core = *owner_.player_;
        if (core.state() == platform::MoviePlayerCore::State::failed) return drawError(p, rect(), core.error());
        const qreal ratio = devicePixelRatioF();
        QImage frame(QSize(int(width() * ratio), int(height() * ratio)), QImage::Format_RGB32);
        if (core.draw(frame.width(), frame.height(), std::size_t(frame.bytesPerLine()), frame.bits())) {
            frame.setDevicePixelRatio(ratio);
            last = frame;
            p.drawImage(QPointF(0, 0), frame);
        }
    }

private:
    PlayerView& owner_;
};

// The picture drawn by the engine straight into this widget's framebuffer.
class PlayerView::GLPicture : public QOpenGLWidget {
public:
    explicit GLPicture(PlayerView& owner) : QOpenGLWidget(&owner), owner_(owner) {
        setMinimumSize(160, 90);
        kit::name(this, "Movie");
    }
    // The context outlives this part of the object (the base destroys it): its last signal
    // must not call back into a picture that is already gone.
    ~GLPicture() override {
        if (context()) disconnect(context(), &QOpenGLContext::aboutToBeDestroyed, this, nullptr);
        detach();
    }

protected:
    void initializeGL() override {
        auto& core = *owner_.player_;
        core.attachOpenGL(&GLPicture::procAddress, nullptr);
        // The engine's objects belong to this context: they go before it does.
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] { detach(); }, Qt::DirectConnection);
        core.processEvents();
    }
    void paintGL() override {
        auto& core = *owner_.player_;
        const qreal ratio = devicePixelRatioF();
        const int w = int(width() * ratio), h = int(height() * ratio);
        if (core.state() == platform::MoviePlayerCore::State::failed || !core.drawOpenGL(int(defaultFramebufferObject()), w, h)) {
            auto* gl = context()->functions();
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            if (core.state() == platform::MoviePlayerCore::State::failed) {
                QPainter p(this);
                drawError(p, rect(), core.error());
            }
        }
    }

private:
    static void* procAddress(void*, const char* name) {
        auto* current = QOpenGLContext::currentContext();
        return current ? reinterpret_cast<void*>(current->getProcAddress(name)) : nullptr;
    }
    void detach() {
        if (!context()) return;
        makeCurrent();
        owner_.player_->detachOpenGL();
        doneCurrent();
    }
    PlayerView& owner_;
};

// ---- PlayerView ----

PlayerView::PictureOutput PlayerView::automaticOutput() {
    static const PictureOutput chosen = probeOutput();
    return chosen;
}

PlayerView::PictureOutput PlayerView::pictureOutput() const {
    return glPicture_ ? PictureOutput::openGL : PictureOutput::software;
}

PlayerView::PlayerView(QWidget* parent, PictureOutput output)
    : QWidget(parent), player_(std::make_unique<platform::MoviePlayerCore>(coreOutput(output))) {
    auto* layout = new QVBoxLayout(this);
    if (player_->output() == platform::MoviePlayerCore::Output::openGL) {
        glPicture_ = new GLPicture(*this);
        layout->addWidget(glPicture_, 1);
    } else {
        picture_ = new Picture(*this);
        layout->addWidget(picture_, 1);
    }

    auto* transport = new QHBoxLayout;
    auto* back = new QPushButton;
    back->setIcon(SymbolRegistry::shared().icon("arrowtriangle.left.fill"));
    kit::name(back, "Step Backward");
    playButton_ = new QPushButton;
    kit::name(playButton_, "Play");
    auto* forward = new QPushButton;
    forward->setIcon(SymbolRegistry::shared().icon("arrowtriangle.right.fill"));
    kit::name(forward, "Step Forward");
    timeline_ = new QSlider(Qt::Horizontal);
    timeline_->setRange(0, 0);
    kit::name(timeline_, "Timeline");
    timecode_ = new QLabel("00:00 / 00:00");
    kit::name(timecode_, "Time");
    shareButton_ = new QPushButton(QIcon::fromTheme("document-send"), "Share");
    kit::name(shareButton_, "Share");
    fullScreenButton_ = new QPushButton(QIcon::fromTheme("view-fullscreen"), "Full Screen");
    fullScreenButton_->setCheckable(true);
    kit::name(fullScreenButton_, "Full Screen");
    for (QWidget* w : std::initializer_list<QWidget*>{back, playButton_, forward, timeline_, timecode_, shareButton_,
                                                      fullScreenButton_})
        transport->addWidget(w, w == timeline_ ? 1 : 0);
    share = showInFileManager;
    layout->addLayout(transport);

    trimRow_ = new QWidget;
    auto* trimLayout = new QHBoxLayout(trimRow_);
    trimLayout->setContentsMargins(0, 0, 0, 0);
    trimBar_ = new TrimBar;
    auto* ok = new QPushButton("OK");
    kit::name(ok, "Trim OK");
    auto* cancel = new QPushButton("Cancel");
    kit::name(cancel, "Trim Cancel");
    trimLayout->addWidget(trimBar_, 1);
    trimLayout->addWidget(cancel);
    trimLayout->addWidget(ok);
    trimRow_->hide();
    layout->addWidget(trimRow_);

    QObject::connect(playButton_, &QPushButton::clicked, this, [this] {
        if (player_->isPaused()) player_->play();
        else player_->pause();
        refresh();
    });
    QObject::connect(shareButton_, &QPushButton::clicked, this, [this] {
        if (hasMovie() && share) share(moviePath());
    });
    QObject::connect(fullScreenButton_, &QPushButton::clicked, this, [this] { toggleFullScreen(); });
    QObject::connect(back, &QPushButton::clicked, this, [this] { player_->step(-1); });
    QObject::connect(forward, &QPushButton::clicked, this, [this] { player_->step(1); });
    QObject::connect(timeline_, &QSlider::sliderMoved, this, [this](int ms) { player_->seek(ms / 1000.0); });
    QObject::connect(ok, &QPushButton::clicked, this, [this] { finishTrimming(true); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { finishTrimming(false); });
    trimBar_->moved = [this](double start, double) {
        if (isTrimming()) player_->seek(start);
    };

    std::weak_ptr<bool> alive = alive_;
    player_->setWakeup([alive, this] {
        mainQueue().post([alive, this] {
            if (alive.lock() && player_->processEvents()) refresh();
        });
    });
    player_->setFrameReady([alive, this] {
        mainQueue().post([alive, this] {
            if (alive.lock()) pictureWidget()->update();
        });
    });
    refresh();
}

PlayerView::~PlayerView() {
    player_->setWakeup(nullptr);
    player_->setFrameReady(nullptr);
    *alive_ = false;
    delete glPicture_;  // its GL objects go while the engine still lives
    glPicture_ = nullptr;
}

QWidget* PlayerView::pictureWidget() const {
    return glPicture_ ? static_cast<QWidget*>(glPicture_) : static_cast<QWidget*>(picture_);
}

void PlayerView::reload(const QString& path) {
    if (isTrimming()) finishTrimming(false);
    player_->load(path.toStdString());
    refresh();
}

bool PlayerView::hasMovie() const { return player_->state() == platform::MoviePlayerCore::State::ready; }
QString PlayerView::moviePath() const { return QString::fromStdString(player_->path()); }

bool PlayerView::canBeginTrimming() const { return hasMovie() && player_->duration() > 0 && !isTrimming(); }

void PlayerView::beginTrimming(std::function<void(bool)> done) {
    if (!canBeginTrimming()) return;
    player_->pause();
    trimDone_ = done ? std::move(done) : [](bool) {};
    trimBar_->setDuration(player_->duration());
    trimRow_->show();
    trimBar_->setFocus();
}

void PlayerView::finishTrimming(bool ok) {
    if (!trimDone_) return;
    auto done = std::move(trimDone_);
    trimDone_ = nullptr;
    if (ok) {
        reverseEnd_ = trimBar_->start();
        forwardEnd_ = trimBar_->end();
    }
    trimRow_->hide();
    done(ok);
}

QImage PlayerView::picture() const { return glPicture_ ? glPicture_->grabFramebuffer() : picture_->last; }

void PlayerView::showInFileManager(const QString& path) { FileManager::revealInFileManager(path.toStdString()); }

void PlayerView::toggleFullScreen() {
    QWidget* top = window();
    if (top->isFullScreen()) top->showNormal();
    else top->showFullScreen();
    fullScreenButton_->setChecked(top->isFullScreen() || (top->windowState() & Qt::WindowFullScreen));
}

void PlayerView::refresh() {
    shareButton_->setEnabled(hasMovie());
    const bool playing = !player_->isPaused();
    playButton_->setIcon(SymbolRegistry::shared().icon(playing ? "pause.fill" : "play.fill"));
    kit::name(playButton_, playing ? "Pause" : "Play");
    if (!timeline_->isSliderDown()) {
        timeline_->setRange(0, int(player_->duration() * 1000));
        timeline_->setValue(int(player_->position() * 1000));
    }
    timecode_->setText(QString("%1 / %2  #%3")
                           .arg(timeText(player_->position()), timeText(player_->duration()))
                           .arg(player_->frameNumber()));
    pictureWidget()->update();
    if (changed) changed();
}

}  // namespace qtr
