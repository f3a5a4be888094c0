// Test support: a stream client that notes when each of its cycles was called, to tell
// how the stream handed them over. Cycles called within a millisecond of each other came
// in one hand-over (one wake-up of the stream's thread); quanta are ten and more apart.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/audio/IoStream.h"

namespace qtr::testing {

struct IoBlockClient final : platform::io::StreamClient {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::uint64_t> calledAt;  // host ns of each cycle
    std::vector<double> sampleTimes;

    IoBlockClient() {
        calledAt.reserve(8192);
        sampleTimes.reserve(8192);
    }

    void ioPlayback(float*, std::uint32_t, const platform::io::IoTime& time) noexcept override { note(time); }
    void ioCapture(const float*, std::uint32_t, const platform::io::IoTime& time) noexcept override { note(time); }
    void stateChanged(platform::io::StreamState, const std::string&) noexcept override {}

    std::size_t cycles() {
        std::lock_guard lock(mutex);
        return calledAt.size();
    }
    // Waits until `count` cycles were called in all; false after `timeout`.
    bool waitForCycles(std::size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return calledAt.size() >= count; });
    }
    // Cycles per hand-over among cycles [from, to).
    double cyclesPerHandOver(std::size_t from, std::size_t to) {
        std::lock_guard lock(mutex);
        if (to > calledAt.size()) to = calledAt.size();
        if (from + 1 >= to) return 0;
        std::size_t handOvers = 1;
        for (std::size_t i = from + 1; i < to; ++i) {
            if (calledAt[i] - calledAt[i - 1] > 1000000) ++handOvers;
        }
        return static_cast<double>(to - from) / static_cast<double>(handOvers);
    }
    // Whether cycles [from, to) follow one another frame for frame.
    bool contiguous(std::size_t from, std::size_t to, std::uint32_t quantum) {
        std::lock_guard lock(mutex);
        for (std::size_t i = from + 1; i < to && i < sampleTimes.size(); ++i) {
            if (sampleTimes[i] != sampleTimes[i - 1] + quantum) return false;
        }
        return true;
    }

private:
    void note(const platform::io::IoTime& time) {
        const std::uint64_t now = platform::io::monotonicNanoseconds();
        {
            std::lock_guard lock(mutex);
            calledAt.push_back(now);
            sampleTimes.push_back(time.sampleTime);
        }
        cv.notify_all();
    }
};

}  // namespace qtr::testing
