#include "Dovovo6/Models2/Keypress/KeypressConstructorAndSubtitles.h"

#include <filesystem>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/DataFiles.h"

namespace dovovo {

namespace {
qtr::LoggerPtr keypresses() { return qtr::Logging::loggerWithID("keypresses"); }
}  // namespace

KeypressConstructorAndSubtitles::KeypressConstructorAndSubtitles(std::string name,
                                                                 std::shared_ptr<KeypressStringConstructor> constructor)
    : name_(std::move(name)), constructor_(std::move(constructor)) {}

void KeypressConstructorAndSubtitles::startStoringCues() {
    std::weak_ptr<KeypressConstructorAndSubtitles> weak = weak_from_this();
    auto subscription = constructor_->timedStringPublisher(2.0).sink(
        [weak](const KeypressString& value) {
            auto self = weak.lock();
            if (!self) return;
            QTR_LOG_DEBUG(keypresses(), "Current keypress string: {}", value.string);
            bool store = false;
            {
                std::lock_guard lock(self->mutex_);
                store = self->storeCuesForKeypresses_;
            }
            if (store) self->storePossibleNextCue(value);
        },
        [](qtr::rx::Completion) { QTR_LOG_DEBUG(keypresses(), "keypress stream cancelled (via receiveCompletion:)"); });
    subscriptions_.insert(std::move(subscription));
}

void KeypressConstructorAndSubtitles::stopStoringCues() { subscriptions_.cancelAll(); }

void KeypressConstructorAndSubtitles::setStoreCuesForKeypresses(bool on) {
    std::lock_guard lock(mutex_);
    storeCuesForKeypresses_ = on;
}

void KeypressConstructorAndSubtitles::setPauseInfo(PauseInfo info) {
    std::lock_guard lock(mutex_);
    pauseInfo_ = info;
}

double KeypressConstructorAndSubtitles::movieTime(double seconds) const {
    PauseInfo pauses;
    {
        std::lock_guard lock(mutex_);
        pauses = pauseInfo_;
    }
    const double host = constructor_->startOfRecordingTime() + seconds;
    double cut = pauses.totalPauseTime;
    if (pauses.isPaused && pauses.pausedAtTime && host > *pauses.pausedAtTime) cut += host - *pauses.pausedAtTime;
    return seconds - cut;
}

void KeypressConstructorAndSubtitles::storePossibleNextCue(const KeypressString& published) {
    KeypressString k = published;
    k.time = movieTime(published.time);
    std::lock_guard lock(mutex_);
    SubtitleCue cue;
    cue.start = k.time;
    cue.end = k.time + provisionalCueLength;
    cue.text = k.string;
    if (lastReceivedKeypress_ && !lastReceivedKeypress_->representsEmpty && !subtitleCues_.empty()) {
        const SubtitleCue previous = subtitleCues_.back();
        subtitleCues_.pop_back();
        if (previous.start <= k.time) {
            SubtitleCue closed;
            closed.start = previous.start;
            closed.end = k.time;
            closed.text = lastReceivedKeypress_->string;
            subtitleCues_.push_back(closed);
        } else {
            QTR_LOG_ERROR(keypresses(), "newStartTime: {} < newEndTime: {} - this is bad", previous.start, k.time);
        }
        lastReceivedKeypress_.reset();
    }
    if (k.representsEmpty) return;
    subtitleCues_.push_back(cue);
    lastReceivedKeypress_ = k;
}

std::string KeypressConstructorAndSubtitles::subtitlePathFor(const std::string& moviePath, const std::string& postfix) {
    const std::filesystem::path movie(moviePath);
    return (movie.parent_path() / (movie.stem().string() + "_" + postfix + ".srt")).string();
}

std::optional<std::string> KeypressConstructorAndSubtitles::writeSubtitlesToSameURLAs(const std::string& moviePath,
                                                                                     const std::string& postfix) {
    const auto path = subtitlePathFor(moviePath, postfix);
    std::lock_guard lock(mutex_);
    if (subtitleCues_.empty()) return std::nullopt;
    QTR_LOG_INFO(keypresses(), "Writing {} SRT captions to: {}", subtitleCues_.size(), path);
    const auto text = encodeSRT(subtitleCues_);
    // Written whole or not at all: a full disk or a file-size limit must not leave a cut
    // caption file beside the movie while the take reports it written.
    if (auto why = qtr::writeDataFile(path, text)) throw SubtitleWriteError(*why);
    subtitleCues_.clear();
    return path;
}

void KeypressConstructorAndSubtitles::reset() {
    subscriptions_.cancelAll();
    {
        std::lock_guard lock(mutex_);
        subtitleCues_.clear();
        lastReceivedKeypress_.reset();
        pauseInfo_ = PauseInfo{};
    }
    constructor_->reset();
}

std::vector<SubtitleCue> KeypressConstructorAndSubtitles::subtitleCues() const {
    std::lock_guard lock(mutex_);
    return subtitleCues_;
}

std::optional<KeypressConstructorAndSubtitles::KeypressString> KeypressConstructorAndSubtitles::lastReceivedKeypress()
    const {
    std::lock_guard lock(mutex_);
    return lastReceivedKeypress_;
}

}  // namespace dovovo
