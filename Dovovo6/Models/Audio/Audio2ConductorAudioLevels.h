// The process-wide table of audio levels that the level meters read: one level per audio
// device (by UID) or application-sound owner (by its id text), the level of the whole mixed
// output and the level of the shared application-sound stream.
//
//   auto& levels = Audio2ConductorAudioLevels::shared();
//   auto sub = levels.audioLevelPublisher().sink([](Audio2ConductorAudioLevels* table) {
//       auto mic = table->level(micUID);
//   });
//
// While a delegate (the audio conductor, while metering is on) is set, every 0.1 s the
// devices it names are measured (their fast peak reading) and subscribers are told; without
// one the timer does not run. Writes
// are queued behind the table's reader-writer lock and never wait; a read issued after a
// write sees it, so a subscriber that reads after a signal sees that poll's writes.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRAudio2/Levels/AudioLevel.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRShared2/Timing/QTRTimer2.h"
#include "QTRShared2/Utils/DispatchLock.h"

namespace dovovo {

class DOVOVO6_EXPORT Audio2ConductorAudioLevelsCallback {
public:
    virtual ~Audio2ConductorAudioLevelsCallback() = default;
    // The devices whose levels are metered.
    virtual std::vector<qtr::AudioDevicePtr> allDevicesInvolvedInAudio() const = 0;
};

class DOVOVO6_EXPORT Audio2ConductorAudioLevels {
public:
    static Audio2ConductorAudioLevels& shared();
    // `runTimer` false: nothing polls by itself (tests call poll()).
    explicit Audio2ConductorAudioLevels(bool runTimer = true);
    ~Audio2ConductorAudioLevels();
    Audio2ConductorAudioLevels(const Audio2ConductorAudioLevels&) = delete;
    Audio2ConductorAudioLevels& operator=(const Audio2ConductorAudioLevels&) = delete;

    // ---- writes: queued, never wait ----
    void setDelegate(std::weak_ptr<Audio2ConductorAudioLevelsCallback> delegate);
    void clearDelegate();
    void setOverallAudioLevel(qtr::AudioLevel level);
    void setSCKitGlobal(qtr::AudioLevel level);
    void setLevel(const std::string& key, qtr::AudioLevel level);
    void removeAllDeviceLevels();

    // ---- reads ----
    qtr::AudioLevel overallAudioLevel();
    // Read without the lock (its writes go through it).
    qtr::AudioLevel scKitGlobal() const;
    // The entry for the key; the minimum for an unknown key.
    qtr::AudioLevel level(const std::string& key);
    // The loudest entry among the keys (with its reset flag); the minimum for no keys or
    // keys that are all absent. A device an earlier poll measured and the latest one did not
    // (it went away, or is no longer metered) counts as absent: its last level is not news.
    qtr::AudioLevel maxLevel(const std::vector<std::string>& keys);
    std::map<std::string, qtr::AudioLevel> deviceLevels();
    bool hasDelegate();

    // The table after every poll that had a delegate.
    qtr::rx::Publisher<Audio2ConductorAudioLevels*> audioLevelPublisher() const {
        return audioLevelPublisher_.publisher();
    }

    // One measurement, as the timer runs it.
    void poll();
    // Whether the timer runs now (it does while a delegate is set).
    bool polling();
    // Waits until every write queued so far has run (tests).
    void flush();

private:
    qtr::DispatchLock lock_{"com.rivuzov.audio2.audioLevels"};
    // Guarded by lock_.
    std::weak_ptr<Audio2ConductorAudioLevelsCallback> delegate_;
    std::map<std::string, qtr::AudioLevel> deviceLevels_;
    // The devices the latest poll measured, and those that an earlier poll measured.
    std::set<std::string> polledNow_, polledBefore_;
    qtr::AudioLevel overall_{qtr::AudioLevel::minimum()};
    // Written through lock_, read without it.
    mutable std::mutex scKitMutex_;
    qtr::AudioLevel scKitGlobal_{qtr::AudioLevel::minimum()};
    mutable qtr::rx::PassthroughSubject<Audio2ConductorAudioLevels*> audioLevelPublisher_;
    std::unique_ptr<qtr::QTRTimer2> timer_;
};

}  // namespace dovovo
