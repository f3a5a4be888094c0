#include <gtest/gtest.h>

#include <unordered_set>

#include "Dovovo6/Rendering/CaptureKindTint.h"
#include "Dovovo6/Models2/Layers/ExpensiveResource.h"
#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {
namespace {

std::int64_t hashOf(const ExpensiveResource& r) {
    qtr::Hasher h;
    r.hashInto(h);
    return h.finalize();
}

TEST(ExpensiveResource, ValuesOfOneResourceAreEqualAndHashAlikeWhicheverLayerClaimedThem) {
    const ExpensiveResource a{"usb-0000:00:14.0-1", QUuid::createUuid(), "Camera", "USB Camera"};
    const ExpensiveResource b{"usb-0000:00:14.0-1", QUuid::createUuid(), "Other layer", "Renamed device"};
    const ExpensiveResource c{"usb-0000:00:14.0-2", a.duplicatesPresetLayerID, "Camera", "USB Camera"};
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashOf(a), hashOf(b));
    EXPECT_NE(a, c);
    EXPECT_NE(hashOf(a), hashOf(c));
    EXPECT_EQ(a.description(), "This layer is duplicating the same content from: Camera, USB Camera");
}

TEST(CaptureKindTint, WindowsApplicationsAndAreasAreTintedAWholeDisplayIsNot) {
    using K = qtr::ScreenCaptureKind;
    EXPECT_FALSE(iconTint(K::entireScreen));
    const auto window = iconTint(K::singleWindow), apps = iconTint(K::applications), area = iconTint(K::cropRectOnScreen);
    ASSERT_TRUE(window && apps && area);
    // Cyan, green and yellow: the dominant channels of each.
    EXPECT_TRUE(window->blue() > window->red() && window->green() > window->red());
    EXPECT_TRUE(apps->green() > apps->red() && apps->green() > apps->blue());
    EXPECT_TRUE(area->red() > area->blue() && area->green() > area->blue());
    EXPECT_NE(*window, *apps);
    EXPECT_NE(*apps, *area);
}

}  // namespace
}  // namespace dovovo
