// The frame source of an image layer: one still picture, decoded from the layer's file at
// every start and every update and sent as one frame (contents: the picture as a pixel
// buffer; the decoded QImage under the property "image"). A file that cannot be decoded is
// reported on the error stream instead, and a later success clears that error. A layer
// without a file sends nothing.
//
// Threads: decoding runs within the start or update that asks for it (updates on PLSActor);
// the frame is sent from there.
#pragma once

#include <QImage>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/FrameSources/FrameSource/FrameSource.h"

namespace dovovo {

class DOVOVO6_EXPORT ImageError : public std::runtime_error {
public:
    enum class Kind { cannotLoadImageFromURL, cannotLoadImageFromSource };
    ImageError(Kind kind, const std::string& url);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class DOVOVO6_EXPORT ImageFrameSource : public FrameSource {
    friend class FrameSource;

public:
    qtr::Task<void> startFrameSource(bool force) override;
    qtr::Task<void> updateUsing(PresetLayer layer, SCKitAudioSyncInfo scKitSyncInfo,
                                qtr::VideoRenderSettings settings) override;
    // Decodes the file's first picture; throws ImageError.
    static QImage loadImage(const QString& path);
    // The frame of a decoded picture.
    static qtr::CapturedFrame imageFrame(const QImage& image);
    void publishImage();

protected:
    explicit ImageFrameSource(PresetLayer layer, std::shared_ptr<qtr::ActorFactory> actors = nullptr)
        : FrameSource(std::move(layer), std::move(actors)) {}
};

}  // namespace dovovo
