// Places rectangular items into a container: tallest first, each in the top-left corner
// of the first free area that holds it, searching to the right before searching down.
// Origins have y growing downward from the container's top-left corner.
//
// The tree of free areas is kept in an array and walked with an explicit stack, so
// thousands of items cost no deep recursion. Items whose size is negative or not finite
// never fit anywhere: they go to the overflow.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "QTRShared2/Geometry/Geometry.h"
#include "QTRShared2/Runtime/Executor.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRVideo2/Metal/UpdateEach.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

// What the packer places: something with a size, told apart by equality and hash.
template <class T>
concept Sized = requires(const T& item) {
    { item.size() } -> std::convertible_to<Size>;
} && std::equality_comparable<T> && requires(const T& item) {
    { std::hash<T>{}(item) } -> std::convertible_to<std::size_t>;
};

namespace Zevever {

// Distances to the right and down from the container's origin.
struct QTR_VIDEO2_EXPORT PackPoint {
    double right = 0;
    double down = 0;
    friend bool operator==(const PackPoint&, const PackPoint&) = default;
};

// How the container is divided: a node is either free space, or an item in its top-left
// corner with the strip to its right (as high as the item) and the strip below (as wide
// as the node).
template <Sized Item>
class Section {
public:
    explicit Section(Size container) { nodes_.push_back(Node{true, container, {}, -1, -1}); }

    // Inserts into the first free area (right before down) that holds the item.
    bool traverseAndPlace(const Item& item) {
        const Size s = item.size();
        if (!std::isfinite(s.width) || !std::isfinite(s.height) || s.width < 0 || s.height < 0) return false;
        std::vector<int> stack{0};
        while (!stack.empty()) {
            const int index = stack.back();
            stack.pop_back();
            Node& node = nodes_[static_cast<std::size_t>(index)];
            if (node.isSpace) {
                if (node.space.height >= s.height && node.space.width >= s.width) {
                    place(index, item);
                    return true;
                }
                continue;
            }
            stack.push_back(node.down);
            stack.push_back(node.right);
        }
        return false;
    }

    // The origin of the first node holding an equal item, searching right before down.
    std::optional<PackPoint> origin(const Item& item) const {
        struct Visit {
            int index;
            PackPoint at;
        };
        std::vector<Visit> stack{{0, {0, 0}}};
        while (!stack.empty()) {
            const Visit v = stack.back();
            stack.pop_back();
            const Node& node = nodes_[static_cast<std::size_t>(v.index)];
            if (node.isSpace) continue;
            if (*node.item == item) return v.at;
            const Size s = node.item->size();
            stack.push_back({node.down, {v.at.right, v.at.down + s.height}});
            stack.push_back({node.right, {v.at.right + s.width, v.at.down}});
        }
        return std::nullopt;
    }

    // The items in the order item, right subtree, down subtree.
    std::vector<Item> allChildren() const {
        std::vector<Item> out;
        std::vector<int> stack{0};
        while (!stack.empty()) {
            const Node& node = nodes_[static_cast<std::size_t>(stack.back())];
            stack.pop_back();
            if (node.isSpace) continue;
            out.push_back(*node.item);
            stack.push_back(node.down);
            stack.push_back(node.right);
        }
        return out;
    }

    double areaUsed() const {
        double area = 0;
        for (const auto& item : allChildren()) area += item.size().width * item.size().height;
        return area;
    }

private:
    struct Node {
        bool isSpace = true;
        Size space;
        std::optional<Item> item;
        int right = -1, down = -1;
    };
    void place(int index, const Item& item) {
        const Size space = nodes_[static_cast<std::size_t>(index)].space;
        const Size s = item.size();
        const int right = static_cast<int>(nodes_.size());
        nodes_.push_back(Node{true, Size(space.width - s.width, s.height), {}, -1, -1});
        const int down = static_cast<int>(nodes_.size());
        nodes_.push_back(Node{true, Size(space.width, space.height - s.height), {}, -1, -1});
        Node& node = nodes_[static_cast<std::size_t>(index)];
        node.isSpace = false;
        node.item = item;
        node.right = right;
        node.down = down;
    }
    std::vector<Node> nodes_;
};

template <Sized Item>
struct Packer {
    struct Packing {
        std::unordered_map<Item, Point> packed;
        std::vector<Item> overFlow;
    };
    struct Result {
        bool success = true;              // nothing overflowed
        std::vector<Item> placed;         // with their origins written in
        std::vector<Item> overFlow;
    };

    Packing pack(const std::vector<Item>& items, Size container) const {
        std::vector<Item> sorted = items;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Item& a, const Item& b) { return a.size().height > b.size().height; });
        Section<Item> tree(container);
        std::vector<Item> placed;
        Packing result;
        double used = 0;
        const double capacity = container.width * container.height;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (tree.traverseAndPlace(sorted[i])) {
                placed.push_back(sorted[i]);
                used += sorted[i].size().width * sorted[i].size().height;
                continue;
            }
            result.overFlow.push_back(sorted[i]);
            if (used >= capacity) {
                result.overFlow.insert(result.overFlow.end(), sorted.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                       sorted.end());
                break;
            }
        }
        for (const auto& item : placed)
            if (auto o = tree.origin(item)) result.packed.emplace(item, Point(o->right, o->down));
        return result;
    }

    // Packs, then writes each placed item's origin into its copy through `setOrigin`
    // (void(Item&, Point)). Equal items collapse into one; the order is not promised.
    template <class SetOrigin>
    Result pack(const std::vector<Item>& items, SetOrigin setOrigin, Size container) const {
        Packing packing = pack(items, container);
        std::unordered_set<Item> overflow(packing.overFlow.begin(), packing.overFlow.end());
        std::unordered_set<Item> all(items.begin(), items.end());
        Result result;
        for (const auto& item : all)
            if (!overflow.count(item)) result.placed.push_back(item);
        // The origins are looked up by the items as packed, before any copy is changed.
        updateEach(result.placed, [&](Item& copy) {
            if (auto it = packing.packed.find(copy); it != packing.packed.end()) setOrigin(copy, it->second);
        });
        result.overFlow = packing.overFlow;
        result.success = packing.overFlow.empty();
        return result;
    }

    // The same on the global queue; `completion` runs there, not on the caller's queue.
    template <class SetOrigin>
    void pack(std::vector<Item> items, SetOrigin setOrigin, Size container, std::function<void(Result)> completion) const {
        globalQueue().post([items = std::move(items), setOrigin, container, completion = std::move(completion)] {
            completion(Packer{}.pack(items, setOrigin, container));
        });
    }
};

}  // namespace Zevever
}  // namespace qtr
