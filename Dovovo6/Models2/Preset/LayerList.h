// A preset's layers: a vector of layers whose copies share one storage once the list is
// sealed, so that copying a whole application state (which the store does for every
// dispatch, every observer and every undo step) copies no layer.
//
//   preset.layers.push_back(layer);     // reads and writes as a std::vector
//   preset.layers.seal();               // the store, after each reduction
//   Preset copy = preset;               // shares the layers
//   copy.layers[0].name = "Renamed";    // copy gets storage of its own first
//
// Only a sealed list is shared; any writing access (a non-const iterator, element, or the
// vector itself through mutableVector()) first takes storage of its own and unseals the
// list. The list converts to a const vector only, so handing it to code that reads a vector
// never costs a copy of its layers. A copy taken while
// references into a list may still be written through is always a full copy, as with a
// plain vector. The store seals the states it keeps: nothing outside it holds a writable
// reference into them.
//
// hashValue() is the hash of the layers in order (their count, then each layer); a sealed
// storage remembers it, so unchanged presets are not hashed again. Any thread may read and
// copy a list that is not written meanwhile.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"

namespace dovovo {

class DOVOVO6_EXPORT LayerList {
public:
    using Vector = std::vector<PresetLayer>;
    using value_type = PresetLayer;
    using size_type = Vector::size_type;
    using difference_type = Vector::difference_type;
    using reference = PresetLayer&;
    using const_reference = const PresetLayer&;
    using iterator = Vector::iterator;
    using const_iterator = Vector::const_iterator;
    using reverse_iterator = Vector::reverse_iterator;
    using const_reverse_iterator = Vector::const_reverse_iterator;

    LayerList() = default;
    LayerList(Vector layers) : storage_(layers.empty() ? nullptr : std::make_shared<Storage>(std::move(layers))) {}
    LayerList(std::initializer_list<PresetLayer> layers) : LayerList(Vector(layers)) {}
    template <class It>
    LayerList(It first, It last) : LayerList(Vector(first, last)) {}

    LayerList(const LayerList& other) : sealed_(other.isSealed()) {
        storage_ = sealed_.load(std::memory_order_relaxed) || !other.storage_
                       ? other.storage_
                       : std::make_shared<Storage>(other.storage_->layers);
    }
    LayerList(LayerList&& other) noexcept : storage_(std::move(other.storage_)), sealed_(other.isSealed()) {
        other.sealed_.store(false, std::memory_order_relaxed);
    }
    LayerList& operator=(const LayerList& other) {
        if (this != &other) {
            LayerList copy(other);
            swap(copy);
        }
        return *this;
    }
    LayerList& operator=(LayerList&& other) noexcept {
        if (this != &other) {
            storage_ = std::move(other.storage_);
            sealed_.store(other.isSealed(), std::memory_order_relaxed);
            other.sealed_.store(false, std::memory_order_relaxed);
        }
        return *this;
    }
    LayerList& operator=(Vector layers) { return *this = LayerList(std::move(layers)); }
    LayerList& operator=(std::initializer_list<PresetLayer> layers) { return *this = LayerList(layers); }
    void swap(LayerList& other) noexcept {
        std::swap(storage_, other.storage_);
        const bool mine = isSealed();
        sealed_.store(other.isSealed(), std::memory_order_relaxed);
        other.sealed_.store(mine, std::memory_order_relaxed);
    }

    // Lets copies share this storage until one of them is written. Const: the store seals
    // the presets of the states it keeps, which other states may share and never write.
    void seal() const { sealed_.store(true, std::memory_order_relaxed); }
    bool isSealed() const { return sealed_.load(std::memory_order_relaxed); }
    // The same storage (tests; and a shortcut for equality).
    bool sharesStorageWith(const LayerList& other) const { return storage_ && storage_ == other.storage_; }

