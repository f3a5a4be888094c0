// Changes every element of a range in place, first to last:
//
//   std::vector<Item> placed = ...;
//   updateEach(placed, [&](Item& item) { item.origin = originOf(item); });
#pragma once

#include <iterator>

namespace qtr {

template <class Range, class Update>
    requires requires(Range& range, Update& update) { update(*std::begin(range)); }
void updateEach(Range& range, Update&& update) {
    for (auto it = std::begin(range); it != std::end(range); ++it) update(*it);
}

}  // namespace qtr
