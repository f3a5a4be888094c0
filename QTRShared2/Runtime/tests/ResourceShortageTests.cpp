#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "QTRShared2/Runtime/ResourceShortage.h"

using qtr::ResourceShortage;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::size_t addressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

void limitAddressSpaceTo(std::size_t bytes) {
    rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(90);
}

constexpr std::size_t kReserve = std::size_t{64} << 20;

}  // namespace

// The reserve is given back once per shortage, the application hears of each shortage once,
// and it can be held again afterwards.
TEST(ResourceShortage, GivesTheReserveBackOncePerShortageAndTellsTheHandler) {
    EXPECT_EXIT(
        {
            if (!ResourceShortage::install(kReserve)) std::_Exit(10);
            std::vector<ResourceShortage::Kind> heard;
            ResourceShortage::setHandler([&heard](ResourceShortage::Kind kind) { heard.push_back(kind); });
            if (!ResourceShortage::giveBackReserve(ResourceShortage::Kind::thread)) std::_Exit(11);
            if (ResourceShortage::giveBackReserve(ResourceShortage::Kind::memory)) std::_Exit(12);  // none held
            ResourceShortage::deliverPending();
            if (heard != std::vector{ResourceShortage::Kind::thread}) std::_Exit(13);
            if (!ResourceShortage::rearm() || !ResourceShortage::reserveHeld()) std::_Exit(14);
            if (!ResourceShortage::giveBackReserve(ResourceShortage::Kind::memory)) std::_Exit(15);
            ResourceShortage::deliverPending();
            if (heard.size() != 2 || heard[1] != ResourceShortage::Kind::memory) std::_Exit(16);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Under a limit of the address space, the first allocation that fails is served from the
// reserve given back (the caller never sees it fail) and told of; the next failure, with no
// reserve left, is the caller's std::bad_alloc. A start without the room for the reserve is
// refused.
TEST(ResourceShortage, AnAllocationThatFailsIsServedOnceFromTheReserve) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
    EXPECT_EXIT(
        {
            limitAddressSpaceTo(addressSpaceInUse() + kReserve / 2);
            std::_Exit(ResourceShortage::install(kReserve) ? 20 : 0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            limitAddressSpaceTo(addressSpaceInUse() + kReserve + (std::size_t{32} << 20));
            if (!ResourceShortage::install(kReserve)) std::_Exit(21);
            int shortages = 0;
            ResourceShortage::setHandler([&shortages](ResourceShortage::Kind kind) {
                if (kind == ResourceShortage::Kind::memory) ++shortages;
            });
            std::vector<std::unique_ptr<char[]>> blocks;
            std::size_t afterShortage = 0;
            try {
                for (int i = 0; i < 4096; ++i) {
                    blocks.emplace_back(new char[std::size_t{4} << 20]);
                    if (!ResourceShortage::reserveHeld()) ++afterShortage;
                }
                std::_Exit(22);  // the limit was never met
            } catch (const std::bad_alloc&) {
            }
            ResourceShortage::deliverPending();
            if (shortages != 1) std::_Exit(23);
            // The reserve's room was used by the allocations after the shortage.
            if (afterShortage < 4) std::_Exit(24);
            blocks.clear();
            std::_Exit(ResourceShortage::rearm() ? 0 : 25);
        },
        ::testing::ExitedWithCode(0), "");
}
