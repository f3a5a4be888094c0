// Visiting the cases of an action with one lambda per case.
#pragma once

namespace dovovo {
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;
}  // namespace dovovo
