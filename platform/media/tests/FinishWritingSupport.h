// Finishes a movie writer's file and waits for its completion (at most `limit`); true when
// the completion came.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/media/AssetWriter.h"

namespace qtr::platform::testing {

inline bool finishWritingAndWait(AssetWriter& writer, std::chrono::seconds limit = std::chrono::seconds(30)) {
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    writer.finishWriting([state] {
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->changed.notify_all();
    });
    std::unique_lock lock(state->mutex);
    return state->changed.wait_for(lock, limit, [&] { return state->done; });
}

}  // namespace qtr::platform::testing
