// Actions are plain values that travel by reference through a store's middlewares into its
// reducer; a middleware that keeps one for later takes a copy with clone().
#pragma once

#include <memory>
#include <string>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr::store {

class QTR_SHARED2_EXPORT Action {
public:
    virtual ~Action() = default;
    virtual std::string description() const = 0;
    virtual std::unique_ptr<Action> clone() const = 0;
};

// Gives a concrete action its copy operation.
template <class Derived>
class ActionOf : public Action {
public:
    std::unique_ptr<Action> clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
};

// Marks the action families that may become undo steps.
class QTR_SHARED2_EXPORT UndoableAction {
public:
    virtual ~UndoableAction() = default;
};

// What a store created without a state dispatches on itself.
struct QTR_SHARED2_EXPORT StoreInit final : ActionOf<StoreInit> {
    std::string description() const override { return "StoreInit"; }
};

template <class T>
const T* actionAs(const Action& action) {
    return dynamic_cast<const T*>(&action);
}

}  // namespace qtr::store
