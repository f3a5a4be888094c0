#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <QKeySequence>
#include <QLabel>
#include <QPushButton>

#include "QTRShared2/Views/Testing/WidgetDriver.h"
#include "QTRVideo2/Writing/Views/TrimView.h"
#include "platform/media/TrimExporter.h"

namespace qtr {
namespace {

namespace fs = std::filesystem;

template <class F>
bool pumpUntil(F done, int ms) {
    return qtr::uitest::waitUntil(done, std::chrono::milliseconds(ms));
}

class TrimViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::ensureApplication();
        char pattern[] = "/tmp/trim-view-XXXXXX";
        dir_ = mkdtemp(pattern);
        movie_ = (dir_ / "Recording.mov").string();
        const std::string make = "ffmpeg -v error -f lavfi -i testsrc2=s=320x240:r=30 -f lavfi -i sine=frequency=440 "
                                 "-t 4 -c:v libx264 -g 30 -pix_fmt yuv420p -c:a aac -shortest '" + movie_ + "'";
        ASSERT_EQ(std::system(make.c_str()), 0);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    std::string movie_;
};

TEST_F(TrimViewTest, TrimBarSetsThePointsAndOneExportSucceedsOnce) {
    std::vector<QString> saved;
    TrimView view(QString::fromStdString(movie_), [&](const QString& p) { saved.push_back(p); });
    view.resize(640, 480);
    view.show();
    auto* exportButton = uitest::find<QPushButton>(&view, "Export Trimmed Video");
    EXPECT_EQ(exportButton->text(), "Export Trimmed Video");
    EXPECT_FALSE(exportButton->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return view.player()->canBeginTrimming(); }, 15000));

    uitest::click(uitest::find<QPushButton>(&view, "Set Trim Start & End"));
    ASSERT_TRUE(view.player()->isTrimming());
    EXPECT_TRUE(view.model().settingTrim());
    EXPECT_FALSE(exportButton->isEnabled());  // not while the trim bar is open
    view.player()->trimBar()->setHandles(1.0, 3.0);
    uitest::click(uitest::find<QPushButton>(&view, "Trim OK"));
    EXPECT_FALSE(view.model().settingTrim());
    EXPECT_EQ(exportButton->text(), "Export Trimmed Video - 00:01 to 00:03");
    ASSERT_TRUE(exportButton->isEnabled());

    uitest::click(exportButton);
    uitest::click(exportButton);  // a second press while exporting: refused, no success
    ASSERT_TRUE(pumpUntil([&] { return !view.model().performingTrim(); }, 60000));
    ASSERT_TRUE(qtr::uitest::drain());  // a second success would be on its way by now
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].toStdString(), (dir_ / "Recording_00_01-00_03.mov").string());
    std::string error;
    const auto info = platform::probeMovie(saved[0].toStdString(), &error);
    ASSERT_TRUE(info) << error;
    EXPECT_NEAR(info->duration, 2.0, 0.05);
    EXPECT_FALSE(fs::exists(dir_ / "Recording_00_01-00_03_1.mov"));
}

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An export that fails says why in the view, writes nothing and leaves the source as it was;
// the next export, which succeeds, takes the message away.
TEST_F(TrimViewTest, AFailedExportSaysWhyAndLeavesTheSourceAlone) {
    std::vector<QString> saved;
    TrimView view(QString::fromStdString(movie_), [&](const QString& p) { saved.push_back(p); });
    view.resize(640, 480);
    view.show();
    ASSERT_TRUE(pumpUntil([&] { return view.player()->canBeginTrimming(); }, 15000));
    auto* error = uitest::find<QLabel>(&view, "Trim Error");
    auto* exportButton = uitest::find<QPushButton>(&view, "Export Trimmed Video");
    EXPECT_FALSE(error->isVisible());
    const std::string source = bytesOf(movie_);
    ASSERT_FALSE(source.empty());

    // The movie lasts 4 s: a range from 10 s to 12 s has nothing to export.
    view.model().setInPoint(platform::MediaTime::fromSeconds(10));
    view.model().setOutPoint(platform::MediaTime::fromSeconds(12));
    ASSERT_TRUE(exportButton->isEnabled());
    uitest::click(exportButton);
    ASSERT_TRUE(pumpUntil([&] { return view.lastError().has_value(); }, 60000));
    EXPECT_EQ(view.lastError()->outcome, TrimModel::Outcome::failed);
    EXPECT_TRUE(error->isVisible());
    EXPECT_TRUE(view.errorText().contains("the range starts at or after the end of the movie"))
        << view.errorText().toStdString();
    EXPECT_EQ(view.errorText().toStdString(), view.lastError()->failure);
    if (const char* keep = std::getenv("QTR_KEEP_SHOT")) uitest::grabToPng(&view, keep);
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(bytesOf(movie_), source);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"Recording.mov"});

    view.model().setInPoint(platform::MediaTime::fromSeconds(1));
    view.model().setOutPoint(platform::MediaTime::fromSeconds(2));
    uitest::click(exportButton);
    EXPECT_FALSE(error->isVisible());  // not while the next export runs
    ASSERT_TRUE(pumpUntil([&] { return saved.size() == 1; }, 60000));
    EXPECT_FALSE(error->isVisible());
    EXPECT_TRUE(view.errorText().isEmpty());
    EXPECT_EQ(bytesOf(movie_), source);
}

