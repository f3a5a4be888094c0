// The audio choice handed to a movie writer: whether the recording has an audio track
// and the format of the mixed audio it receives. The application brings its own adopter;
// AudioSettingsImpl is the library's, persisted as a flat JSON object.
#pragma once

#include <cstddef>

#include "QTRVideo2/QTRVideo2Export.h"
#include "QTRVideo2/Writing/AudioFormat.h"
#include "QTRVideo2/Writing/SettingsJSON.h"

namespace qtr {

class QTR_VIDEO2_EXPORT AudioRecordingSettings {
public:
    virtual ~AudioRecordingSettings() = default;
    virtual bool recordAudio() const = 0;
    virtual AudioFormat recordAudioFormat() const = 0;
    virtual OrderedJSON toJSON() const = 0;
    virtual std::size_t hashValue() const = 0;
};

class QTR_VIDEO2_EXPORT AudioSettingsImpl final : public AudioRecordingSettings {
public:
    AudioSettingsImpl();
    explicit AudioSettingsImpl(bool recordAudio);
    AudioSettingsImpl(bool recordAudio, AudioFormat recordAudioFormat);

    // Records audio in the shared 48 kHz stereo format current when first read.
    static AudioSettingsImpl defaultSettings();
    // Records no audio.
    static AudioSettingsImpl none();

    bool recordAudio() const override { return recordAudio_; }
    void setRecordAudio(bool value) { recordAudio_ = value; }
    AudioFormat recordAudioFormat() const override { return format_; }
    void setRecordAudioFormat(const AudioFormat& value) { format_ = value; }

    // "recordAudio" then the nine stream-description fields, in a fixed order.
    OrderedJSON toJSON() const override;
    // Every key required with its type; a stream description that is not usable linear
    // PCM fails the read too. Throws SettingsDecodingError.
    static AudioSettingsImpl fromJSON(const OrderedJSON& object);

    std::size_t hashValue() const override;
    friend bool operator==(const AudioSettingsImpl& a, const AudioSettingsImpl& b) {
        return a.recordAudio_ == b.recordAudio_ && a.format_ == b.format_;
    }

private:
    bool recordAudio_ = true;
    AudioFormat format_;
};

}  // namespace qtr
