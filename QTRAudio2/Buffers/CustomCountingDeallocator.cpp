#include "QTRAudio2/Buffers/CustomCountingDeallocator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"

namespace qtr {

const char* const kCustomAllocatorIsDeallocating = "kCustomAllocatorIsDeallocating";

namespace {
using Alloc = CustomCountingDeallocator;
constexpr std::size_t kWord = sizeof(std::uint64_t);
constexpr std::size_t kOverhead = Alloc::kHeaderBytes + Alloc::kTrailerGuards * kWord;

bool roundedLength(std::size_t size, std::size_t& length) {
    if (size > std::numeric_limits<std::size_t>::max() - kOverhead - (kWord - 1)) return false;
    length = (size + kWord - 1) / kWord * kWord;
    return true;
}

void writeWord(std::uint8_t* at, std::uint64_t value) { std::memcpy(at, &value, kWord); }
std::uint64_t readWord(const std::uint8_t* at) {
    std::uint64_t value;
    std::memcpy(&value, at, kWord);
    return value;
}

void writeLengthAndGuards(std::uint8_t* block, std::size_t length) {
    writeWord(block, length);
    writeWord(block + kWord, Alloc::kGuard);
    for (std::size_t i = 0; i < Alloc::kTrailerGuards; ++i)
        writeWord(block + Alloc::kHeaderBytes + length + i * kWord, Alloc::kGuard);
}

std::uint8_t* blockOf(void* payload) { return static_cast<std::uint8_t*>(payload) - Alloc::kHeaderBytes; }

Alloc::Context& contextOf(void* context) {
    static Alloc::Context fallback;
    return context ? *static_cast<Alloc::Context*>(context) : fallback;
}
}  // namespace

const CountingAllocator& CustomCountingDeallocator::countingDefaultAllocator() {
    // Never destroyed: blocks may be released during process exit.
    static Context* const context = new Context;
    static const CountingAllocator* const allocator =
        new CountingAllocator{context, &countingAlloc, &countingRealloc, &countingDealloc};
    return *allocator;
}

std::int64_t CustomCountingDeallocator::liveBlocks() {
    return static_cast<Context*>(countingDefaultAllocator().context)->liveBlocks.load();
}

void* CustomCountingDeallocator::countingAlloc(std::size_t size, void* context) {
    std::size_t length = 0;
    if (!roundedLength(size, length)) return nullptr;
    auto* block = static_cast<std::uint8_t*>(std::malloc(length + kOverhead));
    if (!block) return nullptr;
    writeLengthAndGuards(block, length);
    contextOf(context).liveBlocks.fetch_add(1);
    return block + kHeaderBytes;
}

void* CustomCountingDeallocator::countingRealloc(void* payload, std::size_t newSize, void* context) {
    if (!payload) return countingAlloc(newSize, context);
    std::uint8_t* block = blockOf(payload);
    verifyMemory(block);
    std::size_t length = 0;
    if (!roundedLength(newSize, length)) return nullptr;
    auto* resized = static_cast<std::uint8_t*>(std::realloc(block, length + kOverhead));
    if (!resized) return nullptr;
    writeLengthAndGuards(resized, length);
    return resized + kHeaderBytes;
}

void CustomCountingDeallocator::countingDealloc(void* payload, void* context) {
    if (!payload) return;
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(payload));
    mainQueue().post(
        [address] { NotificationCenter::defaultCenter().post(kCustomAllocatorIsDeallocating, address); });
    contextOf(context).liveBlocks.fetch_sub(1);
    std::uint8_t* block = blockOf(payload);
    verifyMemory(block);
    std::free(block);
}

std::size_t CustomCountingDeallocator::verifyMemory(const void* blockStart) {
    const auto* block = static_cast<const std::uint8_t*>(blockStart);
    const std::uint64_t length = readWord(block);
    bool intact = readWord(block + kWord) == kGuard && length % kWord == 0;
    for (std::size_t i = 0; intact && i < kTrailerGuards; ++i)
        intact = readWord(block + kHeaderBytes + length + i * kWord) == kGuard;
    if (!intact) {
        std::fprintf(stderr, "CustomCountingDeallocator: guard broken around block %p; memory is corrupt\n", blockStart);
        std::abort();
    }
    return static_cast<std::size_t>(length / kWord);
}

}  // namespace qtr
