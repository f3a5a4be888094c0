#include <gtest/gtest.h>

#include <set>

#include <QPainter>

#include "QTRShared2/Extensions/Bundle.h"
#include "QTRShared2/Extensions/Error.h"
#include "QTRShared2/Extensions/ImageOps.h"
#include "QTRShared2/Extensions/URLHelpers.h"
#include "QTRShared2/Extensions/tests/TestSupport.h"

namespace qtr {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::TempHome;

using testing::fileURL;

class WithApplications : public ::testing::Test {
protected:
    void SetUp() override {
        testing::ensureApp();
        TempHome::copyFixture("applications", home.systemShare() / "applications");
        TempHome::copyFixture("icons", home.systemShare() / "icons");
    }
    TempHome home;
};

TEST_F(WithApplications, CanonicalPathNeedsOnlyTheFolder) {
    fs::create_directories(home.home() / "real");
    fs::create_directory_symlink(home.home() / "real", home.home() / "link");
    auto canonical = URLHelpers::canonicalPathQTR(fileURL(home.home() / "link/not-yet.mov"));
    ASSERT_TRUE(canonical);
    EXPECT_EQ(canonical->toLocalFile().toStdString(), (fs::canonical(home.home() / "real") / "not-yet.mov").string());
    EXPECT_EQ(URLHelpers::canonicalPathQTR(fileURL(home.home() / "nofolder/x.mov")), std::nullopt);
    EXPECT_EQ(URLHelpers::canonicalPathQTR(QUrl("https://example.invalid/x")), std::nullopt);
}

TEST_F(WithApplications, HandlersOfAFileAndOfAWebAddress) {
    TempHome::write(home.home() / "clip.mp4", std::string("\0\0\0\x18" "ftypmp42", 12));
    std::vector<PossibleApp> apps{PossibleApp("stale")};
    ASSERT_TRUE(URLHelpers::handlersForURL(fileURL(home.home() / "clip.mp4"), apps));
    std::vector<std::string> ids;
    for (const auto& app : apps) ids.push_back(app.bundleID);
    // noname.desktop lists the type but has no name, so it cannot be offered.
    EXPECT_EQ(ids, (std::vector<std::string>{"org.example.Viewer", "vendor-editor"}));
    EXPECT_EQ(apps[0].name, std::optional<std::string>("Viewer"));
    EXPECT_TRUE(apps[0].urlToApp.has_value());
    ASSERT_TRUE(apps[0].icon.has_value());
    EXPECT_EQ(apps[0].icon->size(), QSize(96, 96));
    EXPECT_EQ(apps[0].icon->pixelColor(48, 48), QColor(255, 0, 0));

    std::vector<PossibleApp> web;
    ASSERT_TRUE(URLHelpers::handlersForURL(QUrl("HTTPS://example.invalid/page"), web));
    ASSERT_EQ(web.size(), 1u);
    EXPECT_EQ(web[0].bundleID, "org.example.Viewer");
    EXPECT_FALSE(web[0].urlToApp.has_value());

    // An unknown file leaves the list alone.
    std::vector<PossibleApp> untouched{PossibleApp("kept")};
    EXPECT_FALSE(URLHelpers::handlersForURL(fileURL(home.home() / "absent.mp4"), untouched));
    ASSERT_EQ(untouched.size(), 1u);
    EXPECT_EQ(untouched[0].bundleID, "kept");
}

TEST_F(WithApplications, PossibleAppCreations) {
    LogCapture capture(Shared2::general());
    EXPECT_EQ(PossibleApp::fromBundleID("org.example.Nobody"), std::nullopt);
    EXPECT_EQ(capture.count(log::Level::debug), 1u);
    auto byID = PossibleApp::fromBundleID("org.example.Viewer");
    auto byURL = PossibleApp::fromURLToApp(home.systemShare() / "applications/org.example.Viewer.desktop");
    ASSERT_TRUE(byID && byURL);
    EXPECT_EQ(byURL->bundleID, "org.example.Viewer");
    EXPECT_FALSE(byURL->urlToApp.has_value());
    // They differ only in the URL, so they are not equal.
    EXPECT_FALSE(*byID == *byURL);
    byURL->urlToApp = byID->urlToApp;
    EXPECT_TRUE(*byID == *byURL);
}

TEST_F(WithApplications, TypeIdentifierAndLocalizedName) {
    TempHome::write(home.home() / "notes.txt", "hello");
    EXPECT_EQ(URLHelpers::typeIdentifier(fileURL(home.home() / "notes.txt")), std::optional<std::string>("text/plain"));
    EXPECT_EQ(URLHelpers::typeIdentifier(fileURL(home.home() / "absent.txt")), std::nullopt);
    EXPECT_EQ(URLHelpers::localizedName(fileURL(home.home() / "notes.txt")), std::optional<std::string>("notes.txt"));
    EXPECT_EQ(URLHelpers::localizedName(fileURL(home.systemShare() / "applications/org.example.Viewer.desktop")),
              std::optional<std::string>("Viewer"));
}

TEST_F(WithApplications, ApplicationIconOfAnUnknownIdLogsAnError) {
    LogCapture capture(Shared2::general());
    EXPECT_EQ(ImageOps::applicationIcon("org.example.Nobody", QSize(16, 16)), std::nullopt);
    EXPECT_EQ(capture.count(log::Level::error), 1u);
    // An application without an icon of its own still gets a picture.
    auto generic = ImageOps::applicationIcon("vendor-editor", QSize(16, 16));
    ASSERT_TRUE(generic);
    EXPECT_EQ(generic->size(), QSize(16, 16));
}

TEST_F(WithApplications, BundleResources) {
    TempHome::write(home.home() / "res/StatisticsCollection.png", "");
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    red.save(QString::fromStdString((home.home() / "res/red.png").string()));
    const Bundle bundle((home.home() / "res").string(), BundleInfo{});
    EXPECT_EQ(URLHelpers::urlFromFileInBundle("red.png", bundle), fileURL(home.home() / "res/red.png"));
    EXPECT_EQ(URLHelpers::urlFromFileInBundle("absent.png", bundle), std::nullopt);
    ASSERT_TRUE(ImageOps::imageNamed("red.png", bundle));
    // A resource that is not a picture is no image; the default stands in.
    EXPECT_EQ(ImageOps::imageNamed("StatisticsCollection.png", bundle), std::nullopt);
    QImage fallback(2, 2, QImage::Format_ARGB32);
    fallback.fill(Qt::blue);
    EXPECT_EQ(ImageOps::imageNamed("absent.png", bundle, fallback), fallback);
}

TEST(ImageOps, TintKeepsAlphaAndLeavesTheOriginal) {
    testing::ensureApp();
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.fillRect(QRect(0, 0, 4, 8), QColor(0, 0, 0));
        painter.fillRect(QRect(4, 0, 2, 8), QColor(0, 0, 0, 128));
    }
    const QImage before = image.copy();
    const QImage tinted = ImageOps::tint(image, QColor(0, 200, 0));
    EXPECT_EQ(image, before);
    EXPECT_EQ(tinted.pixelColor(1, 1), QColor(0, 200, 0));
    const QColor half = tinted.pixelColor(4, 1);
    EXPECT_NEAR(half.alpha(), 128, 1);
    EXPECT_NEAR(half.green(), 200, 2);
    EXPECT_EQ(half.red(), 0);
    EXPECT_EQ(tinted.pixelColor(7, 7).alpha(), 0);
}

