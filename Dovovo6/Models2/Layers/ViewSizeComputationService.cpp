#include "Dovovo6/Models2/Layers/ViewSizeComputationService.h"

#include <mutex>

namespace dovovo {

namespace {
std::mutex gMutex;
std::shared_ptr<const ViewSizeComputationService> gOverride;
std::shared_ptr<const ViewSizeComputationService> gStore;
}  // namespace

std::shared_ptr<const ViewSizeComputationService> ViewSizeComputationService::current() {
    std::lock_guard lock(gMutex);
    return gOverride ? gOverride : gStore;
}

void ViewSizeComputationService::setOverride(std::shared_ptr<const ViewSizeComputationService> service) {
    std::lock_guard lock(gMutex);
    gOverride = std::move(service);
}

void ViewSizeComputationService::setStoreService(std::shared_ptr<const ViewSizeComputationService> service) {
    std::lock_guard lock(gMutex);
    gStore = std::move(service);
}

void ViewSizeComputationService::clearStoreService(const ViewSizeComputationService* service) {
    std::lock_guard lock(gMutex);
    if (gStore.get() == service) gStore.reset();
}

}  // namespace dovovo
