#include "QTRShared2/Runtime/Executor.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace qtr {
namespace {
thread_local detail::ExecutorScope* tCurrentScope = nullptr;
// The scope a blocked syncWait caller is in, while it starts its task.
thread_local const void* tBlockedScope = nullptr;
thread_local bool tBlockingStart = false;
}

namespace detail {

ExecutorScope::ExecutorScope(Executor* executor, const void* identity, std::string_view label)
    : executor_(executor), identity_(identity), label_(label), previous_(tCurrentScope) {
    tCurrentScope = this;
}

ExecutorScope::~ExecutorScope() { tCurrentScope = previous_; }

BlockingStart::BlockingStart() : previousScope_(tBlockedScope), previousActive_(tBlockingStart) {
    tBlockedScope = tCurrentScope;
    tBlockingStart = true;
}

BlockingStart::~BlockingStart() {
    tBlockedScope = previousScope_;
    tBlockingStart = previousActive_;
}

bool awaitsFromBlockedScope() { return tBlockingStart && tCurrentScope == tBlockedScope; }

bool ExecutorScope::isActive(const void* identity) {
    for (auto* scope = tCurrentScope; scope; scope = scope->previous_) {
        if (scope->identity_ == identity) return true;
    }
    return false;
}

void checkOn(const Executor& executor, const char* expression, const char* file, int line) {
    if (executor.isCurrent()) return;
    const std::string label(executor.label());
    std::fprintf(stderr, "%s:%d: QTR_DCHECK_ON(%s) failed: not on %s but on %s\n", file, line, expression,
                 label.empty() ? "that executor" : label.c_str(), currentThreadName().c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace detail

Executor* currentExecutor() { return tCurrentScope ? tCurrentScope->executor_ : nullptr; }

std::string_view currentQueueLabel() { return tCurrentScope ? tCurrentScope->label_ : std::string_view{}; }

std::string currentThreadName() {
    if (auto label = currentQueueLabel(); !label.empty()) return std::string(label);
    char name[32] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0] != '\0') return name;
    return std::to_string(static_cast<long>(::syscall(SYS_gettid)));
}

}  // namespace qtr
