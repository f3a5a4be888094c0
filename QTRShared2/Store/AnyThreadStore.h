// A store that several threads dispatch into: renderers, writers and the synchroniser
// report from their own queues while the interface dispatches on the main thread. The
// generic guard would refuse whichever dispatch arrives during another one and its report
// would be lost, so here dispatches wait for each other and run one at a time, in arrival
// order. State reads never wait for a dispatch longer than the swap of the new state.
//
//   AnyThreadStore<int> store(reducer, 0);
//   std::thread a([&] { store.dispatch(Add{1}); }), b([&] { store.dispatch(Add{2}); });  // both applied
//
// A reducer that dispatches into its own store is still refused (same thread, inside the
// reduction). Subscribers of stateChanged run on the dispatching thread while the next
// dispatch waits: they must not wait for another thread that dispatches into this store.
#pragma once

#include <mutex>

#include "QTRShared2/Store/Store.h"

namespace qtr::store {

template <class State>
class AnyThreadStore : public Store<State> {
public:
    using Store<State>::Store;

    void dispatch(const Action& action, std::source_location where = std::source_location::current()) override {
        // Recursive, so that a dispatch made from a subscriber (after the reduction) goes
        // through and one made by a reducer reaches the guard that refuses it.
        std::lock_guard lock(dispatchMutex_);
        Store<State>::dispatch(action, where);
    }

private:
    std::recursive_mutex dispatchMutex_;
};

}  // namespace qtr::store