TEST(ImageOps, SymbolsDrawnOffscreen) {
    testing::ensureApp();
    auto plain = ImageOps::sfSymbol("circle.fill", 24, std::nullopt);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->size(), QSize(24, 24));
    EXPECT_EQ(plain->pixelColor(12, 12), QColor(0, 0, 0));
    EXPECT_EQ(plain->pixelColor(0, 0).alpha(), 0);
    auto tinted = ImageOps::sfSymbol("circle.fill", 24, QColor(255, 0, 0));
    ASSERT_TRUE(tinted);
    EXPECT_EQ(tinted->pixelColor(12, 12), QColor(255, 0, 0));
    EXPECT_EQ(tinted->pixelColor(0, 0).alpha(), 0);
    // The ring keeps its hole: the centre of "circle" stays clear.
    auto ring = ImageOps::sfSymbol("circle", 24, QColor(0, 0, 255));
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->pixelColor(12, 12).alpha(), 0);
    EXPECT_EQ(ring->pixelColor(12, 2), QColor(0, 0, 255));

    LogCapture capture(Shared2::app());
    EXPECT_EQ(ImageOps::sfSymbol("no.such.symbol.anywhere", 24, std::nullopt), std::nullopt);
    EXPECT_EQ(capture.count(log::Level::warning), 1u);
    EXPECT_EQ(capture.lines().at(0), "failed to load image: no.such.symbol.anywhere)");
}

TEST(ImageOps, SaveToPathWritesPngAtomically) {
    TempHome home;
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30));
    const fs::path target = home.home() / "out.png";
    ImageOps::saveToPath(image, fileURL(target));
    QImage read(QString::fromStdString(target.string()));
    EXPECT_EQ(read.size(), QSize(3, 2));
    EXPECT_EQ(read.pixelColor(2, 1), QColor(10, 20, 30));
    EXPECT_THROW(ImageOps::saveToPath(image, fileURL(home.home() / "missing/dir/out.png")), Error);
    ImageOps::saveToPath(QImage(), fileURL(home.home() / "null.png"));
    EXPECT_FALSE(fs::exists(home.home() / "null.png"));
}

TEST(ImageOps, RandomColoursAreOpaqueAndVary) {
    std::set<QRgb> seen;
    for (int i = 0; i < 20; ++i) {
        const QColor colour = randomColor();
        EXPECT_EQ(colour.alpha(), 255);
        seen.insert(colour.rgb());
    }
    EXPECT_GT(seen.size(), 10u);
}

}  // namespace
}  // namespace qtr
