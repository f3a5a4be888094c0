#include "Dovovo6/Models2/Keypress/KeypressStore.h"

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/EventTap/EventTap.h"

namespace dovovo {

namespace {
qtr::LoggerPtr keypresses() { return qtr::Logging::loggerWithID("keypresses"); }
}  // namespace

KeypressStore& KeypressStore::shared() {
    static auto* store = new std::shared_ptr<KeypressStore>(make(qtr::rx::executorScheduler(qtr::mainQueue())));
    return **store;
}

std::shared_ptr<KeypressStore> KeypressStore::make(std::shared_ptr<qtr::rx::Scheduler> clock) {
    return std::shared_ptr<KeypressStore>(new KeypressStore(std::move(clock)));
}

KeypressStore::KeypressStore(std::shared_ptr<qtr::rx::Scheduler> clock)
    : clock_(std::move(clock)), queue_(std::make_unique<qtr::SerialQueue>("com.qtr.KeypressStore")) {}

KeypressStore::~KeypressStore() {
    subscriptions_.cancelAll();
    queue_.reset();  // waits for queued events
}

void KeypressStore::noteActivity(bool isKeyEvent) {
    if (!isKeyEvent) return;
    QTR_LOG_DEBUG(keypresses(), "Global keypress animation trigger: activity! Animating... (bye soon tho)");
    animation_.send(true);
    std::weak_ptr<KeypressStore> weak = weak_from_this();
    auto timer = clock_->scheduleAfter(qtr::Nanoseconds(static_cast<std::int64_t>(activityPeriod * 1e9)), [weak] {
        QTR_LOG_DEBUG(keypresses(), "Global keypress animation trigger: no activity, bye!");
        if (auto self = weak.lock()) self->animation_.send(false);
    });
    qtr::rx::Cancellable previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(activityTimer_, std::move(timer));
    }
}

void KeypressStore::startListeningForKeypressesFromEventTap(const std::shared_ptr<qtr::EventTap>& tap) {
    std::weak_ptr<KeypressStore> weak = weak_from_this();
    qtr::SerialQueue* queue = queue_.get();
    auto subscription = tap->taps().sink(
        [weak, queue](const qtr::EventTap::Event& tapped) {
            auto self = weak.lock();
            if (!self || !tapped.event) return;
            self->noteActivity(tapped.isKeyEvent());
            auto event = InteractionEvent::from(*tapped.event);
            if (!event) return;
            queue->async([weak, e = *event] {
                if (auto s = weak.lock()) s->handleInteractionEvent(e);
            });
        },
        [](qtr::rx::Completion) {
            QTR_LOG_DEBUG(keypresses(), "startListeningForKeypressesFromEventTap cancelled (via receiveCompletion:)");
        });
    subscriptions_.insert(std::move(subscription));
}

void KeypressStore::handleInteractionEvent(const InteractionEvent& event) {
    if (event.type < 1 || event.type > 27) return;
    std::vector<std::shared_ptr<KeypressConstructorAndSubtitles>> targets;
    {
        std::lock_guard lock(mutex_);
        if (pauseInfo_.isPaused) return;
        for (auto& [key, c] : constructors_) targets.push_back(c);
    }
    for (auto& c : targets) c->keypressConstructor()->addKeypress(event);
}

std::shared_ptr<KeypressConstructorAndSubtitles> KeypressStore::getOrCreateKeypressConstructor(const std::string& key) {
    std::shared_ptr<KeypressConstructorAndSubtitles> created;
    {
        std::lock_guard lock(mutex_);
        for (auto& [k, c] : constructors_)
            if (k == key) return c;
        QTR_LOG_INFO(keypresses(), "Created keypress constructor for {}", key);
        created = std::make_shared<KeypressConstructorAndSubtitles>(
            key, KeypressStringConstructor::make(KeypressStringConstructor::Options{}, clock_));
        constructors_.emplace_back(key, created);
    }
    applyIgnoredKeysToConstructors();
    return created;
}

std::shared_ptr<KeypressConstructorAndSubtitles> KeypressStore::keypressConstructor(const std::string& key) const {
    std::lock_guard lock(mutex_);
    for (auto& [k, c] : constructors_)
        if (k == key) return c;
    return nullptr;
}

void KeypressStore::removeKeypressConstructor(const std::string& key) {
    QTR_LOG_INFO(keypresses(), "Removing keypress constructor for {}", key);
    std::shared_ptr<KeypressConstructorAndSubtitles> removed;  // released outside the lock
    std::lock_guard lock(mutex_);
    for (auto it = constructors_.begin(); it != constructors_.end(); ++it) {
        if (it->first == key) {
            removed = it->second;
            constructors_.erase(it);
            return;
        }
    }
}

std::vector<std::string> KeypressStore::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& [k, c] : constructors_) out.push_back(k);
    return out;
}

const std::vector<std::string>& KeypressStore::recordingShortcutNames() {
    static const std::vector<std::string> names{"startRecording", "stopRecording", "pauseRecording", "resumeRecording"};
    return names;
}

std::vector<std::string> KeypressStore::ignoredKeys() const {
    std::lock_guard lock(mutex_);
    return ignoredKeys_;
}

void KeypressStore::setIgnoredKeys(std::vector<std::string> shortcutNames) {
    std::lock_guard lock(mutex_);
    ignoredKeys_ = std::move(shortcutNames);
}

void KeypressStore::setShortcutLookup(KeyboardShortcutLookup lookup) {
    std::lock_guard lock(mutex_);
    shortcutLookup_ = std::move(lookup);
}

void KeypressStore::applyIgnoredKeysToConstructors() {
    std::vector<std::shared_ptr<KeypressConstructorAndSubtitles>> targets;
    std::vector<std::string> names;
    KeyboardShortcutLookup lookup;
    {
        std::lock_guard lock(mutex_);
        for (auto& [k, c] : constructors_) targets.push_back(c);
        names = ignoredKeys_;
        lookup = shortcutLookup_;
    }
    for (auto& c : targets) c->keypressConstructor()->setKeyCombinationsToIgnore(names, lookup);
}

void KeypressStore::resetAllConstructors() {
    std::vector<std::shared_ptr<KeypressConstructorAndSubtitles>> targets;
    {
        std::lock_guard lock(mutex_);
        for (auto& [k, c] : constructors_) targets.push_back(c);
    }
    for (auto& c : targets) c->reset();
    std::lock_guard lock(mutex_);
    pauseInfo_ = PauseInfo{};
}

PauseInfo KeypressStore::pauseInfo() const {
    std::lock_guard lock(mutex_);
    return pauseInfo_;
}

void KeypressStore::setPauseInfo(PauseInfo info) {
    std::vector<std::shared_ptr<KeypressConstructorAndSubtitles>> targets;
    {
        std::lock_guard lock(mutex_);
        pauseInfo_ = info;
        for (auto& [k, c] : constructors_) targets.push_back(c);
    }
    // The captions follow the movie's time line, which the pauses are cut out of.
    for (auto& c : targets) c->setPauseInfo(info);
}

}  // namespace dovovo
