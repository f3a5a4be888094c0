// The unit of work every executor runs: a move-only callable, so a job can own what it
// captures (a coroutine handle, a unique_ptr, a promise) without copies.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

class QTR_SHARED2_EXPORT Job {
public:
    Job() = default;
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Job> &&
                                                std::is_invocable_v<std::decay_t<F>&>>>
    Job(F&& f)  // NOLINT: implicit on purpose, so lambdas pass straight to post()
        : impl_(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(f))) {}
    Job(Job&&) noexcept = default;
    Job& operator=(Job&&) noexcept = default;

    explicit operator bool() const { return impl_ != nullptr; }
    void operator()() {
        if (impl_) impl_->call();
    }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual void call() = 0;
    };
    template <class F>
    struct Model final : Concept {
        template <class G>
        explicit Model(G&& g) : f(std::forward<G>(g)) {}
        void call() override { f(); }
        F f;
    };
    std::unique_ptr<Concept> impl_;
};

}  // namespace qtr
