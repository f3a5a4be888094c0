#include "QTRAudio2/Visualization/AudioGraphVizView.h"

#include <QPainter>
#include <QPainterPath>

namespace qtr {

AudioGraphVizView::AudioGraphVizView(std::function<ImageUpdater::Graphables()> graphables,
                                     Executor* contributorExecutor, QWidget* parent)
    : QWidget(parent), updater_(new ImageUpdater(std::move(graphables), contributorExecutor, this)) {
    connect(updater_, &ImageUpdater::pngDataChanged, this, [this] {
        QImage decoded;
        if (decoded.loadFromData(updater_->pngData(), "PNG")) image_ = decoded;
        else image_ = QImage();
        update();
    });
}

void AudioGraphVizView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(background, Qt::white);
    if (image_.isNull()) return;
    const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}

}  // namespace qtr
