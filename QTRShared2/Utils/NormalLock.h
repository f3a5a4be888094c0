// A plain recursive lock: every operation, read or write, holds it for the work.
//
//   qtr::NormalLock lock;
//   lock.write([&] { table[k] = v; });
//   auto v = lock.read([&] { return table.at(k); });
#pragma once

#include <mutex>
#include <type_traits>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

// Threads: any; the lock is recursive, so work inside read/write may call read/write again on
// the same thread. It guards whatever the caller touches inside the closures.
class QTR_SHARED2_EXPORT NormalLock {
public:
    template <class F>
    auto read(F&& work) -> std::invoke_result_t<F&> {
        std::lock_guard guard(lock_);
        return work();
    }
    template <class F>
    auto readAndReturn(F&& work) -> std::invoke_result_t<F&> {
        return read(std::forward<F>(work));
    }
    template <class F>
    auto write(F&& work) -> std::invoke_result_t<F&> {
        return read(std::forward<F>(work));
    }
    template <class F>
    auto syncWrite(F&& work) -> std::invoke_result_t<F&> {
        return read(std::forward<F>(work));
    }

private:
    std::recursive_mutex lock_;
};

}  // namespace qtr
