#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <thread>

#include "QTRVideo2/BinPacking/Packer.h"

using namespace qtr;
using namespace qtr::Zevever;

namespace {

struct Box {
    int id;
    double w, h;
    Point origin;
    Size size() const { return Size(w, h); }
    friend bool operator==(const Box& a, const Box& b) { return a.id == b.id && a.w == b.w && a.h == b.h; }
};

}  // namespace

template <>
struct std::hash<Box> {
    std::size_t operator()(const Box& b) const { return std::hash<int>{}(b.id); }
};

TEST(Packer, PlacesTallestFirstRightBeforeDown) {
    Packer<Box> packer;
    auto r = packer.pack({{1, 100, 50, {}}, {2, 100, 50, {}}, {3, 100, 30, {}}}, Size(200, 100));
    EXPECT_TRUE(r.overFlow.empty());
    EXPECT_EQ(r.packed.at(Box{1, 100, 50, {}}), Point(0, 0));
    EXPECT_EQ(r.packed.at(Box{2, 100, 50, {}}), Point(100, 0));
    EXPECT_EQ(r.packed.at(Box{3, 100, 30, {}}), Point(0, 50));

    auto later = packer.pack({{1, 50, 10, {}}, {2, 50, 40, {}}}, Size(100, 100));
    EXPECT_EQ(later.packed.at(Box{2, 50, 40, {}}), Point(0, 0)) << "taller item placed first";
    EXPECT_EQ(later.packed.at(Box{1, 50, 10, {}}), Point(50, 0));
}

TEST(Packer, FullContainerOverflowsTheRestWithoutTryingAndTooLargeItemsDoNotStopPacking) {
    Packer<Box> packer;
    auto full = packer.pack({{1, 100, 100, {}}, {2, 10, 10, {}}, {3, 0, 0, {}}}, Size(100, 100));
    EXPECT_EQ(full.packed.size(), 1u);
    ASSERT_EQ(full.overFlow.size(), 2u);
    EXPECT_EQ(full.overFlow[1].id, 3) << "a zero-size item would fit but is never tried";

    auto tooLarge = packer.pack({{1, 300, 20, {}}, {2, 10, 10, {}}}, Size(100, 100));
    ASSERT_EQ(tooLarge.overFlow.size(), 1u);
    EXPECT_EQ(tooLarge.overFlow[0].id, 1);
    EXPECT_EQ(tooLarge.packed.at(Box{2, 10, 10, {}}), Point(0, 0));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto bad = packer.pack({{1, nan, 10, {}}, {2, -5, 10, {}}, {3, 10, 10, {}}}, Size(100, 100));
    EXPECT_EQ(bad.overFlow.size(), 2u);
    EXPECT_EQ(bad.packed.size(), 1u);
}

TEST(Packer, OriginsWrittenIntoItemsEqualItemsCollapseAndEmptyIsSuccess) {
    Packer<Box> packer;
    auto setOrigin = [](Box& b, Point p) { b.origin = p; };
    auto result = packer.pack({{7, 40, 40, {}}, {7, 40, 40, {}}}, setOrigin, Size(100, 100));
    EXPECT_TRUE(result.success);
    ASSERT_EQ(result.placed.size(), 1u);
    EXPECT_EQ(result.placed[0].origin, Point(0, 0));

    auto none = packer.pack(std::vector<Box>{}, setOrigin, Size(100, 100));
    EXPECT_TRUE(none.success);
    EXPECT_TRUE(none.placed.empty());

    auto over = packer.pack({{1, 200, 200, {}}}, setOrigin, Size(100, 100));
    EXPECT_FALSE(over.success);
    EXPECT_EQ(over.overFlow.size(), 1u);
}

TEST(Packer, ManyItemsWithoutDeepRecursionAndTheBackgroundFormRunsOffTheCaller) {
    std::vector<Box> many;
    for (int i = 0; i < 5000; ++i) many.push_back({i, 1, 1, {}});
    auto r = Packer<Box>{}.pack(many, Size(5000, 1));
    EXPECT_EQ(r.packed.size(), 5000u);
    EXPECT_EQ(r.packed.at(Box{4999, 1, 1, {}}), Point(4999, 0));

    std::promise<std::thread::id> ran;
    Packer<Box>{}.pack({{1, 10, 10, {}}}, [](Box&, Point) {}, Size(10, 10),
                       [&](Packer<Box>::Result res) {
                           EXPECT_TRUE(res.success);
                           ran.set_value(std::this_thread::get_id());
                       });
    EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
}
