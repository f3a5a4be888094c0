// The application store as its owner holds it, for the parts that act on whichever store is
// installed when they act (the menu commands, the layers' context menus): the holder, read at
// each use (empty: no store yet), the subject that announces each store installed in it, and
// the capture devices asked while there is no store. The owner's context unpacks itself into
// one (ApplicationContext::storeHolder()); what it points at outlives the parts handed it.
// Main thread.
//
//   ApplicationStoreHolder stores{&context.optionalStore(), &context.optionalStorePublisher};
//   if (auto store = stores.current()) store->dispatch(action);
#pragma once

#include <memory>

#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

struct ApplicationStoreHolder {
    const std::shared_ptr<Dovovo6Store>* store = nullptr;
    // Null: a part that would follow the installations sees only the store held when it is made.
    const qtr::rx::CurrentValueSubject<std::shared_ptr<Dovovo6Store>>* installations = nullptr;
    // Null: none.
    const std::shared_ptr<const CaptureDeviceDirectory>* devices = nullptr;

    std::shared_ptr<Dovovo6Store> current() const { return store ? *store : nullptr; }
    // The store's directory once there is one, else the devices given, else an empty one.
    std::shared_ptr<const CaptureDeviceDirectory> captureDeviceDirectory() const {
        if (auto s = current()) return s->captureDeviceDirectory();
        if (devices && *devices) return *devices;
        return CaptureDeviceDirectory::none();
    }
};

}  // namespace dovovo
