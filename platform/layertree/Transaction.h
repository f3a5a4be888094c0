// Groups property changes so they reach the renderer at once: begin() takes the tree
// lock and commit() releases it. Transactions nest; settings apply to the innermost.
#pragma once

#include "platform/layertree/LayerAnimation.h"
#include "platform/layertree/PlatformLayertreeExport.h"

namespace qtr::platform {

class QTR_PLATFORM_LAYERTREE_EXPORT Transaction {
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

    // With the flag, `body` runs inside one transaction (actions disabled for the
    // "without actions" forms); without it, `body` runs alone.
    template <class F>
    static void transactionWithActions__(bool inTransaction, F&& body) {
        run(inTransaction, false, std::forward<F>(body));
    }
    template <class F>
    static void inTransaction(bool inTransaction, F&& body) {
        run(inTransaction, false, std::forward<F>(body));
    }
    template <class F>
    static void transactionWithoutActions__(bool inTransaction, F&& body) {
        run(inTransaction, true, std::forward<F>(body));
    }

private:
    template <class F>
    static void run(bool inTransaction, bool withoutActions, F&& body);
};

// begin() on construction, commit() on destruction.
class QTR_PLATFORM_LAYERTREE_EXPORT TransactionScope {
public:
    explicit TransactionScope(bool disableActions = false) {
        Transaction::begin();
        if (disableActions) Transaction::setDisableActions(true);
    }
    ~TransactionScope() { Transaction::commit(); }
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;
};

template <class F>
void Transaction::run(bool inTransaction, bool withoutActions, F&& body) {
    if (!inTransaction) {
        body();
        return;
    }
    TransactionScope scope(withoutActions);
    body();
}

}  // namespace qtr::platform
