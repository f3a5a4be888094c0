#include "Dovovo6/Audio/GlobalAudioState.h"

#include <mutex>

#include "Dovovo6/Audio/Audio2ConductorReal.h"
#include "QTRShared2/Audio/SoundServerIO.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"

namespace dovovo {

namespace {
qtr::LoggerPtr appLog() { return qtr::Logging::loggerWithID("app"); }

std::mutex& installedMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<GlobalAudioState>& installed() {
    static auto* state = new std::shared_ptr<GlobalAudioState>();
    return *state;
}
}  // namespace

GlobalAudioState::GlobalAudioState(Factory factory, std::shared_ptr<qtr::ActorFactory> actors)
    : factory_(std::move(factory)), actors_(qtr::ActorFactory::keptOrDefault(std::move(actors))) {}

GlobalAudioState::~GlobalAudioState() { observation_.cancel(); }

std::shared_ptr<GlobalAudioState> GlobalAudioState::create(Factory factory, std::shared_ptr<qtr::ActorFactory> actors) {
    auto state = std::shared_ptr<GlobalAudioState>(new GlobalAudioState(std::move(factory), std::move(actors)));
    state->coordinator_.send(state->factory_());
    state->made_.fetch_add(1);
    std::weak_ptr<GlobalAudioState> weak = state;
    state->observation_ = qtr::NotificationCenter::defaultCenter().addObserver(
        kReAddAllInputsPlease, &qtr::mainQueue(), [weak](const qtr::Notification&) {
            auto rebuild = [](std::weak_ptr<GlobalAudioState> weak) -> qtr::Task<void> {
                if (auto self = weak.lock()) co_await self->reconstructAudioCoordinator();
            };
            qtr::spawn(qtr::mainQueue(), rebuild(weak));
        });
    return state;
}

GlobalAudioState::Factory GlobalAudioState::conductorFactory(std::shared_ptr<Dovovo6Store> store,
                                                             std::shared_ptr<qtr::ActorFactory> actors) {
    return [store, actors]() -> std::shared_ptr<Audio2Conductor> {
        ConductorEnvironment environment;
        environment.actors = actors;
        return Audio2ConductorReal::makeNow(store, std::move(environment));
    };
}

qtr::rx::Publisher<std::string> GlobalAudioState::userVisibleErrors() const {
    return coordinator_.publisher()
        .map([](const std::shared_ptr<Audio2Conductor>& conductor) {
            return conductor ? conductor->userVisibleErrors() : qtr::rx::PassthroughSubject<std::string>().publisher();
        })
        .switchToLatest();
}

void GlobalAudioState::installSoundServerIO() { qtr::installSoundServerIO(); }

void GlobalAudioState::install(std::shared_ptr<GlobalAudioState> state) {
    std::lock_guard lock(installedMutex());
    installed() = std::move(state);
}

std::shared_ptr<GlobalAudioState> GlobalAudioState::current() {
    std::lock_guard lock(installedMutex());
    return installed();
}

qtr::Task<void> GlobalAudioState::reconstructAudioCoordinator() {
    auto self = shared_from_this();
    co_await qtr::on(qtr::mainQueue());
    // One rebuild at a time: a request that comes while one runs is run after it.
    ++rebuildsWaiting_;
    if (rebuilding_) co_return;
    rebuilding_ = true;
    while (rebuildsWaiting_ > 0) {
        --rebuildsWaiting_;
        co_await rebuildOnce();
        co_await qtr::on(qtr::mainQueue());
    }
    rebuilding_ = false;
}

qtr::Task<void> GlobalAudioState::rebuildOnce() {
    auto self = shared_from_this();
    co_await qtr::on(qtr::mainQueue());
    auto old = audioCoordinator();
    co_await qtr::on(qtr::MixerActor::of(*actors_));
    try {
        if (auto real = std::dynamic_pointer_cast<Audio2ConductorReal>(old); real && real->initialized())
            real->tearDownGraph();
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(appLog(), "Error reconstructing audio coordinator: {}", e.what());
        co_return;
    }
    co_await qtr::on(qtr::mainQueue());
    auto fresh = factory_();
    made_.fetch_add(1);
    coordinator_.send(fresh);
    auto started = co_await qtr::attempt([&] { return fresh->startAudioPreview(); });
    if (!started) QTR_LOG_ERROR(appLog(), "Error reconstructing audio coordinator: {}", started.errorMessage());
}

}  // namespace dovovo
