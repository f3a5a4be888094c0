// Shows the live audio-graph diagram of an ImageUpdater: the latest image scaled to fit
// (aspect kept) on a white rounded background; only the background before the first
// image or when the data does not decode.
#pragma once

#include <QImage>
#include <QWidget>

#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRAudio2/Visualization/ImageUpdater.h"

namespace qtr {

class QTR_AUDIO2_EXPORT AudioGraphVizView : public QWidget {
    Q_OBJECT
public:
    explicit AudioGraphVizView(std::function<ImageUpdater::Graphables()> graphables,
                               Executor* contributorExecutor = nullptr, QWidget* parent = nullptr);

    ImageUpdater& imageUpdater() { return *updater_; }
    const QImage& image() const { return image_; }
    QSize sizeHint() const override { return {480, 320}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ImageUpdater* updater_;
    QImage image_;
};

}  // namespace qtr
