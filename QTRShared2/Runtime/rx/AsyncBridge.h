// From a publisher to an AsyncStream: the subscription lives as long as the stream.
//
//   auto frames = qtr::rx::toAsyncStream(source.publisher(), qtr::Buffering::newest(2));
//   while (auto f = co_await frames.next()) render(*f);
#pragma once

#include "QTRShared2/Runtime/AsyncStream.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

namespace qtr::rx {

template <class T>
AsyncStream<T> toAsyncStream(const Publisher<T>& publisher, Buffering buffering = Buffering::unbounded()) {
    auto made = AsyncStream<T>::make(buffering);
    auto feed = made.second;
    auto subscription = std::make_shared<Cancellable>(publisher.subscribe(Observer<T>{
        [feed](const T& v) { feed.yield(v); },
        [feed](Completion) { feed.finish(); }}));
    // The consumer going away ends the subscription (not from inside a delivery's lock).
    std::weak_ptr<Cancellable> weak = subscription;
    feed.onTermination([weak] {
        if (auto s = weak.lock()) s->cancel();
    });
    // The stream's state holds the subscription through this handler until it ends.
    feed.onTermination([subscription] {});
    return std::move(made.first);
}

}  // namespace qtr::rx
