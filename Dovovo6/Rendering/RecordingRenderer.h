// What the application's recording actions, readiness test and quit need of the renderer of
// the selected preset. The preset renderer implements it beside RendererForPreset; a
// renderer without it is rendered but cannot record (the actions then do nothing).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Dovovo6/Models2/RecordingHistory.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/RecordingStateStore.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

namespace dovovo {

class RendererForPreset;

class DOVOVO6_EXPORT RecordingRenderer {
public:
    virtual ~RecordingRenderer() = default;

    // Keeps the store and sets its status to countdown.
    virtual qtr::Task<void> enterCountdown(std::shared_ptr<V6VideoRecordingStore> store) = 0;
    // Begins recording (statuses starting, recording); `pleaseStopRecording` may be called by
    // the renderer to have the application stop this recording.
    virtual qtr::Task<void> startRecording(std::shared_ptr<V6VideoRecordingStore> store,
                                           std::function<void()> pleaseStopRecording) = 0;
    // Why the last start recorded nothing, as the renderer's alert said it; none when it
    // did record, or cannot say.
    virtual std::optional<std::string> startFailure() const { return std::nullopt; }
    // Finishes the writer; the finished recording, or none.
    virtual qtr::Task<std::optional<Recording>> stopRecording() = 0;
    virtual qtr::Task<void> pauseRecording() = 0;
    virtual qtr::Task<void> resumeRecording() = 0;
    // Stops capture and rendering before the application quits; may throw.
    virtual qtr::Task<void> stopAndCleanup() = 0;
    // Lays out the preset's layers with the current sizes and renders one frame.
    virtual qtr::Task<void> forceLayoutAndRender() = 0;
    // True once a layout of non-zero size was performed (replays the current value).
    virtual qtr::rx::Publisher<bool> nonZeroLayoutPerformed() const = 0;
};

// The renderer's recording side, when it has one.
inline std::shared_ptr<RecordingRenderer> recordingSide(const std::shared_ptr<RendererForPreset>& renderer) {
    return std::dynamic_pointer_cast<RecordingRenderer>(renderer);
}

}  // namespace dovovo
