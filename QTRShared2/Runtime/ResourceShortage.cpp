#include "QTRShared2/Runtime/ResourceShortage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>

namespace qtr {

namespace {

// The reserve is address space only (never touched): under a limit of the address space,
// which is where allocations and thread stacks fail while the machine still has memory,
// giving it back is what lets the next mapping succeed.
std::atomic<void*> reserve{nullptr};
std::atomic<std::size_t> reserveBytes{0};
int pipeEnds[2] = {-1, -1};

std::mutex handlerMutex;
std::function<void(ResourceShortage::Kind)>& handler() {
    static auto* h = new std::function<void(ResourceShortage::Kind)>;
    return *h;
}

void* mapReserve(std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// Runs in whichever thread failed to allocate: no allocation, no lock, no log.
void outOfMemory() {
    if (!ResourceShortage::giveBackReserve(ResourceShortage::Kind::memory)) throw std::bad_alloc();
}

}  // namespace

bool ResourceShortage::install(std::size_t bytes) {
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    reserveBytes.store(bytes);
    if (!rearm()) return false;
    std::set_new_handler(outOfMemory);
    return true;
}

bool ResourceShortage::giveBackReserve(Kind kind) {
    void* held = reserve.exchange(nullptr);
    if (!held) return false;
    ::munmap(held, reserveBytes.load());
    const char byte = kind == Kind::memory ? 'm' : 't';
    [[maybe_unused]] auto n = ::write(pipeEnds[1], &byte, 1);
    return true;
}

bool ResourceShortage::rearm() {
    if (reserve.load()) return true;
    void* p = mapReserve(reserveBytes.load());
    if (!p) return false;
    void* expected = nullptr;
    if (!reserve.compare_exchange_strong(expected, p)) ::munmap(p, reserveBytes.load());
    return true;
}

bool ResourceShortage::reserveHeld() { return reserve.load() != nullptr; }

int ResourceShortage::notificationDescriptor() { return pipeEnds[0]; }

void ResourceShortage::deliverPending() {
    char bytes[16];
    for (;;) {
        const auto n = ::read(pipeEnds[0], bytes, sizeof bytes);
        if (n <= 0) return;
        std::function<void(Kind)> h;
        {
            std::lock_guard lock(handlerMutex);
            h = handler();
        }
        for (ssize_t i = 0; i < n && h; ++i) h(bytes[i] == 'm' ? Kind::memory : Kind::thread);
    }
}

void ResourceShortage::setHandler(std::function<void(Kind)> h) {
    std::lock_guard lock(handlerMutex);
    handler() = std::move(h);
}

std::string ResourceShortage::describe(Kind kind) { return kind == Kind::memory ? "memory" : "a thread"; }

}  // namespace qtr
