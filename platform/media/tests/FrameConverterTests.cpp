#include <cstdint>
#include <iostream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/media/FrameConverter.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/YUVRows.h"

using namespace qtr::platform;

namespace {

struct Colour {
    std::uint8_t r, g, b, a;
    int y, cb, cr;  // expected 8-bit BT.709 limited-range codes
};

// Reference values of the BT.709 limited-range matrix, rounded.
const Colour kColours[] = {
    {255, 255, 255, 255, 235, 128, 128}, {0, 0, 0, 255, 16, 128, 128},   {255, 0, 0, 255, 63, 102, 240},
    {0, 255, 0, 255, 173, 42, 26},       {0, 0, 255, 255, 32, 240, 118}, {128, 128, 128, 255, 126, 128, 128},
};

template <class T>
struct Planes {
    std::vector<T> p[4];
    PlanarImage image(int w, int h, int chromaW, int chromaH, bool alpha) {
        const int widths[4] = {w, chromaW, chromaW, w};
        const int heights[4] = {h, chromaH, chromaH, h};
        PlanarImage out;
        for (int i = 0; i < (alpha ? 4 : 3); ++i) {
            p[i].assign(static_cast<std::size_t>(widths[i] * heights[i]), 0);
            out.planes[i] = reinterpret_cast<std::uint8_t*>(p[i].data());
            out.strides[i] = widths[i] * static_cast<int>(sizeof(T));
        }
        out.width = w;
        out.height = h;
        return out;
    }
};

struct Form {
    RowKernel kernel;
    const char* name;
};
const Form kVectorForms[] = {{RowKernel::avx2, "avx2"},
                             {RowKernel::avxVnni, "avx-vnni"},
                             {RowKernel::avx512, "avx-512"},
                             {RowKernel::vector, "fastest"}};

}  // namespace

TEST(FrameConverter, SolidColoursGiveTheBT709Codes) {
    FrameConverter converter(3);
    for (const auto& c : kColours) {
        auto source = PixelBuffer::create(6, 6);
        source->fillBGRA(c.b, c.g, c.r, c.a);

        Planes<std::uint8_t> p8;
        const auto i420 = p8.image(6, 6, 3, 3, false);
        converter.convert(source->data(), source->stride(), YUVLayout::yuv420p, i420);
        for (auto v : p8.p[0]) EXPECT_NEAR(v, c.y, 1) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        for (auto v : p8.p[1]) EXPECT_NEAR(v, c.cb, 1);
        for (auto v : p8.p[2]) EXPECT_NEAR(v, c.cr, 1);

        Planes<std::uint16_t> p10;
        const auto i422 = p10.image(6, 6, 3, 6, false);
        converter.convert(source->data(), source->stride(), YUVLayout::yuv422p10, i422);
        for (auto v : p10.p[0]) EXPECT_NEAR(v, c.y * 4, 4);
        for (auto v : p10.p[1]) EXPECT_NEAR(v, c.cb * 4, 4);
        for (auto v : p10.p[2]) EXPECT_NEAR(v, c.cr * 4, 4);
    }
}

TEST(FrameConverter, AlphaIsStraightenedForProRes4444) {
    FrameConverter converter(2);
    auto source = PixelBuffer::create(4, 4);
    source->fillBGRA(0, 0, 128, 128);  // red at half opacity, premultiplied
    Planes<std::uint16_t> p;
    const auto image = p.image(4, 4, 4, 4, true);
    converter.convert(source->data(), source->stride(), YUVLayout::yuva444p10, image);
    EXPECT_NEAR(p.p[0][0], 63 * 4, 4);  // full red's luma, not a darkened one
    EXPECT_NEAR(p.p[2][0], 240 * 4, 4);
    EXPECT_NEAR(p.p[3][0], 514, 2);  // 128 of 255 in 10 bits
}

