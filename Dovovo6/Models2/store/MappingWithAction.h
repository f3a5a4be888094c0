// A control tied to one value of the application state: how the value is read from a whole
// state, and the action (or none: the edit writes nothing) that writes a new value. The
// interface kit's bindings (Dovovo6/Interface/Kit/StoreBinding.h) take the two callbacks.
//
// optionSetContains turns a binding of an option set (raw integer bits, as the control
// panel's parts) and one member into a check box's Boolean: on when every bit of the member
// is set; checking sets them, unchecking clears them; the result is always written back.
#pragma once

#include <functional>
#include <memory>

#include "Dovovo6/Models2/store/StoreCore.h"

namespace dovovo {

template <class State, class Value>
struct MappingWithAction {
    std::function<Value(const State&)> mapping;
    std::function<std::unique_ptr<Action>(const Value&)> actionCreator;  // null: nothing to write
};

template <class Bits>
struct OptionSetMember {
    std::function<Bits()> get;
    std::function<void(Bits)> set;
    Bits member;

    bool isOn() const { return (member & ~get()) == 0; }
    void setOn(bool on) const {
        const Bits value = get();
        if (on) {
            set((member & ~value) != 0 ? (value | member) : value);
        } else {
            set((value & member) != 0 ? (value & ~member) : value);
        }
    }
};

template <class Bits>
OptionSetMember<Bits> optionSetContains(std::function<Bits()> get, std::function<void(Bits)> set, Bits member) {
    return {std::move(get), std::move(set), member};
}

}  // namespace dovovo
