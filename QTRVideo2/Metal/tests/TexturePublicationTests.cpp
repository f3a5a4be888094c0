#include "QTRVideo2/Metal/TexturePublication.h"

#include <chrono>
#include <thread>
#include <unordered_set>

#include <gtest/gtest.h>

#include "QTRShared2/Runtime/tests/Eventually.h"
#include "platform/media/MediaTime.h"

using qtr::MetalTexture;
using qtr::MetalTexturePublisherObservable;
using qtr::MetalTextureWrapper;
using Publisher = MetalTexturePublisherObservable::TexturePublisher;

namespace {
qtr::MetalTextureRef texture(std::uint64_t frame) {
    return std::make_shared<const MetalTexture>(qtr::platform::PixelBuffer::create(4, 4), frame);
}

struct Received {
    std::vector<std::optional<MetalTextureWrapper>> values;
    int completions = 0;
    qtr::rx::Cancellable token;
    void subscribe(const Publisher& p) {
        token = p.sink([this](const std::optional<MetalTextureWrapper>& w) { values.push_back(w); },
                       [this](qtr::rx::Completion) { ++completions; });
    }
};
}  // namespace

TEST(MetalTextureWrapper, EqualAndHashedByTimestampOnly) {
    const MetalTextureWrapper a{12.5, texture(1)};
    const MetalTextureWrapper b{12.5, texture(2)};
    const MetalTextureWrapper none{12.5, nullptr};
    const MetalTextureWrapper later{13.0, a.texture};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, none);
    EXPECT_EQ(a.hashValue(), b.hashValue());
    EXPECT_EQ(a.hashValue(), none.hashValue());
    EXPECT_FALSE(a == later) << "the same texture at another moment is another frame";
    std::unordered_set<MetalTextureWrapper> set{a, b, none, later};
    EXPECT_EQ(set.size(), 2u);
}

TEST(MetalTextureWrapper, EmptyIsStampedAtFirstUse) {
    const double before = static_cast<double>(qtr::platform::hostTimeNanoseconds()) / 1e9;
    const MetalTextureWrapper first = MetalTextureWrapper::empty();
    // Once the host clock has moved on, a stamp taken again would differ.
    ASSERT_TRUE(qtr::testing::eventually([&] {
        return static_cast<double>(qtr::platform::hostTimeNanoseconds()) / 1e9 > first.timestamp + 1e-3;
    }));
    const MetalTextureWrapper second = MetalTextureWrapper::empty();
    EXPECT_EQ(first, second);
    EXPECT_FALSE(first.texture);
    // The test binary started before this test; the stamp is the first read, not load time.
    EXPECT_GE(first.timestamp, before);
}

TEST(MetalTexturePublisherObservable, NewHolderGivesEmptyOnceToEachSubscriber) {
    MetalTexturePublisherObservable holder;
    Received one, two;
    one.subscribe(holder.texturePublisher());
    two.subscribe(holder.texturePublisher());
    for (const auto* r : {&one, &two}) {
        ASSERT_EQ(r->values.size(), 1u);
        ASSERT_TRUE(r->values[0]);
        EXPECT_EQ(*r->values[0], MetalTextureWrapper::empty());
        EXPECT_EQ(r->completions, 1);
    }
}

TEST(MetalTexturePublisherObservable, AssignmentAnnouncesThenStores) {
    MetalTexturePublisherObservable holder;
    qtr::rx::PassthroughSubject<std::optional<MetalTextureWrapper>> frames;
    int announced = 0;
    bool sawOldValueWhenAnnounced = false;
    auto token = holder.objectWillChange().sink([&](const std::monostate&) {
        ++announced;
        Received probe;
        probe.subscribe(holder.texturePublisher());
        sawOldValueWhenAnnounced = probe.completions == 1;  // still the just-once publisher
    });
    holder.setTexturePublisher(frames.publisher());
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(sawOldValueWhenAnnounced);

    Received viewer;
    viewer.subscribe(holder.texturePublisher());
    frames.send(MetalTextureWrapper{1.0, texture(1)});
    frames.send(std::nullopt);  // rendering stopped
    ASSERT_EQ(viewer.values.size(), 2u);
    EXPECT_EQ(viewer.values[0]->texture->frameNumber(), 1u);
    EXPECT_FALSE(viewer.values[1]);
    EXPECT_EQ(frames.subscriberCount(), 1u) << "only the viewer subscribed: the holder never does";
}

TEST(MetalTexturePublisherObservable, StreamOfPublishersStartsWithTheCurrentOne) {
    qtr::rx::PassthroughSubject<std::optional<MetalTextureWrapper>> first, second, third;
    MetalTexturePublisherObservable holder(first.publisher());
    holder.setTexturePublisher(second.publisher());
    std::vector<Publisher> seen;
    auto token = holder.texturePublisherStream().sink([&](const Publisher& p) { seen.push_back(p); });
    holder.setTexturePublisher(third.publisher());
    ASSERT_EQ(seen.size(), 2u) << "the one held at subscription, then later ones";
    Received a, b;
    a.subscribe(seen[0]);
    b.subscribe(seen[1]);
    second.send(MetalTextureWrapper{2.0, nullptr});
    third.send(MetalTextureWrapper{3.0, nullptr});
    ASSERT_EQ(a.values.size(), 1u);
    EXPECT_DOUBLE_EQ(a.values[0]->timestamp, 2.0);
    ASSERT_EQ(b.values.size(), 1u);
    EXPECT_DOUBLE_EQ(b.values[0]->timestamp, 3.0);
}
