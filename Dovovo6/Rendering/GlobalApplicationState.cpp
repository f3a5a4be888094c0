#include "Dovovo6/Rendering/GlobalApplicationState.h"

#include <QGuiApplication>

#include "QTRVideo2/Extensions/ApplicationState.h"

namespace dovovo {

namespace {
constexpr const char* kTransformDebug = "showTransformDebug";
constexpr const char* kDebugLayer = "showDebugLayer";
}  // namespace

GlobalApplicationState::GlobalApplicationState(qtr::UserDefaults& defaults) : defaults_(defaults) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    // The application's activation and its windows' exposure, told on the main queue.
    application_ = std::make_unique<qtr::ApplicationState>();
    subscriptions_.insert(application_->isActiveApplicationPublisher().sink([this](const bool& active) {
        setActiveApplication(active);
    }));
    subscriptions_.insert(application_->isHiddenPublisher().sink([this](const bool& hidden) { setHidden(hidden); }));
}

GlobalApplicationState::~GlobalApplicationState() {
    subscriptions_.cancelAll();
    application_.reset();
}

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

void GlobalApplicationState::setActiveApplication(bool active) {
    if (isActiveApplication.value() != active) isActiveApplication.send(active);
}

}  // namespace dovovo
