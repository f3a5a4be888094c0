#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/screens/Edid.h"
#include "platform/screens/ScreenSource.h"
#include "QtrTestPaths.h"

namespace qtr::platform {
namespace {

std::vector<std::uint8_t> blob(const std::string& name) {
    std::ifstream in(std::string(QTR_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Edid, IdentityFromAValidBlock) {
    const EdidIdentity id = parseEdid(blob("dell.bin"));
    EXPECT_TRUE(id.valid);
    EXPECT_EQ(vendorLetters(id.vendorNumber), "DEL");
    EXPECT_EQ(id.vendorNumber, 0x10ACu);
    EXPECT_EQ(id.modelNumber, 0xA0C4u);
    EXPECT_EQ(id.serialNumber, 0x12345678u);
    EXPECT_EQ(id.name, "DELL U2720Q");
    EXPECT_EQ(id.serialText, "ABC123");
    const EdidIdentity noSerial = parseEdid(blob("lg-no-serial.bin"));
    EXPECT_TRUE(noSerial.valid);
    EXPECT_EQ(vendorLetters(noSerial.vendorNumber), "GSM");
    EXPECT_EQ(noSerial.serialNumber, 0u);
    EXPECT_EQ(noSerial.name, "");
}

TEST(Edid, MissingOrCorruptBlocksGiveZeros) {
    for (const std::string name : {"bad-checksum.bin", "short.bin", "zeros.bin", "absent.bin"}) {
        const EdidIdentity id = parseEdid(blob(name));
        EXPECT_FALSE(id.valid) << name;
        EXPECT_EQ(id.vendorNumber, 0u) << name;
        EXPECT_EQ(id.modelNumber, 0u) << name;
        EXPECT_EQ(id.serialNumber, 0u) << name;
        EXPECT_TRUE(id.name.empty()) << name;
    }
    EXPECT_EQ(vendorLetters(0), "");
}

TEST(GlobalSpace, FlipsAboutTheMainDisplay) {
    const X11Rect main{0, 0, 1920, 1080};
    struct Case { X11Rect x11; double scale; GlobalRect global; };
    for (const Case& c : {
             Case{{0, 0, 1920, 1080}, 1.0, {0, 0, 1920, 1080}},
             Case{{100, 0, 200, 100}, 1.0, {100, 980, 200, 100}},        // top of the main display
             Case{{1920, 0, 1280, 1024}, 1.0, {1920, 56, 1280, 1024}},   // a taller display to the right
             Case{{-1280, 200, 1280, 720}, 1.0, {-1280, 160, 1280, 720}},
             Case{{0, 1080, 1920, 1080}, 1.0, {0, -1080, 1920, 1080}},   // below the main display
             Case{{200, 100, 400, 200}, 2.0, {100, 390, 200, 100}},
         }) {
        EXPECT_EQ(toGlobal(c.x11, main, c.scale), c.global);
        EXPECT_EQ(toX11(c.global, main, c.scale), c.x11);
    }
    // A main display away from the root's origin anchors the space at its own corner.
    EXPECT_EQ(toGlobal({500, 300, 100, 100}, {500, 200, 800, 600}, 1.0), (GlobalRect{0, 400, 100, 100}));
    // A nonsensical scale counts as 1.
    EXPECT_EQ(toGlobal({0, 0, 10, 10}, main, 0.0), (GlobalRect{0, 1070, 10, 10}));
}

TEST(GlobalSpace, MainDisplayChoice) {
    DisplayRecord left, right;
    left.bounds = {-1280, 0, 1280, 1024};
    right.bounds = {0, 0, 1920, 1080};
    right.displayID = 7;
    EXPECT_EQ(mainDisplay({left, right})->displayID, 7u);
    left.primary = true;
    left.displayID = 3;
    EXPECT_EQ(mainDisplay({right, left})->displayID, 3u);
    EXPECT_EQ(mainDisplay({}), std::nullopt);
}

TEST(X11ScreenSource, ListsTheTestDisplay) {
    auto source = makeX11ScreenSource();
    const auto displays = source->displays();
    ASSERT_FALSE(displays.empty());
    const auto main = mainDisplay(displays);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->bounds, (X11Rect{0, 0, 1920, 1080}));
    EXPECT_NE(main->displayID, 0u);
    EXPECT_FALSE(main->outputName.empty());
    // Xvfb has no EDID: the identity is zeros.
    EXPECT_EQ(main->edid.serialNumber, 0u);
}

TEST(X11ScreenSource, UnreachableServerListsNothing) {
    EXPECT_TRUE(makeX11ScreenSource(":987")->displays().empty());
}

}  // namespace
}  // namespace qtr::platform