TEST(FrameConverter, AspectFitLeavesBlackBars) {
    FrameConverter converter(1);
    auto wide = PixelBuffer::create(8, 2);
    wide->fillBGRA(255, 255, 255, 255);
    std::vector<std::uint32_t> out(8 * 8, 0x12345678u);
    converter.scaleAspectFit(wide->data(), wide->stride(), 8, 2, reinterpret_cast<std::uint8_t*>(out.data()), 8 * 4, 8,
                             8);
    EXPECT_EQ(out[0], 0xFF000000u);          // top bar
    EXPECT_EQ(out[8 * 4 + 3], 0xFFFFFFFFu);  // the picture in the middle rows
    EXPECT_EQ(out[8 * 7 + 7], 0xFF000000u);  // bottom bar
}

// Each vector form against the portable rows, bit for bit: widths around the vector steps
// (32 luma, 16 chroma samples), odd widths and heights down to one pixel, padded strides;
// pictures with a third of the bytes at each end of the range (where a lane would
// overflow), all transparent, all opaque white, and saturated colours pixel by pixel.
TEST(FrameConverter, VectorRowsGiveThePortableRowsCodes) {
    if (!vectorRowsAvailable()) GTEST_SKIP() << "no AVX2 on this processor";
    for (const auto& form : kVectorForms)
        if (!rowKernelAvailable(form.kernel))
            std::cout << "not on this processor, tried as the next one down: " << form.name << "\n";
    struct Size {
        int width, height, padding;  // padding: source bytes beyond the row
    };
    const Size sizes[] = {{1, 1, 0},    {2, 2, 0},    {3, 3, 4},     {30, 4, 0},      {31, 2, 4},     {32, 2, 0},
                          {32, 1, 0},   {33, 4, 12},  {33, 5, 0},    {34, 6, 0},      {62, 2, 8},     {63, 2, 0},
                          {64, 4, 0},   {64, 7, 4},   {66, 8, 4},    {95, 2, 0},      {97, 9, 8},     {130, 10, 20},
                          {1918, 4, 8}, {1919, 2, 4}, {1921, 3, 12}, {1920, 1080, 0}, {1366, 768, 64}};
    enum class Pattern { mixed, transparent, opaqueWhite, saturated };
    const std::uint32_t saturated[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                                       0xFF00FFFFu, 0xFFFF00FFu, 0xFF000000u, 0xFFFFFFFFu};
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (const auto pattern : {Pattern::mixed, Pattern::transparent, Pattern::opaqueWhite, Pattern::saturated}) {
        for (const auto& size : sizes) {
            const std::size_t stride =
                static_cast<std::size_t>(size.width) * 4 + static_cast<std::size_t>(size.padding);
            std::vector<std::uint8_t> source(stride * static_cast<std::size_t>(size.height));
            for (std::size_t i = 0; i < source.size(); ++i) {
                const auto r = next() >> 24;
                const std::size_t pixel = i / 4 + i / stride;  // each row one colour on: blocks mix colours
                switch (pattern) {
                case Pattern::mixed:
                    source[i] = static_cast<std::uint8_t>(r % 3 == 0 ? 255 : r % 3 == 1 ? r : 0);
                    break;
                case Pattern::transparent: source[i] = 0; break;
                case Pattern::opaqueWhite: source[i] = 255; break;
                case Pattern::saturated:
                    source[i] = static_cast<std::uint8_t>(saturated[pixel % 8] >> (8 * (i % 4)));
                    break;
                }
            }
            const int chromaWidth = (size.width + 1) / 2, chromaHeight = (size.height + 1) / 2;
            Planes<std::uint8_t> portable;
            const auto a = portable.image(size.width, size.height, chromaWidth, chromaHeight, false);
            bgraToYuv420Rows(source.data(), stride, a, 0, size.height, RowKernel::portable);
            for (const auto& form : kVectorForms) {
                Planes<std::uint8_t> vector;
                const auto b = vector.image(size.width, size.height, chromaWidth, chromaHeight, false);
                bgraToYuv420Rows(source.data(), stride, b, 0, size.height, form.kernel);
                for (int plane = 0; plane < 3; ++plane) {
                    const auto& pa = portable.p[plane];
                    const auto& pb = vector.p[plane];
                    ASSERT_EQ(pa.size(), pb.size());
                    std::size_t differing = 0, first = pa.size();
                    for (std::size_t i = 0; i < pa.size(); ++i)
                        if (pa[i] != pb[i] && differing++ == 0) first = i;
                    EXPECT_EQ(differing, 0u)
                        << form.name << " pattern " << static_cast<int>(pattern) << " " << size.width << "x"
                        << size.height << " plane " << plane << ", first at " << first;
                }
            }
        }
    }
}

