// Groups property changes so they reach the renderer at once: begin() takes the tree
// lock and commit() releases it. Transactions nest; settings apply to the innermost.
#pragma once

#include "platform/layertree/LayerAnimation.h"

namespace qtr::platform {

class Transaction {
public:
    static void begin();
    static void commit();  // an unmatched commit is logged and ignored
    // Makes every change so far visible; with the lock design nothing is pending, so
    // this only exists for callers that flush before a render.
    static void flush() {}

    // Settings of the current thread's innermost transaction (defaults outside one).
    static void setDisableActions(bool disable);
    static bool disableActions();
    // A duration > 0 animates implicitly the keys a layer allows; 0 applies at once.
    static void setAnimationDuration(double seconds);
    static double animationDuration();
    static void setTimingFunction(TimingFunction timing);
    static TimingFunction timingFunction();
    static int depth();
};

// begin() on construction, commit() on destruction.
class TransactionScope {
public:
    explicit TransactionScope(bool disableActions = false) {
        Transaction::begin();
        if (disableActions) Transaction::setDisableActions(true);
    }
    ~TransactionScope() { Transaction::commit(); }
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;
};

}  // namespace qtr::platform