TEST_F(TrimViewTest, CancelledTrimBarChangesNothingAndAnUnreadableMovieShowsItsError) {
    TrimView view(QString::fromStdString(movie_), nullptr);
    view.show();
    ASSERT_TRUE(pumpUntil([&] { return view.player()->canBeginTrimming(); }, 15000));
    uitest::click(uitest::find<QPushButton>(&view, "Set Trim Start & End"));
    view.player()->trimBar()->setHandles(0.5, 1.5);
    uitest::click(uitest::find<QPushButton>(&view, "Trim Cancel"));
    EXPECT_FALSE(view.model().settingTrim());
    EXPECT_FALSE(view.model().haveSetTrimAtAll());

    const std::string bad = (dir_ / "bad.mov").string();
    std::system(("head -c 50000 /dev/urandom > '" + bad + "'").c_str());
    PlayerView player;
    player.resize(320, 240);
    player.show();
    player.reload(QString::fromStdString(bad));
    ASSERT_TRUE(pumpUntil([&] { return player.player().state() == platform::MoviePlayerCore::State::failed; }, 15000));
    EXPECT_FALSE(player.player().error().empty());
    EXPECT_FALSE(player.canBeginTrimming());
}

TEST_F(TrimViewTest, ShareHandsOverTheMovieAndFullScreenGoesBackAndForth) {
    PlayerView player;
    std::vector<QString> shared;
    player.share = [&](const QString& path) { shared.push_back(path); };
    player.resize(480, 320);
    player.show();
    auto* share = uitest::find<QPushButton>(&player, "Share");
    EXPECT_FALSE(share->isEnabled());  // nothing loaded yet
    player.reload(QString::fromStdString(movie_));
    ASSERT_TRUE(pumpUntil([&] { return player.hasMovie(); }, 15000));
    ASSERT_TRUE(pumpUntil([&] { return share->isEnabled(); }, 15000));
    uitest::click(share);
    EXPECT_EQ(shared, std::vector<QString>{QString::fromStdString(movie_)});
    if (const char* keep = std::getenv("QTR_KEEP_SHOT")) uitest::grabToPng(&player, keep);

    auto* full = uitest::find<QPushButton>(&player, "Full Screen");
    uitest::click(full);
    EXPECT_TRUE(player.window()->windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(full->isChecked());
    uitest::click(full);
    EXPECT_FALSE(player.window()->windowState() & Qt::WindowFullScreen);
    EXPECT_FALSE(full->isChecked());
}

// The trim button shows its ampersand: it is not taken for a mnemonic (which would show
// "Start End" with the E underlined and take Alt+E).
TEST(TrimViewLabels, TheTrimButtonShowsItsAmpersand) {
    uitest::ensureApplication();
    TrimView view(QStringLiteral("/nonexistent/Recording.mov"), {});
    auto* trim = uitest::find<QPushButton>(&view, "Set Trim Start & End");
    EXPECT_TRUE(QKeySequence::mnemonic(trim->text()).isEmpty()) << trim->text().toStdString();
    QString shown = trim->text();
    shown.replace("&&", "&");
    EXPECT_EQ(shown, "Set Trim Start & End");
}

}  // namespace
}  // namespace qtr
