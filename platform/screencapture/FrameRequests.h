// Pictures taken when a frame grid needs them. While a grid renders (a recording), it asks
// for a picture at each of its slots; every display stream that follows the requests then
// takes its frames when asked rather than on its own clock, so the frame a slot shows is the
// screen at that slot's time, whatever the phase between two clocks of the same rate would
// have made of it. The grid waits for the answers (up to a deadline) before it renders.
//
//   grid thread:     FrameRequests::Lead lead(FrameRequests::shared());
//                    each slot: lead.ask(deadline);  then render
//   capture thread:  FrameRequests::Follower follower(FrameRequests::shared(), wake);
//                    if (auto n = follower.wanted()) { ...take a frame if one changed... follower.answer(*n); }
//
// A request is answered by a follower that delivered the frame it took for it, or found
// nothing to take (no change, paused, no buffer free). ask() returns once every follower
// has answered that request or the deadline has passed; a follower that joins while a grid
// leads owes only the requests made after it joined. While nobody leads, wanted() is empty
// and led() false: streams keep their own clocks. More than one grid may lead; a request
// of any of them is a request for all followers.
//
// Threads: any. `wake` is called from the asking thread (and when the last leader goes, so
// a follower that waits for requests returns to its own clock); it must not block and must
// stay callable until the follower is destroyed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "platform/screencapture/PlatformScreencaptureExport.h"

namespace qtr::platform {

class QTR_PLATFORM_SCREENCAPTURE_EXPORT FrameRequests {
public:
    // The process's one set of requests: the recording's grid and every display stream.
    static FrameRequests& shared();

    class Lead {
    public:
        explicit Lead(FrameRequests& requests);
        ~Lead();
        Lead(const Lead&) = delete;
        Lead& operator=(const Lead&) = delete;
        // A new request to every follower; waits until each has answered it or until
        // `deadlineNanoseconds` (host clock) has passed. Whether every follower answered.
        bool ask(std::int64_t deadlineNanoseconds);

    private:
        FrameRequests& requests_;
    };

    class Follower {
    public:
        Follower(FrameRequests& requests, std::function<void()> wake);
        ~Follower();
        Follower(const Follower&) = delete;
        Follower& operator=(const Follower&) = delete;
        // Whether a grid leads now.
        bool led() const;
        // The newest request this follower has not answered yet, while a grid leads.
        std::optional<std::uint64_t> wanted() const;
        // Answers every request up to `request`.
        void answer(std::uint64_t request);

    private:
        FrameRequests& requests_;
        int id_;
    };

    FrameRequests() = default;
    FrameRequests(const FrameRequests&) = delete;
    FrameRequests& operator=(const FrameRequests&) = delete;

    // How many followers there are now.
    int followers() const;

private:
    struct Entry {
        std::function<void()> wake;
        std::uint64_t answered = 0;
    };
    void wakeAll(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable answered_;
    int leaders_ = 0;
    std::uint64_t sequence_ = 0;
    int nextID_ = 0;
    std::map<int, Entry> followers_;
};

}  // namespace qtr::platform
