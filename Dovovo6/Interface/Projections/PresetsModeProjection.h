// The view mode of the presets state with the store it was read from: what the View menu and
// the main window's view follow. Absent while no application store exists.
//
//   auto mode = PresetsModeProjection::makeObservable(installed, installations);  // once per observer
//   if (const auto& p = mode->current()) p->store->dispatch(...);
//   mode->objectDidChange.sink(...);  // on the main queue, mode changes only
#pragma once

#include <memory>
#include <optional>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "QTRShared2/Runtime/rx/Publisher.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

struct DOVOVO6_EXPORT PresetsModeProjection {
    std::shared_ptr<Dovovo6Store> store;
    PresetMode mode = PresetMode::simple;

    // Equal stores: the same object, or objects of the same class with the same identifier.
    friend DOVOVO6_EXPORT bool operator==(const PresetsModeProjection& a, const PresetsModeProjection& b);

    // The projection of `installed`, the store installed now, (absent without a store), then,
    // on the main queue, each change of the view mode; a store `installations` tells of later
    // is followed from its state at installation.
    static std::shared_ptr<ObservableValue<std::optional<PresetsModeProjection>>> makeObservable(
        const std::shared_ptr<Dovovo6Store>& installed,
        const qtr::rx::CurrentValueSubject<std::shared_ptr<Dovovo6Store>>& installations);
    // Without a store: one absent value, then the stream ends. With one: the projection after
    // each state change that changes the view mode (nothing before the first change).
    static qtr::rx::Publisher<std::optional<PresetsModeProjection>> publisher(std::shared_ptr<Dovovo6Store> store);
};

}  // namespace dovovo
