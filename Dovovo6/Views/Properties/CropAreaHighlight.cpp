#include "Dovovo6/Views/Properties/CropAreaHighlight.h"

#include <chrono>

#include "Dovovo6/Rendering/CaptureKindTint.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Highlighter/Highlighter.h"

namespace dovovo {

QColor CropAreaHighlight::color() { return QColor(0x34, 0xC7, 0x59); }

CropAreaHighlight::CropAreaHighlight(qtr::Binding<bool> showArea, qtr::RectWithBacking cropArea, qtr::Screen screen,
                                     std::shared_ptr<qtr::Highlighter> highlighter,
                                     std::shared_ptr<qtr::rx::Scheduler> scheduler, QWidget* parent)
    : QWidget(parent), showArea_(std::move(showArea)), cropArea_(cropArea), screen_(std::move(screen)),
      highlighter_(highlighter ? std::move(highlighter) : qtr::Highlighter::singleton()),
      scheduler_(scheduler ? std::move(scheduler) : qtr::rx::executorScheduler(qtr::mainQueue())) {
    setObjectName("cropAreaHighlight");
    setFixedSize(1, 1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    area_ = highlighter_->registerArea(color(), 5, kInset);
    area_->setThickness(kThickness);
}

CropAreaHighlight::~CropAreaHighlight() {
    *alive_ = false;
    if (pending_) pending_->cancel();
    // The pending end goes with the view, so the frame must go now or it would stay.
    if (area_) area_->makeInvisible();
}

void CropAreaHighlight::setCrop(const qtr::RectWithBacking& cropArea, const qtr::Screen& screen) {
    cropArea_ = cropArea;
    screen_ = screen;
    if (isShowing()) area_->setQuad1Rect(globalRect(cropArea_, screen_));
}

qtr::Rect CropAreaHighlight::globalRect(const qtr::RectWithBacking& cropArea, const qtr::Screen& screen) {
    const auto r = cropArea.rectInPoints;
    const auto origin = screen.frame().origin;
    return qtr::Rect{{r.origin.x + origin.x, r.origin.y + origin.y}, r.size};
}

void CropAreaHighlight::showAreaChanged() {
    if (showArea_.get && showArea_.get() && !isShowing()) show();
}

void CropAreaHighlight::show() {
    area_->setQuad1Rect(globalRect(cropArea_, screen_));
    area_->makeVisible(false);
    std::weak_ptr<bool> alive = alive_;
    pending_ = scheduler_->scheduleAfter(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(kShowSeconds)),
        [this, alive] {
            // The scheduler may run its jobs on another thread; the view may be gone by then.
            auto end = [this, alive] {
                if (auto a = alive.lock(); a && *a) hide();
            };
            if (qtr::mainQueue().isCurrent()) {
                end();
            } else {
                qtr::mainQueue().post(end);
            }
        });
}

void CropAreaHighlight::hide() {
    if (!pending_) return;
    area_->makeInvisible();
    pending_.reset();
    if (showArea_.set) showArea_.set(false);
}

CroppedIndicator::CroppedIndicator(int paddingTopBottom, int paddingLeftRight, QWidget* parent) : QLabel(parent) {
    setObjectName("croppedIndicator");
    setText(tr("Cropped"));
    setAccessibleName(QStringLiteral("Cropped"));
    setWordWrap(true);
    const QColor cyan = iconTint(qtr::ScreenCaptureKind::singleWindow).value_or(QColor(50, 173, 230));
    setStyleSheet(QStringLiteral("QLabel#croppedIndicator { color: white; background: %1; border-radius: 4px;"
                                 " padding: %2px %3px; }")
                      .arg(cyan.name())
                      .arg(paddingTopBottom)
                      .arg(paddingLeftRight));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCanvasSize({0, 0});
}

void CroppedIndicator::setCanvasSize(qtr::Size size) { setToolTip(helpText(size)); }

QString CroppedIndicator::helpText(qtr::Size size) {
    return tr("The output is cropped, and will be a 1:1 size of %1")
        .arg(QString::fromStdString(size.descriptionWithAccuracy(0)));
}

}  // namespace dovovo
