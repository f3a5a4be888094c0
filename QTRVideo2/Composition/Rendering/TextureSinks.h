// The receivers of every rendered texture besides the previews (a recording's writer, a
// tool's movie feeder). The renderer publishes each texture to the previews first and then
// hands it to every sink, one after the other, on the thread that rendered it.
//
// Contract: after remove() returns, the sink gets no further call. remove() from another
// thread waits for a hand-over in progress to end (up to a second: a sink's call that
// waits for the remover's own thread would never end; that is logged); from inside a
// sink's own call (a writer ending its recording there) it returns at once, and the rest
// of that hand-over skips the removed sink. A sink that throws is logged once and keeps receiving textures; a sink
// whose call takes longer than `stallLimit` is logged once; neither stops the other sinks.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QTRVideo2/QTRVideo2Export.h"
#include "QTRVideo2/Metal/MetalTexture.h"

namespace qtr {

class QTR_VIDEO2_EXPORT TextureSink {
public:
    virtual ~TextureSink() = default;
    virtual void didRenderTexture(const MetalTextureRef& texture) = 0;
};

class QTR_VIDEO2_EXPORT TextureSinks {
public:
    using Token = std::uint64_t;
    struct Counts {
        std::uint64_t handedOver = 0;  // calls that returned
        std::uint64_t failed = 0;      // calls that threw
        std::uint64_t stalled = 0;     // calls longer than the stall limit
    };

    explicit TextureSinks(std::chrono::milliseconds stallLimit = std::chrono::seconds(1)) : stallLimit_(stallLimit) {}
    TextureSinks(const TextureSinks&) = delete;
    TextureSinks& operator=(const TextureSinks&) = delete;

    // Held weakly: a sink that is gone is skipped. `name` is for the log.
    Token add(std::weak_ptr<TextureSink> sink, std::string name);
    // Unknown or already removed tokens are ignored.
    void remove(Token token);
    // Hands `texture` to every sink; sinks added or removed meanwhile wait for the next one.
    void handOver(const MetalTextureRef& texture);

    std::size_t size() const;
    // One sink's counts (zero for an unknown token; kept after its removal).
    Counts counts(Token token) const;

private:
    struct Entry {
        Token token = 0;
        std::string name;
        std::weak_ptr<TextureSink> sink;
        bool removed = false;  // under mutex_
        std::atomic<std::uint64_t> handedOver{0}, failed{0}, stalled{0};
        bool loggedFailure = false, loggedStall = false;  // hand-over thread only
    };

    const std::chrono::milliseconds stallLimit_;
    mutable std::mutex mutex_;  // guards everything below and the entries' `removed`
    std::condition_variable handOverEnded_;
    std::vector<std::shared_ptr<Entry>> entries_;
    std::vector<std::shared_ptr<Entry>> retired_;  // the last few removed, for their counts
    Token next_ = 0;
    bool handingOver_ = false;       // one hand-over at a time
    std::thread::id handOverThread_;  // of the hand-over in progress
    std::uint64_t handOvers_ = 0;     // started so far
    std::vector<std::shared_ptr<Entry>> current_;  // the hand-over's list (its thread only)
};

}  // namespace qtr
