// The presets of the presets state, in order: a value that reads and changes like a vector
// of presets, whose copies share the presets they hold until one side changes one.
//
// The application store copies its whole state for every action and hands copies to its
// listeners; with a vector of presets each copy copied every preset (22,000 presets made a
// start take 49 s and 3.8 GB). A copy of this list copies one pointer per preset. Changing a
// preset through a list first gives that list a preset of its own (when another list
// shares it), so no other copy ever sees the change.
//
// Iterating reads; non-const operator[], at, front and back count as changing that preset
// (read through a const list what you do not mean to change). A reference to a preset is
// valid until the list changes, as with a vector.
//
// Threads: a preset shared by several lists is only ever read; each list is used like any
// other value, by one thread at a time.
#pragma once

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Preset/Preset.h"

namespace dovovo {

class DOVOVO6_EXPORT PresetList {
    using Slot = std::shared_ptr<Preset>;
    using Slots = std::vector<Slot>;

    // Gives the slot a preset no other list holds.
    static Preset& own(Slot& slot) {
        if (slot.use_count() > 1)
            slot = std::make_shared<Preset>(*slot);
        else
            // The last other holder may have let go on another thread just now: what it read
            // of the preset comes before what is written to it here.
            std::atomic_thread_fence(std::memory_order_acquire);
        return *slot;
    }

public:
    // Iterators read: a list's presets are changed through operator[], at, front or back.
    class const_iterator {
        using Base = Slots::const_iterator;

    public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Preset;
        using difference_type = std::ptrdiff_t;
        using reference = const Preset&;
        using pointer = const Preset*;

        const_iterator() = default;
        explicit const_iterator(Base base) : base_(base) {}

        reference operator*() const { return **base_; }
        pointer operator->() const { return base_->get(); }
        reference operator[](difference_type n) const { return *base_[n]; }

        const_iterator& operator++() { ++base_; return *this; }
        const_iterator operator++(int) { auto was = *this; ++base_; return was; }
        const_iterator& operator--() { --base_; return *this; }
        const_iterator operator--(int) { auto was = *this; --base_; return was; }
        const_iterator& operator+=(difference_type n) { base_ += n; return *this; }
        const_iterator& operator-=(difference_type n) { base_ -= n; return *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.base_ - b.base_; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.base_ == b.base_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.base_ <=> b.base_; }

        const Base& base() const { return base_; }

    private:
        Base base_{};
    };

    using value_type = Preset;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = Preset&;
    using const_reference = const Preset&;
    using iterator = const_iterator;

    PresetList() = default;
    PresetList(std::initializer_list<Preset> presets) {
        slots_.reserve(presets.size());
        for (const auto& p : presets) slots_.push_back(std::make_shared<Preset>(p));
    }
    PresetList(std::vector<Preset> presets) {  // NOLINT: a vector of presets is a list of presets
        slots_.reserve(presets.size());
        for (auto& p : presets) slots_.push_back(std::make_shared<Preset>(std::move(p)));
    }

    std::vector<Preset> toVector() const {
        std::vector<Preset> out;
        out.reserve(slots_.size());
        for (const auto& s : slots_) out.push_back(*s);
        return out;
    }

    size_type size() const { return slots_.size(); }
    bool empty() const { return slots_.empty(); }
    void reserve(size_type n) { slots_.reserve(n); }
    void clear() { slots_.clear(); }

    const Preset& operator[](size_type i) const { return *slots_[i]; }
    Preset& operator[](size_type i) { return own(slots_[i]); }
    const Preset& at(size_type i) const { return *slots_.at(i); }
    Preset& at(size_type i) { return own(slots_.at(i)); }
    const Preset& front() const { return *slots_.front(); }
    Preset& front() { return own(slots_.front()); }
    const Preset& back() const { return *slots_.back(); }
    Preset& back() { return own(slots_.back()); }

    const_iterator begin() const { return const_iterator(slots_.cbegin()); }
    const_iterator end() const { return const_iterator(slots_.cend()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    void push_back(const Preset& preset) { slots_.push_back(std::make_shared<Preset>(preset)); }
    void push_back(Preset&& preset) { slots_.push_back(std::make_shared<Preset>(std::move(preset))); }
    template <class... Args>
    Preset& emplace_back(Args&&... args) {
        return *slots_.emplace_back(std::make_shared<Preset>(std::forward<Args>(args)...));
    }
    const_iterator insert(const_iterator at, Preset preset) {
        return const_iterator(slots_.insert(at.base(), std::make_shared<Preset>(std::move(preset))));
    }
    const_iterator erase(const_iterator at) { return const_iterator(slots_.erase(at.base())); }
    const_iterator erase(const_iterator first, const_iterator last) {
        return const_iterator(slots_.erase(first.base(), last.base()));
    }
    // Removes every preset `remove` answers true for (it reads them; none is copied).
    template <class Predicate>
    size_type eraseIf(Predicate remove) {
        return std::erase_if(slots_, [&](const Slot& s) { return remove(static_cast<const Preset&>(*s)); });
    }
    template <class Predicate>
    friend size_type erase_if(PresetList& list, Predicate remove) {
        return list.eraseIf(std::move(remove));
    }

    // Equal presets in the same order; a shared preset is equal without being compared.
    friend bool operator==(const PresetList& a, const PresetList& b) {
        if (a.slots_.size() != b.slots_.size()) return false;
        for (std::size_t i = 0; i < a.slots_.size(); ++i)
            if (a.slots_[i] != b.slots_[i] && !(*a.slots_[i] == *b.slots_[i])) return false;
        return true;
    }

    // Whether the two lists share the preset at `i` (both hold one there).
    bool sharesPresetWith(const PresetList& other, size_type i) const {
        return i < slots_.size() && i < other.slots_.size() && slots_[i] == other.slots_[i];
    }

private:
    Slots slots_;
};

}  // namespace dovovo
