#include <gtest/gtest.h>

#include <QStandardPaths>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "QTRVideo2/Extensions/ImageExtensions.h"
#include "QTRVideo2/Extensions/MediaExtensions.h"
#include "platform/media/ImageFile.h"
#include "QtrTestPaths.h"

using namespace qtr;
using platform::AttachmentMode;
using platform::MediaTime;
namespace key = ColorAttachmentKey;

TEST(MediaTimeExtensions, ClockLabels) {
    struct Case {
        MediaTime time;
        const char* label;
    } cases[] = {
        {MediaTime::fromSeconds(0), "00:00"},          {MediaTime::fromSeconds(59.9), "00:59"},
        {MediaTime::fromSeconds(3599.9), "59:59"},     {MediaTime::fromSeconds(3600), "01:00:00"},
        {MediaTime::fromSeconds(360000), "100:00:00"}, {MediaTime::invalid(), "00:00"},
        // A clock read before its start: no sign, no negative field.
        {MediaTime::fromSeconds(-0.4), "00:00"},       {MediaTime{-20, 1}, "00:00"},
        {MediaTime{-20'000, 1000}, "00:00"},           {MediaTime::fromSeconds(-61), "00:00"},
        {MediaTime::fromSeconds(-3620), "00:00"},      {MediaTime::fromSeconds(-7200.5), "00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(MediaTimeExtensions::hhmmssLabel(c.time), c.label) << c.label;
    auto a = MediaTimeExtensions::now();
    auto b = MediaTimeExtensions::now();
    EXPECT_EQ(a.timescale, 1000);
    EXPECT_LE(a, b);
}

TEST(MediaBuffer, ColourTagsKeepOtherAttachmentsAndModes) {
    auto buffer = platform::PixelBuffer::create(4, 4);
    MediaBuffer::setPropagatingAttachment(*buffer, "other", std::int64_t{7});
    MediaBuffer::applyNonPropagatedAttachments(*buffer, {{"stay", std::string("x")}});
    EXPECT_TRUE(MediaBuffer::copyCommonAttachments(*buffer).first.empty());
    EXPECT_TRUE(MediaBuffer::copyCommonAttachments(*buffer).second.empty());

    MediaBuffer::applyPropagatedREC709ColorAttachments(*buffer);
    auto p = MediaBuffer::propagatableAttachments(*buffer);
    EXPECT_EQ(std::get<std::string>(p.at(key::colorPrimaries)), "ITU_R_709_2");
    EXPECT_EQ(std::get<std::string>(p.at(key::transferFunction)), "ITU_R_709_2");
    EXPECT_EQ(std::get<std::string>(p.at(key::yCbCrMatrix)), "ITU_R_709_2");
    EXPECT_EQ(std::get<std::int64_t>(p.at("other")), 7);
    EXPECT_EQ(MediaBuffer::nonPropagatableAttachments(*buffer).size(), 1u);

    MediaBuffer::applyPropagatedP3ColorAttachments(*buffer);
    p = MediaBuffer::propagatableAttachments(*buffer);
    EXPECT_EQ(std::get<std::string>(p.at(key::colorPrimaries)), "P3_D65");
    EXPECT_EQ(std::get<std::string>(p.at(key::transferFunction)), "ITU_R_709_2");

    MediaBuffer::applyNonPropagatedAttachments(*buffer, {{key::colorPrimaries, std::string("mine")}});
    EXPECT_EQ(std::get<std::string>(MediaBuffer::allAttachments(*buffer).at(key::colorPrimaries)), "P3_D65");
    auto description = MediaBuffer::videoFormatDescription(*buffer);
    ASSERT_TRUE(description);
    EXPECT_EQ(extractCommonVideoExtensions(*description).size(), 3u);

    MediaBuffer::applyPropagatedRGBICCProfileAttachments(*buffer);
    auto icc = std::get<std::vector<std::uint8_t>>(MediaBuffer::propagatableAttachments(*buffer).at(key::iccProfile));
    EXPECT_GT(icc.size(), 100u);
}

TEST(SampleImage, DesktopExportRefusesEscapingNamesAndReplacesTheFile) {
    const std::string home = std::string(QTR_BINARY_DIR) + "/capture-desktop-test";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DESKTOP_DIR", (home + "/Desktop").c_str(), 1);
    platform::CaptureSample sample;
    sample.pixels = platform::PixelBuffer::create(8, 6);
    sample.pixels->fillBGRA(0, 0, 255, 255);
    for (const char* bad : {"../escape", "a/b", ".hidden", "", "x\ny"})
        EXPECT_THROW(SampleImage::saveBufferToDesktop(sample, bad), std::invalid_argument) << bad;
    auto first = SampleImage::saveBufferToDesktop(sample, "frame");
    sample.pixels->fillBGRA(255, 0, 0, 255);
    auto second = SampleImage::saveBufferToDesktop(sample, "frame");
    EXPECT_EQ(first, second);
    auto readAll = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const auto bytes = readAll(second);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_TRUE((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M'));
    const auto reference = std::filesystem::path(QTR_BINARY_DIR) / "capture-reference.tiff";
    platform::writeTIFF(*sample.pixels, reference.string());
    EXPECT_EQ(bytes, readAll(reference)) << "the second picture replaced the first";
    std::filesystem::remove(reference);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(second.parent_path()), {}), 1) << "no temporary left";
}

TEST(ImageExtensions, FittingFlippingAndLoading) {
    EXPECT_DOUBLE_EQ(ImageExtensions::scaleNeededToFitSource(Size(0, 0), Size(100, 100)), 1.0);
    EXPECT_DOUBLE_EQ(ImageExtensions::scaleNeededToFitSource(Size(0, 50), Size(100, 100)), 2.0);
    QImage wide(200, 100, QImage::Format_ARGB32_Premultiplied);
    wide.fill(Qt::red);
    auto [scaled, offset] = ImageExtensions::fitImageOfSizeIntoDestination(wide, Size(200, 100), Size(100, 100));
    ASSERT_TRUE(std::holds_alternative<QImage>(scaled));
    EXPECT_EQ(std::get<QImage>(scaled).size(), QSize(100, 50));
    EXPECT_EQ(offset, Point(0, 25));
    QImage tall(100, 200, QImage::Format_ARGB32_Premultiplied);
    tall.fill(Qt::red);
    EXPECT_EQ(ImageExtensions::fitImageOfSizeIntoDestination(tall, Size(100, 200), Size(100, 100)).second, Point(25, 0));
    auto fitted = ImageExtensions::fitImageOfSizeInto(wide, Size(100, 100));
    ASSERT_TRUE(fitted);
    EXPECT_EQ(qAlpha(fitted->pixel(50, 5)), 0);
    EXPECT_EQ(fitted->pixel(50, 50), QColor(Qt::red).rgba());

    QImage marked(4, 4, QImage::Format_ARGB32);
    marked.fill(Qt::black);
    marked.setPixel(0, 0, qRgb(255, 255, 255));
    auto flipped = std::get<QImage>(ImageExtensions::flipVertically(marked));
    EXPECT_EQ(flipped.pixel(0, 3), qRgb(255, 255, 255));

    const std::string path = std::string(QTR_BINARY_DIR) + "/capture-not-an-image.png";
    std::ofstream(path) << "not a picture";
    EXPECT_FALSE(ImageExtensions::loadFromURL(path));
    EXPECT_FALSE(ImageExtensions::loadFromURL("/nonexistent/file.png"));
}
