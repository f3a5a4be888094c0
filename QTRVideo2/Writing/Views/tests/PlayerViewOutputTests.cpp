#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "QTRShared2/Views/Testing/WidgetDriver.h"
#include "QTRVideo2/Writing/Views/PlayerView.h"

namespace qtr {
namespace {

namespace fs = std::filesystem;

template <class F>
bool pumpUntil(F done, int ms) {
    return qtr::uitest::waitUntil(done, std::chrono::milliseconds(ms));
}

// Both outputs on the test X server (OpenGL needs a real window system): a movie whose
// upper half is red and lower half blue must come out the same way up in each.
class PlayerOutputTest : public ::testing::TestWithParam<PlayerView::PictureOutput> {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs the test X server";
        qputenv("QT_QPA_PLATFORM", "xcb");
        uitest::ensureApplication();
        char pattern[] = "/tmp/player-output-XXXXXX";
        dir_ = mkdtemp(pattern);
        movie_ = (dir_ / "Halves.mp4").string();
        const std::string make =
            "ffmpeg -v error -f lavfi -i color=c=red:s=320x120:r=30:d=2 -f lavfi -i color=c=blue:s=320x120:r=30:d=2 "
            "-filter_complex vstack -c:v libx264 -pix_fmt yuv420p '" + movie_ + "'";
        ASSERT_EQ(std::system(make.c_str()), 0);
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    fs::path dir_;
    std::string movie_;
};

TEST_P(PlayerOutputTest, DrawsTheMovieUprightAtTheWidgetsSize) {
    PlayerView view(nullptr, GetParam());
    EXPECT_EQ(view.pictureOutput(), GetParam());
    view.reload(QString::fromStdString(movie_));  // before the window exists: OpenGL waits for its context
    view.resize(480, 420);
    view.show();
    ASSERT_TRUE(pumpUntil([&] { return view.hasMovie(); }, 15000)) << view.player().error();
    QImage shot;
    const auto upright = [&] {
        shot = view.picture();
        if (shot.isNull()) return false;
        const QColor top = shot.pixelColor(shot.width() / 2, shot.height() / 4);
        const QColor bottom = shot.pixelColor(shot.width() / 2, shot.height() * 3 / 4);
        return top.red() > 200 && top.blue() < 60 && bottom.blue() > 200 && bottom.red() < 60;
    };
    EXPECT_TRUE(pumpUntil(upright, 10000))
        << "size " << shot.width() << "x" << shot.height() << " top "
        << shot.pixelColor(shot.width() / 2, shot.height() / 4).name().toStdString() << " bottom "
        << shot.pixelColor(shot.width() / 2, shot.height() * 3 / 4).name().toStdString();
    EXPECT_GE(shot.width(), 400) << "the picture fills the view's width, less its margins";
}

TEST_P(PlayerOutputTest, AnUnreadableMovieFailsWithItsError) {
    const auto broken = (dir_ / "broken.mov").string();
    std::system(("head -c 4000 /dev/urandom > '" + broken + "'").c_str());
    PlayerView view(nullptr, GetParam());
    view.resize(320, 240);
    view.show();
    view.reload(QString::fromStdString(broken));
    ASSERT_TRUE(pumpUntil([&] { return view.player().state() == platform::MoviePlayerCore::State::failed; }, 15000));
    EXPECT_NE(view.player().error().find("cannot play"), std::string::npos) << view.player().error();
}

INSTANTIATE_TEST_SUITE_P(Outputs, PlayerOutputTest,
                         ::testing::Values(PlayerView::PictureOutput::software, PlayerView::PictureOutput::openGL),
                         [](const auto& info) {
                             return info.param == PlayerView::PictureOutput::openGL ? "OpenGL" : "Software";
                         });

}  // namespace
}  // namespace qtr
