// The movie writer's tests: a small one-track movie started, and a file finished and waited
// for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/media/AssetWriter.h"

namespace qtr::platform::testing {

struct StartedMovie {
    std::shared_ptr<AssetWriter> writer;
    std::shared_ptr<AssetWriterInput> input;
};

// A QuickTime movie of one `codec` track of width x height pictures at 30 a second on one
// encoder thread, writing, its session starting at source time 100 s.
inline StartedMovie startSmallMovie(const std::string& path, const std::string& codec, int width, int height,
                                    std::optional<int> keyFrameInterval) {
    StartedMovie movie;
    movie.writer = AssetWriter::create(path, MovieFileType::quickTimeMovie);
    VideoOutputSettings s;
    s.codec = codec;
    s.width = s.sourceWidth = width;
    s.height = s.sourceHeight = height;
    s.expectedFrameRate = 30;
    s.encoderThreads = 1;
    s.maxKeyFrameInterval = keyFrameInterval;
    movie.input = AssetWriterInput::makeVideo(s);
    movie.writer->add(movie.input);
    EXPECT_TRUE(movie.writer->startWriting());
    movie.writer->startSession(MediaTime::fromSeconds(100));
    return movie;
}

// Finishes a movie writer's file and waits for its completion (at most `limit`); true when
// the completion came.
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
