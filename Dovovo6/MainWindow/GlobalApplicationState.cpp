#include "Dovovo6/MainWindow/GlobalApplicationState.h"

namespace dovovo {

namespace {
constexpr const char* kTransformDebug = "showTransformDebug";
constexpr const char* kDebugLayer = "showDebugLayer";
}  // namespace

GlobalApplicationState::GlobalApplicationState(qtr::UserDefaults& defaults) : defaults_(defaults) {}

bool GlobalApplicationState::showTransformDebug() const { return defaults_.boolForKey(kTransformDebug); }
void GlobalApplicationState::setShowTransformDebug(bool on) {
    defaults_.set(kTransformDebug, on);
    changed.send(0);
}
bool GlobalApplicationState::showDebugLayerInfo() const { return defaults_.boolForKey(kDebugLayer); }
void GlobalApplicationState::setShowDebugLayerInfo(bool on) {
    defaults_.set(kDebugLayer, on);
    changed.send(0);
}

void GlobalApplicationState::setHidden(bool hidden) {
    if (isHidden.value() != hidden) isHidden.send(hidden);
}

}  // namespace dovovo