// Of an odd size every sample is written, the last chroma column and row from the last
// pixels alone, and nothing beyond the planes: a solid colour gives its codes everywhere
// and the bytes after each plane row and after the last row stay as they were.
TEST(FrameConverter, OddSizesGiveEverySampleAndWriteNothingBeyond) {
    const int sizes[][2] = {{1, 1}, {3, 3}, {5, 2}, {2, 5}, {33, 3}, {65, 7}};
    const std::uint8_t kUntouched = 0xA5;
    for (const auto kernel : {RowKernel::portable, RowKernel::avx2, RowKernel::avxVnni, RowKernel::avx512}) {
        for (const auto& size : sizes) {
            const int w = size[0], h = size[1], cw = (w + 1) / 2, ch = (h + 1) / 2;
            for (const auto& c : kColours) {
                auto source = PixelBuffer::create(w, h + 1);
                source->fillBGRA(c.b, c.g, c.r, c.a);
                // Each plane one sample wider and one row taller than its picture.
                const int widths[3] = {w, cw, cw}, heights[3] = {h, ch, ch}, codes[3] = {c.y, c.cb, c.cr};
                std::vector<std::uint8_t> planes[3];
                PlanarImage image;
                for (int i = 0; i < 3; ++i) {
                    planes[i].assign(static_cast<std::size_t>((widths[i] + 1) * (heights[i] + 1)), kUntouched);
                    image.planes[i] = planes[i].data();
                    image.strides[i] = widths[i] + 1;
                }
                image.width = w;
                image.height = h;
                bgraToYuv420Rows(source->data(), source->stride(), image, 0, h, kernel);
                for (int i = 0; i < 3; ++i) {
                    for (int y = 0; y <= heights[i]; ++y) {
                        for (int x = 0; x <= widths[i]; ++x) {
                            const int got = planes[i][static_cast<std::size_t>(y * (widths[i] + 1) + x)];
                            if (x < widths[i] && y < heights[i])
                                EXPECT_NEAR(got, codes[i], 1)
                                    << w << "x" << h << " plane " << i << " at " << x << "," << y;
                            else
                                EXPECT_EQ(got, kUntouched)
                                    << w << "x" << h << " plane " << i << " at " << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

// The converter's threads split the rows without changing a code, an odd picture's last
// row too.
TEST(FrameConverter, ThreadedConversionEqualsOneRowRun) {
    const int sizes[][2] = {{1280, 720}, {1281, 721}, {7, 5}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        auto source = PixelBuffer::create(w, h);
        std::uint8_t* d = source->data();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 4; ++x)
                d[source->stride() * static_cast<std::size_t>(y) + x] = static_cast<std::uint8_t>(x * 7 + y * 3);
        Planes<std::uint8_t> whole, threaded;
        const auto a = whole.image(w, h, (w + 1) / 2, (h + 1) / 2, false);
        const auto b = threaded.image(w, h, (w + 1) / 2, (h + 1) / 2, false);
        bgraToYuv420Rows(source->data(), source->stride(), a, 0, h, RowKernel::portable);
        FrameConverter(4).convert(source->data(), source->stride(), YUVLayout::yuv420p, b);
        for (int plane = 0; plane < 3; ++plane)
            EXPECT_EQ(whole.p[plane], threaded.p[plane]) << w << "x" << h << " plane " << plane;
    }
}
