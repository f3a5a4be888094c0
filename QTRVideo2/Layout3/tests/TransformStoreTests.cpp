#include <chrono>
#include <variant>

#include "QTRShared2/Runtime/ManualExecutor.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRVideo2/Layout3/Layout3TransformsStore.h"
#include "QTRVideo2/Writing/VideoRenderSettings.h"
#include "MainQueueFixture.h"

using qtr::Layout3TransformsStore;
using qtr::ResponsiveLayerLayout3Transform;
using qtr::TransformStoreUtils;
using qtr::layout::Size;

namespace {
class TransformStore : public qtr::testing::MainQueueTest {
protected:
    void SetUp() override {
        MainQueueTest::SetUp();
        token = store->objectWillChange().sink([this](const std::monostate&) { ++notifications; });
    }
    std::shared_ptr<Layout3TransformsStore> store = Layout3TransformsStore::make();
    int notifications = 0;
    qtr::rx::Cancellable token;
};
}  // namespace

TEST_F(TransformStore, EmptyStoreAnswersNothing) {
    EXPECT_EQ(store->transformCount(), 0);
    EXPECT_TRUE(store->copyOfKeys().empty());
    auto layer = qtr::platform::Layer::make("a");
    EXPECT_FALSE(store->findTransformsForLayer(*layer));
    EXPECT_FALSE(store->getTransformBy("a"));
}

TEST_F(TransformStore, SameTransformUnderTwoNamesAndRemoval) {
    const ResponsiveLayerLayout3Transform t(Size{640, 360});
    onMain([&] {
        qtr::spawn(*main, store->add("a", t));
        qtr::spawn(*main, store->add("b", t));
        main->post([&] {
            EXPECT_EQ(store->transformCount(), 2) << "the change is made at once on main";
            EXPECT_EQ(notifications, 0) << "the notification follows the change in a later turn";
        });
    });
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(store->transformCount(), 2);
    EXPECT_EQ(store->findNameForTransform(t), "b") << "the cache keeps the last name";

    await(store->remove("a"));
    EXPECT_EQ(notifications, 3);
    EXPECT_EQ(store->findNameForTransform(t), "b") << "found again by searching";
}

TEST_F(TransformStore, StaleCacheIsNotTrusted) {
    const ResponsiveLayerLayout3Transform first(Size{100, 100});
    const ResponsiveLayerLayout3Transform second(Size{200, 200});
    await(store->add("a", first));
    await(store->add("a", second));  // overwrites the entry "a" with another id
    EXPECT_EQ(store->findNameForTransform(second), "a");
    EXPECT_FALSE(store->findNameForTransform(first)) << "the cached name no longer holds that id";

    auto direct = store->transforms();
    direct.erase("a");
    direct.emplace("c", first);
    store->setTransforms(direct);
    EXPECT_EQ(store->findNameForTransform(first), "c");
    EXPECT_EQ(notifications, 2) << "direct assignment notifies nobody";
}

TEST_F(TransformStore, RemoveAndReplaceNotifications) {
    await(store->remove("missing"));
    EXPECT_EQ(notifications, 0);
    await(store->replace("x", ResponsiveLayerLayout3Transform(Size{1, 1})));
    EXPECT_EQ(notifications, 1) << "replace of a missing name notifies once";
    await(store->replace("x", ResponsiveLayerLayout3Transform(Size{2, 2})));
    EXPECT_EQ(notifications, 3) << "replace of a stored name notifies twice";
    EXPECT_DOUBLE_EQ(store->getTransformBy("x")->initialSize().width, 2);
}

TEST_F(TransformStore, MutatorsFromAnotherThreadFinishOnMain) {
    // Begun on another executor, run dry: the change waits for main to be pumped.
    qtr::ManualExecutor elsewhere;
    qtr::spawn(elsewhere, store->add("w", ResponsiveLayerLayout3Transform(Size{3, 3})));
    elsewhere.runUntilIdle();
    EXPECT_EQ(store->transformCount(), 0) << "waits for the main executor";
    EXPECT_TRUE(main->runUntil([&] { return notifications == 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(store->transformCount(), 1);
    // The spawned task ends where it began.
    elsewhere.runUntilIdle();
}

TEST_F(TransformStore, ChangeAllKeepsResultsSilently) {
    await(store->add("a", ResponsiveLayerLayout3Transform(Size{100, 50})));
    await(store->add("b", ResponsiveLayerLayout3Transform(Size{10, 10}, 0.5, 0.25)));
    const int before = notifications;
    store->changeAll([](ResponsiveLayerLayout3Transform& t) { t.adjustTransform(2); });
    EXPECT_DOUBLE_EQ(store->getTransformBy("a")->scale().x, 2);
    EXPECT_DOUBLE_EQ(store->getTransformBy("b")->scale().x, 1);
    EXPECT_DOUBLE_EQ(store->getTransformBy("b")->scale().y, 0.5);
    EXPECT_EQ(store->transformCount(), 2);
    main->runUntilIdle();
    EXPECT_EQ(notifications, before);

    auto copy = store->getTransformBy("a");
    copy->adjustTransform(10);
    EXPECT_DOUBLE_EQ(store->getTransformBy("a")->scale().x, 2) << "lookups return copies";
}

TEST_F(TransformStore, UnnamedLayerGetsNothing) {
    await(store->add("", ResponsiveLayerLayout3Transform(Size{1, 1})));
    auto unnamed = qtr::platform::Layer::make();
    EXPECT_FALSE(store->findTransformsForLayer(*unnamed));
    auto emptyName = qtr::platform::Layer::make("");
    EXPECT_TRUE(store->findTransformsForLayer(*emptyName)) << "\"\" is a name, absent is not";
}

TEST(TransformStoreUtils, AllowListIsExact) {
    EXPECT_TRUE(TransformStoreUtils::isThisNonMutableStoreOK("TransformStoreForStoreBasedPreset"));
    EXPECT_TRUE(TransformStoreUtils::isThisNonMutableStoreOK("ProxyableTransformStoreForStoreBasedPreset"));
    EXPECT_FALSE(TransformStoreUtils::isThisNonMutableStoreOK("transformStoreForStoreBasedPreset"));
    EXPECT_FALSE(TransformStoreUtils::isThisNonMutableStoreOK("Dovovo6.TransformStoreForStoreBasedPreset"));
    EXPECT_FALSE(TransformStoreUtils::isThisNonMutableStoreOK("Layout3TransformsStore"));
}

TEST(GenericLayout, FractionsAndPointsWithGuardedZero) {
    qtr::VideoRenderSettings settings("test", qtr::Size{1920, 1080}, 30);
    qtr::GenericLayout layout([&] { return settings; }, [&](const qtr::VideoRenderSettings& s) { settings = s; });
    const Size points = layout.offsetForCanvas({0.5, 0.25});
    EXPECT_DOUBLE_EQ(points.width, 960);
    EXPECT_DOUBLE_EQ(points.height, 270);
    const Size fraction = layout.uniformOffsetForCanvas({960, 270});
    EXPECT_DOUBLE_EQ(fraction.width, 0.5);
    EXPECT_DOUBLE_EQ(fraction.height, 0.25);

    settings.setTargetFrameSize(qtr::Size{0, 1080});
    const Size guarded = layout.uniformOffsetForCanvas({960, 540});
    EXPECT_DOUBLE_EQ(guarded.width, 0) << "a zero frame side gives 0, not infinity";
    EXPECT_DOUBLE_EQ(guarded.height, 0.5);
}