    // ---- Reading ----
    const Vector& vector() const { return storage_ ? storage_->layers : emptyVector(); }
    operator const Vector&() const { return vector(); }
    const_iterator begin() const { return vector().begin(); }
    const_iterator end() const { return vector().end(); }
    const_iterator cbegin() const { return vector().cbegin(); }
    const_iterator cend() const { return vector().cend(); }
    const_reverse_iterator rbegin() const { return vector().rbegin(); }
    const_reverse_iterator rend() const { return vector().rend(); }
    size_type size() const { return vector().size(); }
    bool empty() const { return vector().empty(); }
    const PresetLayer& operator[](size_type i) const { return vector()[i]; }
    const PresetLayer& at(size_type i) const { return vector().at(i); }
    const PresetLayer& front() const { return vector().front(); }
    const PresetLayer& back() const { return vector().back(); }

    std::int64_t hashValue() const;

    friend bool operator==(const LayerList& a, const LayerList& b) {
        return a.storage_ == b.storage_ || a.vector() == b.vector();
    }
    friend bool operator==(const LayerList& a, const Vector& b) { return a.vector() == b; }

    // ---- Writing (storage of its own first) ----
    Vector& mutableVector() {
        sealed_.store(false, std::memory_order_relaxed);
        if (!storage_) {
            storage_ = std::make_shared<Storage>(Vector{});
        } else if (storage_.use_count() > 1) {
            storage_ = std::make_shared<Storage>(storage_->layers);
        } else {
            storage_->hashKnown.store(false, std::memory_order_relaxed);
        }
        return storage_->layers;
    }
    iterator begin() { return mutableVector().begin(); }
    iterator end() { return mutableVector().end(); }
    reverse_iterator rbegin() { return mutableVector().rbegin(); }
    reverse_iterator rend() { return mutableVector().rend(); }
    PresetLayer& operator[](size_type i) { return mutableVector()[i]; }
    PresetLayer& at(size_type i) { return mutableVector().at(i); }
    PresetLayer& front() { return mutableVector().front(); }
    PresetLayer& back() { return mutableVector().back(); }
    void push_back(const PresetLayer& layer) { mutableVector().push_back(layer); }
    void push_back(PresetLayer&& layer) { mutableVector().push_back(std::move(layer)); }
    template <class... Args>
    PresetLayer& emplace_back(Args&&... args) {
        return mutableVector().emplace_back(std::forward<Args>(args)...);
    }
    void pop_back() { mutableVector().pop_back(); }
    void clear() { mutableVector().clear(); }
    void reserve(size_type n) { mutableVector().reserve(n); }
    // A position may come from before the list took storage of its own: it is carried over
    // by its offset.
    iterator insert(const_iterator at, const PresetLayer& layer) {
        const auto offset = at - cbegin();
        auto& v = mutableVector();
        return v.insert(v.begin() + offset, layer);
    }
    iterator insert(const_iterator at, PresetLayer&& layer) {
        const auto offset = at - cbegin();
        auto& v = mutableVector();
        return v.insert(v.begin() + offset, std::move(layer));
    }
    template <class It>
    iterator insert(const_iterator at, It first, It last) {
        const auto offset = at - cbegin();
        auto& v = mutableVector();
        return v.insert(v.begin() + offset, first, last);
    }
    iterator erase(const_iterator at) {
        const auto offset = at - cbegin();
        auto& v = mutableVector();
        return v.erase(v.begin() + offset);
    }
    iterator erase(const_iterator first, const_iterator last) {
        const auto from = first - cbegin();
        const auto to = last - cbegin();
        auto& v = mutableVector();
        return v.erase(v.begin() + from, v.begin() + to);
    }

private:
    struct Storage {
        explicit Storage(Vector l) : layers(std::move(l)) {}
        Vector layers;
        mutable std::atomic<bool> hashKnown{false};
        mutable std::atomic<std::int64_t> hash{0};
    };
    static const Vector& emptyVector() {
        static const Vector empty;
        return empty;
    }

    std::shared_ptr<Storage> storage_;
    mutable std::atomic<bool> sealed_{false};
};

}  // namespace dovovo
