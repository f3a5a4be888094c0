#include <gtest/gtest.h>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/AreaSelection/SelectAreaResolutions.h"
#include "QTRVideo2/Layout3/tests/MainQueueFixture.h"

namespace qtr {
namespace {

std::vector<std::string> names(const std::vector<VideoRenderSettings>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.name());
    return out;
}

class Resolutions : public testing::MainQueueTest {
protected:
    rx::PassthroughSubject<int> devices;
};

TEST_F(Resolutions, EmptyUntilTheMainQueueRanThenScreenDividerAndStandardSizes) {
    auto r = SelectAreaResolutions::make(Screen(1, "Studio", Rect(0, 0, 1440, 900), 2.0, 0, 0, 0, 0),
                                         devices.publisher());
    EXPECT_TRUE(r->allVideoSettings().empty());
    main->runUntilIdle();
    const auto list = r->allVideoSettings();
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list[0].name(), "Studio (retina)");
    EXPECT_EQ(list[0].targetFrameSize(), Size(2880, 1800));
    EXPECT_EQ(list[1].name(), "Studio");
    EXPECT_EQ(list[1].targetFrameSize(), Size(1440, 900));
    EXPECT_EQ(list[2].name(), "___Divider!!!");
}

TEST_F(Resolutions, NoScreenAndPlainScreen) {
    auto none = SelectAreaResolutions::make(std::nullopt, devices.publisher());
    auto plain = SelectAreaResolutions::make(Screen(1, "Plain", Rect(0, 0, 1920, 1080), 1.0, 0, 0, 0, 0),
                                             devices.publisher());
    main->runUntilIdle();
    ASSERT_EQ(none->allVideoSettings().size(), 7u);
    EXPECT_EQ(none->allVideoSettings().front().name(), "___Divider!!!");
    EXPECT_EQ(names(plain->allVideoSettings())[0], "Plain");
    EXPECT_EQ(plain->allVideoSettings().size(), 8u) << "no pixel entry when pixels equal points";
}

TEST_F(Resolutions, DeviceChangesRefillAndANewScreenWaitsForTheNextRefill) {
    auto r = SelectAreaResolutions::make(Screen(1, "A", Rect(0, 0, 800, 600), 1.0, 0, 0, 0, 0), devices.publisher());
    main->runUntilIdle();
    int published = 0;
    auto sub = r->allVideoSettingsPublisher().sink([&](const std::vector<VideoRenderSettings>&) { ++published; });
    r->setScreen(Screen(2, "B", Rect(0, 0, 1024, 768), 1.0, 0, 0, 0, 0));
    EXPECT_EQ(r->allVideoSettings().front().name(), "A");
    devices.send(1);  // a camera arrived
    main->runUntilIdle();
    EXPECT_EQ(published, 1);
    EXPECT_EQ(r->allVideoSettings().front().name(), "B");
    std::weak_ptr<SelectAreaResolutions> weak = r;
    r.reset();
    devices.send(2);  // a delivery after the object is gone starts nothing
    main->runUntilIdle();
    EXPECT_FALSE(weak.lock());
}

}  // namespace
}  // namespace qtr
