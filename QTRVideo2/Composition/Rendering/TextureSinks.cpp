#include "QTRVideo2/Composition/Rendering/TextureSinks.h"
#include "QTRVideo2/Capture2/V2Logging.h"

#include <algorithm>
#include <exception>

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {

namespace {
using V2Logging::rendering;
constexpr std::size_t kRetiredKept = 8;
}  // namespace

TextureSinks::Token TextureSinks::add(std::weak_ptr<TextureSink> sink, std::string name) {
    auto entry = std::make_shared<Entry>();
    entry->sink = std::move(sink);
    entry->name = std::move(name);
    std::lock_guard lock(mutex_);
    entry->token = ++next_;
    entries_.push_back(entry);
    return entry->token;
}

void TextureSinks::remove(Token token) {
    std::unique_lock lock(mutex_);
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->token == token; });
    if (it == entries_.end()) return;
    (*it)->removed = true;
    retired_.push_back(*it);
    if (retired_.size() > kRetiredKept) retired_.erase(retired_.begin());
    entries_.erase(it);
    // From inside a sink's call the hand-over skips the removed sink by itself; elsewhere a
    // hand-over in progress may still be about to call it: wait for that one to end.
    if (!handingOver_ || handOverThread_ == std::this_thread::get_id()) return;
    const auto started = handOvers_;
    if (!handOverEnded_.wait_for(lock, std::chrono::seconds(1), [&] { return !handingOver_ || handOvers_ != started; }))
        QTR_LOG_WARNING(rendering(), "Texture sink {} removed while a picture's hand-over did not end within a second",
                        retired_.back()->name);
}

void TextureSinks::handOver(const MetalTextureRef& texture) {
    {
        std::unique_lock lock(mutex_);
        if (entries_.empty()) return;
        handOverEnded_.wait(lock, [&] { return !handingOver_; });
        handingOver_ = true;
        handOverThread_ = std::this_thread::get_id();
        ++handOvers_;
        current_.assign(entries_.begin(), entries_.end());
    }
    for (const auto& entry : current_) {
        std::shared_ptr<TextureSink> sink;
        {
            std::lock_guard lock(mutex_);
            if (entry->removed) continue;
            sink = entry->sink.lock();
        }
        if (!sink) continue;
        const auto start = std::chrono::steady_clock::now();
        try {
            sink->didRenderTexture(texture);
            ++entry->handedOver;
        } catch (const std::exception& e) {
            ++entry->failed;
            if (!entry->loggedFailure)
                QTR_LOG_ERROR(rendering(), "Texture sink {} failed ({}); it keeps receiving pictures", entry->name,
                              std::string(e.what()));
            entry->loggedFailure = true;
        } catch (...) {
            ++entry->failed;
            if (!entry->loggedFailure)
                QTR_LOG_ERROR(rendering(), "Texture sink {} failed; it keeps receiving pictures", entry->name);
            entry->loggedFailure = true;
        }
        const auto took = std::chrono::steady_clock::now() - start;
        if (took > stallLimit_) {
            ++entry->stalled;
            if (!entry->loggedStall)
                QTR_LOG_WARNING(rendering(), "Texture sink {} held a picture for {} ms", entry->name,
                                std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
            entry->loggedStall = true;
        }
    }
    current_.clear();
    {
        std::lock_guard lock(mutex_);
        handingOver_ = false;
        handOverThread_ = {};
    }
    handOverEnded_.notify_all();
}

std::size_t TextureSinks::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

TextureSinks::Counts TextureSinks::counts(Token token) const {
    std::lock_guard lock(mutex_);
    for (const auto* list : {&entries_, &retired_})
        for (const auto& e : *list)
            if (e->token == token) return {e->handedOver.load(), e->failed.load(), e->stalled.load()};
    return {};
}

}  // namespace qtr
