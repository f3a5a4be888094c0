// Plays the mixer's stream output (the mix that goes into the recording) on an output
// device of the user's choice: a HAL output node on that device reads the mixer's
// stream-output ring on the device's I/O thread. The mixer must have its stream-output
// ring switched on for anything to be heard.
//
//   StreamPreviewToHAL preview("check the recording");
//   mixer->setUseStreamOutputCircularBuffer(true);
//   preview.startPreviewTo(headphones, mixer);   // throws the node's error
//   preview.stop();
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"

namespace qtr {

class AU_AudioMixer;
class CoreAudioHALOutputNode;
class QTRCircularBuffer2;

class QTR_AUDIO2_EXPORT StreamPreviewToHAL {
public:
    explicit StreamPreviewToHAL(std::string intent);
    virtual ~StreamPreviewToHAL();

    const std::string& intent() const { return intent_; }
    QTRCircularBuffer2* outputCircularBuffer() const;
    const std::shared_ptr<CoreAudioHALOutputNode>& outputNode() const { return outputNode_; }

    // Replaces a running preview. Without a device, or before the mixer has an output
    // format, the preview holds the ring and plays nothing. Throws the node's error.
    virtual void startPreviewTo(const AudioDevicePtr& device, const std::shared_ptr<AU_AudioMixer>& mixer);
    // Throws the node's error (the node and ring then stay).
    virtual void stop();

    // Failed ring reads on the I/O thread (counted there, never printed there).
    std::uint64_t fetchErrors() const;
    std::int32_t lastFetchError() const;
    // Prints "Error: fetched <code>" with the count of failed reads since the last
    // report, when there were any; off the I/O thread.
    void reportFetchErrors();

    // The render function's body, as the node calls it (public for tests).
    std::int32_t render(std::uint32_t frames, void* bufferList);

    struct State;

private:
    std::string intent_;
    std::shared_ptr<State> state_;
    std::shared_ptr<CoreAudioHALOutputNode> outputNode_;
};

}  // namespace qtr
