#include "QTRVideo2/Layout3/Layout3TransformsStore.h"

#include <algorithm>

#include "QTRVideo2/Layout3/MainExecutorHops.h"
#include "QTRVideo2/Writing/VideoRenderSettings.h"

namespace qtr {

namespace {
std::mutex& allowListMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& allowList() {
    static std::vector<std::string> names{"TransformStoreForStoreBasedPreset",
                                          "ProxyableTransformStoreForStoreBasedPreset"};
    return names;
}
}  // namespace

std::vector<std::string> TransformStoreUtils::allowedNonMutableStoreTypes() {
    std::lock_guard lock(allowListMutex());
    return allowList();
}

void TransformStoreUtils::setAllowedNonMutableStoreTypes(std::vector<std::string> names) {
    std::lock_guard lock(allowListMutex());
    allowList() = std::move(names);
}

bool TransformStoreUtils::isThisNonMutableStoreOK(const std::string& typeName) {
    std::lock_guard lock(allowListMutex());
    const auto& names = allowList();
    return std::find(names.begin(), names.end(), typeName) != names.end();
}

const std::shared_ptr<Layout3TransformsStore>& Layout3TransformsStore::defaultShared() {
    static const std::shared_ptr<Layout3TransformsStore> store = make();
    return store;
}

Layout3TransformsStore::Transforms Layout3TransformsStore::transforms() const {
    std::lock_guard lock(mutex_);
    return transforms_;
}

void Layout3TransformsStore::setTransforms(Transforms transforms) {
    std::lock_guard lock(mutex_);
    transforms_ = std::move(transforms);
}

std::int64_t Layout3TransformsStore::transformCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(transforms_.size());
}

std::optional<std::string> Layout3TransformsStore::findNameForTransform(const Transform& transform) {
    std::lock_guard lock(mutex_);
    // The cache can name an entry that was overwritten since (an add under another id, a
    // direct assignment); it is trusted only while that entry still holds this id.
    if (auto cached = transformNameCache_.find(transform.id()); cached != transformNameCache_.end()) {
        auto entry = transforms_.find(cached->second);
        if (entry != transforms_.end() && entry->second.id() == transform.id()) return cached->second;
    }
    for (const auto& [name, stored] : transforms_) {
        if (stored.id() == transform.id()) {
            transformNameCache_[transform.id()] = name;
            return name;
        }
    }
    return std::nullopt;
}

std::optional<LayoutTransformsStore::Transform> Layout3TransformsStore::findTransformsForLayer(
    const platform::Layer& layer) const {
    const auto name = layer.name();
    if (!name) return std::nullopt;
    return getTransformBy(*name);
}

void Layout3TransformsStore::changeAll(const Change& change) {
    for (const auto& name : copyOfKeys()) {
        auto current = getTransformBy(name);
        if (!current) continue;  // removed meanwhile
        change(*current);
        std::lock_guard lock(mutex_);
        if (transforms_.count(name)) transforms_.insert_or_assign(name, *current);
    }
}

std::vector<std::string> Layout3TransformsStore::copyOfKeys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    keys.reserve(transforms_.size());
    for (const auto& entry : transforms_) keys.push_back(entry.first);
    return keys;
}

std::optional<LayoutTransformsStore::Transform> Layout3TransformsStore::getTransformBy(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = transforms_.find(key);
    if (it == transforms_.end()) return std::nullopt;
    return it->second;
}

void Layout3TransformsStore::store(const std::string& name, const Transform& transform) {
    std::lock_guard lock(mutex_);
    transforms_.insert_or_assign(name, transform);
    transformNameCache_[transform.id()] = name;
}

Task<void> Layout3TransformsStore::notify() {
    co_await on(mainQueue());  // always a later turn of the main executor
    objectWillChange_.send(std::monostate{});
}

Task<void> Layout3TransformsStore::add(std::string name, Transform transform) {
    const auto self = shared_from_this();
    if (!layout::onMainExecutor()) co_await on(mainQueue());
    store(name, transform);
    co_await notify();
}

Task<void> Layout3TransformsStore::remove(std::string name) {
    const auto self = shared_from_this();
    if (!layout::onMainExecutor()) co_await on(mainQueue());
    bool removed = false;
    {
        std::lock_guard lock(mutex_);
        if (auto it = transforms_.find(name); it != transforms_.end()) {
            transformNameCache_.erase(it->second.id());
            transforms_.erase(it);
            removed = true;
        }
    }
    if (removed) co_await notify();
}

Task<void> Layout3TransformsStore::replace(std::string name, Transform transform) {
    const auto self = shared_from_this();
    co_await remove(name);
    if (!layout::onMainExecutor()) co_await on(mainQueue());
    store(name, transform);
    co_await notify();
}

layout::Size GenericLayout::offsetForCanvas(layout::Size size) const {
    const Size frame = get_().targetFrameSize();
    return size.multiply(layout::Size{frame.width, frame.height});
}

layout::Size GenericLayout::uniformOffsetForCanvas(layout::Size size) const {
    const Size frame = get_().targetFrameSize();
    return layout::divideGuarded(size, layout::Size{frame.width, frame.height});
}

}  // namespace qtr
