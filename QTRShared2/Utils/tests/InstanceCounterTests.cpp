#include <gtest/gtest.h>

#include <thread>

#include "QTRShared2/Utils/InstanceCounter.h"

namespace counted {

class FrameSource : public qtr::CountableInstance {
public:
    QUuid id() const override { return id_; }

private:
    QUuid id_ = QUuid::createUuid();
};

class DeviceCapturer : public qtr::CountableInstance, public qtr::CountableContext {
public:
    QUuid id() const override { return id_; }
    std::string countableContext() const override { return "FaceTime HD"; }

private:
    QUuid id_ = QUuid::createUuid();
};

template <class T>
class Holder : public qtr::CountableInstance {
public:
    QUuid id() const override { return id_; }

private:
    QUuid id_ = QUuid::createUuid();
};

}  // namespace counted

namespace {

using qtr::InstanceCounter;

struct FakeClock {
    double now = 1000;
    InstanceCounter::WallClock fn() {
        return [this] { return now; };
    }
};

TEST(InstanceCounter, NamesFromTypeAndContext) {
    FakeClock clock;
    InstanceCounter counter(clock.fn());
    counted::FrameSource source;
    counted::DeviceCapturer capturer;
    counted::Holder<counted::FrameSource> holder;
    counter.instanceInit(source);
    counter.instanceInit(capturer);
    counter.instanceInit(holder);
    const QUuid byId = QUuid::createUuid();
    counter.instanceInit(byId, "AVFDeviceCapturer", "USB Camera");
    counter.instanceInit(QUuid::createUuid(), "AVFDeviceCapturer", "");
    const auto list = counter.instances();
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].name, "FrameSource");
    EXPECT_EQ(list[0].id, source.id());
    EXPECT_EQ(list[1].name, "DeviceCapturer (FaceTime HD)");
    EXPECT_EQ(list[2].name, "Holder<counted::FrameSource>");
    EXPECT_EQ(list[3].name, "AVFDeviceCapturer (USB Camera)");
    EXPECT_EQ(list[3].id, byId);
    EXPECT_EQ(list[4].name, "AVFDeviceCapturer ()");
}

TEST(InstanceCounter, RemovalIsByIdentifierAndKeepsOrder) {
    FakeClock clock;
    InstanceCounter counter(clock.fn());
    counted::FrameSource a, b, c;
    counter.instanceInit(a);
    counter.instanceInit(b);
    counter.instanceInit(c);
    counter.safeDeinit(b);
    auto list = counter.instances();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, a.id());
    EXPECT_EQ(list[1].id, c.id());

    counter.instanceInit(a);  // registered twice...
    counter.safeDeinit(a.id());  // ...one removal removes both
    list = counter.instances();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, c.id());
    counter.safeDeinit(QUuid::createUuid());  // never registered: nothing changes
    EXPECT_EQ(counter.instances().size(), 1u);
}

TEST(InstanceCounter, AgesAndDisplayOrder) {
    FakeClock clock;
    InstanceCounter counter(clock.fn());
    counter.instanceInit(QUuid::createUuid(), "zebra", "");  // fixes the start time: age 0
    clock.now += 2;
    counter.instanceInit(QUuid::createUuid(), "late", "");  // age 2
    clock.now -= 1;
    counter.instanceInit(QUuid::createUuid(), "b", "");  // age 1
    counter.instanceInit(QUuid::createUuid(), "B", "");  // age 1, upper case sorts first
    counter.instanceInit(QUuid::createUuid(), "a", "");  // age 1
    const auto sorted = counter.sortedInstances();
    std::vector<std::string> names;
    std::vector<double> ages;
    for (const auto& r : sorted) {
        names.push_back(r.name);
        ages.push_back(r.age);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"zebra ()", "B ()", "a ()", "b ()", "late ()"}));
    EXPECT_EQ(ages, (std::vector<double>{0, 1, 1, 1, 2}));
    clock.now += 100;
    EXPECT_EQ(counter.sortedInstances()[4].age, 2);  // an age never changes
}

TEST(InstanceCounter, ConcurrentRegistrationAndRemoval) {
    InstanceCounter counter;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                counted::FrameSource object;
                counter.instanceInit(object);
                counter.safeDeinit(object);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(counter.instances().empty());  // no removal can overtake its registration
}

TEST(InstanceCounter, RecordsHashLikeTheyCompare) {
    const QUuid id = QUuid::createUuid();
    const auto a = qtr::CountedInstance::make(id, "X", "y", 1.5);
    const auto b = qtr::CountedInstance::make(id, "X", "y", 1.5);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hashValue(), b.hashValue());
    EXPECT_NE(a.hashValue(), qtr::CountedInstance::make(id, "X", "y", 2.5).hashValue());
}

}  // namespace
