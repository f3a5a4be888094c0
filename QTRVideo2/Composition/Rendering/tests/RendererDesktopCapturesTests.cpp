#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QImage>
#include <gtest/gtest.h>

#include "QTRVideo2/Composition/Rendering/RendererDesktopCaptures.h"

using namespace qtr;
namespace fs = std::filesystem;

namespace {

// A private home with a Desktop folder, for the length of one test.
class RendererDesktopCapturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/desktop-captures-XXXXXX";
        home_ = mkdtemp(pattern);
        fs::create_directories(home_ / "Desktop");
        fs::create_directories(home_ / "config");
        if (const char* old = std::getenv("HOME")) oldHome_ = old;
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    }
    void TearDown() override {
        restore("HOME", oldHome_);
        restore("XDG_CONFIG_HOME", oldConfig_);
        fs::remove_all(home_);
    }
    static void restore(const char* name, const std::string& value) {
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
    fs::path desktop() const { return home_ / "Desktop"; }
    std::size_t desktopFiles() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(desktop()), fs::directory_iterator()));
    }

    static MetalTextureRef texture(int w, int h) {
        auto pixels = platform::PixelBuffer::create(w, h);
        pixels->fillBGRA(40, 160, 220, 255);
        return std::make_shared<MetalTexture>(pixels, 1);
    }

    LayerRenderer renderer_;

private:
    fs::path home_;
    std::string oldHome_, oldConfig_;
};

std::string probe(const std::string& file, const std::string& entry) {
    const std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries " + entry +
                                " -of default=nw=1:nk=1 '" + file + "' 2>/dev/null";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[128];
        while (fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

TEST_F(RendererDesktopCapturesTest, PNGAndTIFFCapturesReplaceTheirFile) {
    const auto tex = texture(64, 48);
    const auto png = RendererDesktopCaptures::saveCurrentMetalTextureToPixelBufferOnDesktop(renderer_, "frame", tex);
    EXPECT_EQ(fs::path(png), desktop() / "frame.png");
    RendererDesktopCaptures::saveCurrentMetalTextureToPixelBufferOnDesktop(renderer_, "frame", tex);
    const QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(64, 48));
    EXPECT_EQ(image.pixelColor(10, 10).red(), 220);

    const auto tiff = RendererDesktopCaptures::saveCurrentMetalTextureToCMSampleBufferOnDesktop(renderer_, "frame", tex);
    RendererDesktopCaptures::saveCurrentMetalTextureToCMSampleBufferOnDesktop(renderer_, "frame", tex);
    EXPECT_EQ(fs::path(tiff), desktop() / "frame.tiff");
    EXPECT_EQ(probe(tiff, "stream=codec_name,width"), "tiff\n64");
    EXPECT_EQ(desktopFiles(), 2u);  // one of each, the second call replaced the first
}

TEST_F(RendererDesktopCapturesTest, MissingTextureIsAnErrorOrNothing) {
    try {
        RendererDesktopCaptures::saveCurrentMetalTextureToPixelBufferOnDesktop(renderer_, "none", nullptr);
        FAIL() << "no error";
    } catch (const SaveError& e) {
        EXPECT_EQ(e.kind(), SaveError::Kind::noPreviewFrameTexture);
    }
    EXPECT_THROW(RendererDesktopCaptures::saveCurrentMetalTextureToCMSampleBufferOnDesktop(renderer_, "none", nullptr),
                 SaveError);
    EXPECT_FALSE(RendererDesktopCaptures::saveCurrentMetalTextureToSingleFrameMovieOnDesktop(renderer_, "none", nullptr));
    EXPECT_EQ(desktopFiles(), 0u);
}

TEST_F(RendererDesktopCapturesTest, OneFrameMovieUsesTheBasic4KSettings) {
    const auto tex = texture(320, 180);
    auto path = RendererDesktopCaptures::saveCurrentMetalTextureToSingleFrameMovieOnDesktop(renderer_, "movie", tex);
    ASSERT_TRUE(path);
    path = RendererDesktopCaptures::saveCurrentMetalTextureToSingleFrameMovieOnDesktop(renderer_, "movie", tex);
    ASSERT_TRUE(path);
    EXPECT_EQ(fs::path(*path), desktop() / "movie.m4v");
    EXPECT_EQ(probe(*path, "stream=codec_name,width,height,nb_read_frames"), "hevc\n3840\n2160\n1");
    EXPECT_EQ(desktopFiles(), 1u);
    std::ifstream file(*path, std::ios::binary);
    std::string head(12, '\0');
    file.read(head.data(), 12);
    EXPECT_EQ(head.substr(8, 4), "M4V ");  // the M4V brand
}
