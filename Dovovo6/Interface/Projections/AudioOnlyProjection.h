// What the selected preset records in picture: whether it is audio only, its own mode and,
// in the pro mode, how many layers it has and how many of them yield video. The preview's
// faces follow it wherever a preview is hosted (the main window, the simple mode's
// "Preview" page, the preview window), and the simple mode's stacked page shows its
// "Video" group by it. Absent while no application store exists.
//
//   auto audioOnly = AudioOnlyProjection::makeObservable(installed, installations);  // once per observer
//   if (const auto& p = audioOnly->current(); p && p->isAudioOnly) ...
//   audioOnly->objectDidChange.sink(...);  // on the main queue, changes of the four fields only
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "QTRShared2/Runtime/rx/Publisher.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

struct DOVOVO6_EXPORT AudioOnlyProjection {
    bool isAudioOnly = false;
    PresetMode mode = PresetMode::simple;
    std::int64_t numberOfLayersProMode = 0;
    std::int64_t numberOfVisibleLayersInProMode = 0;

    // Without a preset: (false, simple, 0, 0). Which layers yield video is asked of `devices`.
    AudioOnlyProjection() = default;
    AudioOnlyProjection(const std::optional<Preset>& preset, const CaptureDeviceDirectory& devices);

    friend bool operator==(const AudioOnlyProjection&, const AudioOnlyProjection&) = default;

    // Whether a preview shows its "Audio Only" face: a simple preset that records only
    // audio, or a pro preset with layers none of which yields video.
    bool showsAudioOnlyFace() const;

    // The projection of `installed`, the store installed now, (absent without a store), then,
    // on the main queue, each change; a store `installations` tells of later is followed from
    // its state at installation.
    static std::shared_ptr<ObservableValue<std::optional<AudioOnlyProjection>>> makeObservable(
        const std::shared_ptr<Dovovo6Store>& installed,
        const qtr::rx::CurrentValueSubject<std::shared_ptr<Dovovo6Store>>& installations);
    // The same on one store (absent without one).
    static std::shared_ptr<ObservableValue<std::optional<AudioOnlyProjection>>> makeObservable(
        std::shared_ptr<Dovovo6Store> store);
    // Without a store: one absent value, then the stream ends. With one: the projection of
    // the selected preset after each state change that changes it (nothing before the first).
    static qtr::rx::Publisher<std::optional<AudioOnlyProjection>> publisher(std::shared_ptr<Dovovo6Store> store);
};

}  // namespace dovovo
