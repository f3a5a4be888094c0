// The null device in real time hands over as many cycles per wake-up of its thread as its
// block asks, each cycle one quantum at its own time, and switches between blocks while
// running without losing or repeating a frame.
#include <gtest/gtest.h>

#include <string>

#include "platform/pulse/NullIoBackend.h"
#include "platform/pulse/tests/IoBlockClient.h"

namespace qtr::platform::io {
namespace {

TEST(NullStream, ARealTimeStreamHandsOverItsBlockAndSwitchesWhileRunning) {
    for (const auto direction : {Direction::capture, Direction::playback}) {
        SCOPED_TRACE(direction == Direction::playback ? "playback" : "capture");
        auto backend = NullBackend::make(NullBackend::Clock::realTime);
        backend->addDevice({"blocks", 0, {}, {}, false});
        qtr::testing::IoBlockClient client;
        StreamRequest request;
        request.device = "blocks";
        request.direction = direction;
        request.channels = 1;
        request.blockQuanta = 4;
        std::string error;
        auto stream = backend->open(request, &client, &error);
        ASSERT_TRUE(stream) << error;
        ASSERT_TRUE(stream->start(&error)) << error;
        EXPECT_EQ(stream->blockQuanta(), 4u);
        EXPECT_DOUBLE_EQ(stream->latencySeconds(), 4 * 512 / 48000.0);

        ASSERT_TRUE(client.waitForCycles(40));
        // A late thread runs what is due at once: on a loaded machine single cycles come in
        // twos now and then, and a block now and then in two parts.
        EXPECT_GE(client.cyclesPerHandOver(0, 40), 2.5) << "the block is not gathered";

        stream->setBlockQuanta(1);
        std::size_t at = client.cycles();
        ASSERT_TRUE(client.waitForCycles(at + 40));
        // The cycles the thread was gathering come at once; from then on one at a time.
        EXPECT_LE(client.cyclesPerHandOver(at + 4, at + 40), 2.0) << "still handed over in blocks";

        // Switched back and forth every few cycles: every frame once, in order.
        for (int i = 0; i < 10; ++i) {
            stream->setBlockQuanta(i % 2 ? 1 : 4);
            at = client.cycles();
            ASSERT_TRUE(client.waitForCycles(at + 3));
        }
        stream->stop();
        EXPECT_TRUE(client.contiguous(0, client.cycles(), 512)) << "a cycle was lost or repeated";
    }
}

}  // namespace
}  // namespace qtr::platform::io
