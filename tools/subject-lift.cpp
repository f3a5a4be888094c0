// subject-lift --in IMAGE --quality fast|balanced|high [--box X,Y,W,H] --out MASK.png
//
// Cuts the person out of one picture as person masking does for a frame: the mask grows
// from the upper bodies the detector finds, or from --box (pixels of IMAGE, origin at the
// top left) when given. Writes the mask (8-bit grey, at the quality's working size) and
// prints
//   mask=WxH fraction=F humans=N
// where F is the share of the mask that is the person and N the number of people the mask
// grew from (the box counts as one). Exit 0; 1 when the picture cannot be read, the mask
// cannot be written or the segmentation fails; 2 for a usage error.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>

#include "platform/vision/PersonSegmentation.h"

using namespace qtr::platform;
using namespace qtr::platform::vision;

namespace {

int usage(const std::string& why) {
    std::cerr << "subject-lift: " << why << "\n"
              << "usage: subject-lift --in IMAGE --quality fast|balanced|high [--box X,Y,W,H] --out MASK.png\n";
    return 2;
}

std::optional<PixelRect> parseBox(const std::string& text) {
    std::vector<int> v;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        if (part.empty() || part.find_first_not_of("0123456789-") != std::string::npos) return std::nullopt;
        try {
            std::size_t used = 0;
            v.push_back(std::stoi(part, &used));
            if (used != part.size()) return std::nullopt;
        } catch (...) {
            return std::nullopt;
        }
    }
    if (v.size() != 4 || v[0] < 0 || v[1] < 0 || v[2] <= 0 || v[3] <= 0) return std::nullopt;
    return PixelRect{v[0], v[1], v[2], v[3]};
}

}  // namespace

int main(int argc, char** argv) {
    std::string in, out, quality;
    std::optional<PixelRect> box;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        std::optional<std::string> v;
        if (arg == "--in" || arg == "--out" || arg == "--quality" || arg == "--box") {
            v = value();
            if (!v) return usage(arg + " needs a value");
        } else {
            return usage("unknown argument " + arg);
        }
        if (arg == "--in") in = *v;
        if (arg == "--out") out = *v;
        if (arg == "--quality") quality = *v;
        if (arg == "--box") {
            box = parseBox(*v);
            if (!box) return usage("--box must be X,Y,W,H with a positive width and height");
        }
    }
    if (in.empty() || out.empty() || quality.empty()) return usage("--in, --quality and --out are required");
    SegmentationLevel level;
    if (quality == "fast") level = SegmentationLevel::fast;
    else if (quality == "balanced") level = SegmentationLevel::balanced;
    else if (quality == "high") level = SegmentationLevel::accurate;
    else return usage("--quality must be fast, balanced or high");

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QImage image(QString::fromStdString(in));
    if (image.isNull()) {
        std::cerr << "subject-lift: cannot read the picture " << in << "\n";
        return 1;
    }
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);  // B G R A in memory
    auto frame = PixelBuffer::create(image.width(), image.height());
    if (!frame) {
        std::cerr << "subject-lift: the picture is too large\n";
        return 1;
    }
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame->data() + y * frame->stride(), image.constScanLine(y), static_cast<std::size_t>(image.width()) * 4);
    frame->markModified();

    if (box && (box->x + box->width > frame->width() || box->y + box->height > frame->height())) {
        std::cerr << "subject-lift: the box lies outside the " << frame->width() << "x" << frame->height() << " picture\n";
        return 2;
    }

    PersonSegmenter::Result result;
    try {
        PersonSegmenter segmenter(level);
        result = box ? segmenter.segment(*frame, {*box}) : segmenter.segment(*frame);
    } catch (const VisionError& e) {
        std::cerr << "subject-lift: " << e.what() << "\n";
        return 1;
    }

    QImage mask(result.mask.width, result.mask.height, QImage::Format_Grayscale8);
    for (int y = 0; y < result.mask.height; ++y)
        std::memcpy(mask.scanLine(y), result.mask.pixels.data() + static_cast<std::size_t>(y) * result.mask.width,
                    result.mask.width);
    if (!mask.save(QString::fromStdString(out), "PNG")) {
        std::cerr << "subject-lift: cannot write " << out << "\n";
        return 1;
    }
    std::printf("mask=%dx%d fraction=%.4f humans=%zu\n", result.mask.width, result.mask.height, result.mask.fraction(),
                result.seeds.size());
    return 0;
}
