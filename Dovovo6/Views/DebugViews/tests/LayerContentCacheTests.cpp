#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QSignalSpy>

#include "Dovovo6/Views/DebugViews/LayerContentCache.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

namespace dovovo {
namespace {

using qtr::platform::Layer;
using qtr::platform::LayerRef;

LayerRef coloured(double w, double h, qtr::platform::Color colour, std::optional<std::string> name = std::nullopt) {
    auto layer = Layer::make(std::move(name));
    layer->setBounds(qtr::Rect(0, 0, w, h));
    layer->setPosition(qtr::Point(500, 400));  // far from the origin: the picture ignores it
    layer->setBackgroundColor(colour);
    return layer;
}

const auto red = qtr::platform::Color::rgba8(220, 20, 30);

TEST(LayerContentCacheTest, PixelSizesAreBoundsTimesScaleAndNothingWhenNotDrawable) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double w, h, scale;
        std::optional<QSize> pixels;
    };
    const Case cases[] = {
        {100, 50, 2, QSize(200, 100)}, {100.7, 50.2, 1, QSize(100, 50)}, {0, 50, 2, std::nullopt},
        {100, 0, 1, std::nullopt},     {nan, 50, 1, std::nullopt},       {100, inf, 1, std::nullopt},
        {100, 50, nan, std::nullopt},  {20000, 10, 1, std::nullopt},     {6000, 6000, 1, std::nullopt},
        {-10, 50, 1, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(snapshotPixelSize(qtr::Rect(0, 0, c.w, c.h), c.scale), c.pixels)
            << c.w << "x" << c.h << " at " << c.scale;
}

TEST(LayerContentCacheTest, APictureHasTheLayersPointSizeItsBackingPixelsAndWhatItDraws) {
    qtr::uitest::ensureApplication();
    auto layer = coloured(100, 50, red);
    LayerContentCache cache(2.0);
    QSignalSpy changes(&cache, &LayerContentCache::changed);
    cache.cacheContent(*layer);
    EXPECT_EQ(changes.count(), 1);
    auto picture = cache.content(cache.uuid(*layer));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), QSize(200, 100));
    EXPECT_EQ(picture->deviceIndependentSize(), QSizeF(100, 50));
    const QColor middle = picture->pixelColor(100, 50);
    EXPECT_NEAR(middle.red(), 220, 3);
    EXPECT_NEAR(middle.green(), 20, 3);
    EXPECT_NEAR(middle.blue(), 30, 3);
}

TEST(LayerContentCacheTest, AnUndrawableLayerRemovesAnEarlierPictureAndStillAnnounces) {
    qtr::uitest::ensureApplication();
    const auto id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    auto layer = coloured(100, 50, red, id);
    LayerContentCache cache;
    cache.cacheContent(*layer);
    ASSERT_TRUE(cache.content(QUuid::fromString(QString::fromStdString(id))));
    QSignalSpy changes(&cache, &LayerContentCache::changed);
    for (const qtr::Rect& bounds : {qtr::Rect(0, 0, 0, 50), qtr::Rect(0, 0, 1e9, 1e9)}) {
        cache.cacheContent(*layer);  // a picture first
        layer->setBounds(bounds);
        cache.cacheContent(*layer);
        EXPECT_FALSE(cache.content(cache.uuid(*layer))) << bounds.size.width;
        layer->setBounds(qtr::Rect(0, 0, 100, 50));
    }
    EXPECT_EQ(changes.count(), 4);
}

TEST(LayerContentCacheTest, IdentitiesComeFromUUIDNamesOrAreHandedOutUntilRemoved) {
    qtr::uitest::ensureApplication();
    const auto id = QUuid::createUuid();
    const auto text = id.toString(QUuid::WithoutBraces).toStdString();
    auto a = coloured(10, 10, red, text), b = coloured(10, 10, qtr::platform::Color::rgba8(0, 0, 255), text);
    auto content = coloured(10, 10, red, "contentLayer");
    LayerContentCache cache;

    // Same UUID name: one entry, the later picture replacing the earlier.
    EXPECT_EQ(cache.uuid(*a), id);
    cache.cacheContent(*a);
    cache.cacheContent(*b);
    EXPECT_EQ(cache.contentCount(), 1u);
    EXPECT_EQ(cache.content(id)->pixelColor(5, 5).blue(), 255);
    EXPECT_EQ(cache.rememberedCount(), 0u) << "UUID names are not remembered";
    cache.removeContent(*a);
    EXPECT_EQ(cache.rememberedCount(), 0u);
    EXPECT_FALSE(cache.content(id));

    // Any other name: one identity from the first request until the content is removed.
    const QUuid first = cache.uuid(*content);
    EXPECT_EQ(cache.uuid(*content), first);
    EXPECT_EQ(cache.rememberedCount(), 1u);
    QSignalSpy changes(&cache, &LayerContentCache::changed);
    cache.removeContent(*content);  // nothing stored: still announced
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(cache.rememberedCount(), 0u);
    EXPECT_NE(cache.uuid(*content), first);
}

}  // namespace
}  // namespace dovovo
