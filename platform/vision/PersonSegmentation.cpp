#include "platform/vision/PersonSegmentation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <tuple>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

namespace qtr::platform::vision {

namespace {

// Masks are decided at these working widths; the band of uncertainty around the previous
// mask is a share of the width, so it covers the same movement at every level.
constexpr double kBandShareOfWidth = 0.04;
// A person's mask smaller than this share of the picture means the person has gone.
constexpr double kGoneFraction = 0.002;
// GrabCut's colour models need a few samples on each side.
constexpr int kMinimumSamples = 16;
// The detector looks at the frame at most this wide.
constexpr int kDetectionWidth = 240;

void useOneThread() {
    static std::once_flag once;
    std::call_once(once, [] { cv::setNumThreads(0); });
}

cv::Mat bgraHeader(const PixelBuffer& frame) {
    if (frame.format() != PixelFormat::bgra8) throw VisionError("the picture is not BGRA");
    if (frame.width() <= 0 || frame.height() <= 0 || !frame.data()) throw VisionError("the picture has no pixels");
    return cv::Mat(frame.height(), frame.width(), CV_8UC4, const_cast<std::uint8_t*>(frame.data()), frame.stride());
}

cv::Size workingSize(int frameWidth, int frameHeight, int workingWidth) {
    const int w = std::clamp(workingWidth, 1, frameWidth);
    const int h = std::max(1, static_cast<int>(std::lround(static_cast<double>(frameHeight) * w / frameWidth)));
    return {w, h};
}

cv::Mat shrunkBGR(const PixelBuffer& frame, cv::Size size) {
    cv::Mat bgra = bgraHeader(frame), small, bgr;
    if (bgra.cols == size.width && bgra.rows == size.height)
        small = bgra;
    else
        cv::resize(bgra, small, size, 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

cv::Mat maskHeader(const Mask& mask) {
    return cv::Mat(mask.height, mask.width, CV_8UC1, const_cast<std::uint8_t*>(mask.pixels.data()));
}

Mask toMask(const cv::Mat& m) {
    Mask out;
    out.width = m.cols;
    out.height = m.rows;
    out.pixels.resize(static_cast<std::size_t>(m.cols) * m.rows);
    for (int y = 0; y < m.rows; ++y) std::memcpy(out.pixels.data() + static_cast<std::size_t>(y) * m.cols, m.ptr(y), m.cols);
    return out;
}


cv::Mat disc(int radius) {
    return cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * radius + 1, 2 * radius + 1));
}

// The colour models of the person and of the background, kept from frame to frame.
struct ColourModels {
    cv::Mat background, person;
};

// Runs GrabCut on the part of the picture where the labels are not all sure background,
// widened by `margin` so the background model sees its surroundings. With `models` from the
// last frame, the first round judges the pixels by them unchanged: where the person has
// gone, the old region looks like background and is given up, which it would not be if the
// models were learnt from the old region itself. Later rounds learn from the new labels.
// Afterwards `models` hold what the final labels show. Returns 255 where the person is.
cv::Mat grabCut(const cv::Mat& bgr, const cv::Mat& labels, int margin, int iterations, ColourModels& models) {
    cv::Mat notBackground = labels != cv::GC_BGD;
    cv::Rect area = cv::boundingRect(notBackground);
    cv::Mat result = cv::Mat::zeros(bgr.size(), CV_8UC1);
    if (area.empty()) return result;
    area.x -= margin;
    area.y -= margin;
    area.width += 2 * margin;
    area.height += 2 * margin;
    area &= cv::Rect(0, 0, bgr.cols, bgr.rows);

    cv::Mat roiImage = bgr(area).clone();
    cv::Mat roiLabels = labels(area).clone();
    auto counts = [&roiLabels] {
        const int person = cv::countNonZero(roiLabels & 1);  // GC_FGD and GC_PR_FGD are the odd labels
        return std::pair{person, roiLabels.rows * roiLabels.cols - person};
    };
    auto [person, background] = counts();
    if (person < kMinimumSamples) return result;
    if (background >= kMinimumSamples) {
        int rounds = std::max(1, iterations);
        if (!models.background.empty() && !models.person.empty()) {
            cv::grabCut(roiImage, roiLabels, cv::Rect(), models.background, models.person, 1, cv::GC_EVAL_FREEZE_MODEL);
            --rounds;
            std::tie(person, background) = counts();
            if (rounds > 0 && person >= kMinimumSamples && background >= kMinimumSamples)
                cv::grabCut(roiImage, roiLabels, cv::Rect(), models.background, models.person, rounds, cv::GC_EVAL);
        } else {
            cv::grabCut(roiImage, roiLabels, cv::Rect(), models.background, models.person, rounds, cv::GC_INIT_WITH_MASK);
        }
        std::tie(person, background) = counts();
        if (person >= kMinimumSamples && background >= kMinimumSamples)
            cv::grabCut(roiImage, roiLabels, cv::Rect(), models.background, models.person, 0, cv::GC_INIT_WITH_MASK);
    }
    cv::Mat found = (roiLabels & 1) != 0;
    found.copyTo(result(area));
    return result;
}

}  // namespace

SegmentationSettings segmentationSettings(SegmentationLevel level) {
    switch (level) {
        case SegmentationLevel::fast: return {160, 1};
        case SegmentationLevel::balanced: return {320, 2};
        case SegmentationLevel::accurate: return {640, 3};
    }
    return {160, 1};
}

std::optional<SegmentationLevel> segmentationLevelFromInt(int value) {
    if (value < 0 || value > 2) return std::nullopt;
    return static_cast<SegmentationLevel>(value);
}

UnitRect unitRect(const PixelRect& rect, int pictureWidth, int pictureHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0) return {};
    const double w = pictureWidth, h = pictureHeight;
    return {rect.x / w, (h - rect.y - rect.height) / h, rect.width / w, rect.height / h};
}

UnitRect unitRectUnion(const UnitRect& a, const UnitRect& b) {
    const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const double x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

Mask Mask::filled(int width, int height, std::uint8_t value) {
    Mask m;
    m.width = std::max(0, width);
    m.height = std::max(0, height);
    m.pixels.assign(static_cast<std::size_t>(m.width) * m.height, value);
    return m;
}

double Mask::fraction() const {
    if (pixels.empty()) return 0;
    const auto on = std::count_if(pixels.begin(), pixels.end(), [](std::uint8_t v) { return v >= 128; });
    return static_cast<double>(on) / static_cast<double>(pixels.size());
}

PixelBufferRef maskPixelBuffer(const Mask& mask) {
    if (mask.width <= 0 || mask.height <= 0) return nullptr;
    auto buffer = PixelBuffer::create(mask.width, mask.height, PixelFormat::nv12);
    if (!buffer) return nullptr;
    for (int y = 0; y < mask.height; ++y)
        std::memcpy(buffer->planeData(0) + y * buffer->bytesPerRow(0), mask.pixels.data() + static_cast<std::size_t>(y) * mask.width,
                    mask.width);
    for (int y = 0; y < buffer->planeHeight(1); ++y) std::memset(buffer->planeData(1) + y * buffer->bytesPerRow(1), 128, buffer->bytesPerRow(1));
    buffer->markModified();
    return buffer;
}

Mask maskFromPixelBuffer(const PixelBuffer& buffer) {
    Mask m = Mask::filled(buffer.width(), buffer.height(), 0);
    for (int y = 0; y < m.height; ++y) {
        const std::uint8_t* row = buffer.planeData(0) + y * buffer.bytesPerRow(0);
        std::uint8_t* out = m.pixels.data() + static_cast<std::size_t>(y) * m.width;
        for (int x = 0; x < m.width; ++x) {
            switch (buffer.format()) {
                case PixelFormat::bgra8:
                    out[x] = static_cast<std::uint8_t>((19 * row[x * 4] + 183 * row[x * 4 + 1] + 54 * row[x * 4 + 2] + 128) >> 8);
                    break;
                case PixelFormat::nv12: out[x] = row[x]; break;
                case PixelFormat::yuyv: out[x] = row[x * 2]; break;
            }
        }
    }
    return m;
}

Mask blurredMask(const Mask& mask, double sigma) {
    if (!(sigma > 0) || mask.width <= 0 || mask.height <= 0) return mask;
    useOneThread();
    cv::Mat out;
    cv::GaussianBlur(maskHeader(mask), out, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    return toMask(out);
}

PixelBufferRef applyMask(const PixelBuffer& frame, const Mask& mask) {
    cv::Mat bgra = bgraHeader(frame);
    if (mask.width <= 0 || mask.height <= 0) throw VisionError("the mask has no pixels");
    useOneThread();
    cv::Mat stretched;
    cv::resize(maskHeader(mask), stretched, bgra.size(), 0, 0, cv::INTER_LINEAR);
    auto out = PixelBuffer::create(frame.width(), frame.height());
    if (!out) throw VisionError("no memory for the masked picture");
    for (int y = 0; y < frame.height(); ++y) {
        const std::uint8_t* in = bgra.ptr(y);
        const std::uint8_t* m = stretched.ptr(y);
        std::uint8_t* o = out->data() + y * out->stride();
        for (int x = 0; x < frame.width(); ++x)
            for (int c = 0; c < 4; ++c) o[x * 4 + c] = static_cast<std::uint8_t>((in[x * 4 + c] * m[x] + 127) / 255);
    }
    out->markModified();
    return out;
}

// ---------------------------------------------------------------- detector

struct UpperBodyDetector::Impl {
    cv::CascadeClassifier upperBodies, faces;
};

namespace {

const char* const kCascadeFolders[] = {"/usr/share/opencv4/haarcascades/", "/usr/share/opencv/haarcascades/",
                                       "/usr/local/share/opencv4/haarcascades/"};

bool loadCascade(cv::CascadeClassifier& cascade, const std::string& file) {
    for (const char* folder : kCascadeFolders) {
        try {
            if (cascade.load(folder + file)) return true;
        } catch (const cv::Exception&) {
        }
    }
    return false;
}

}  // namespace

std::vector<std::string> UpperBodyDetector::cascadeCandidates() {
    std::vector<std::string> paths;
    for (const char* folder : kCascadeFolders) paths.push_back(std::string(folder) + "haarcascade_upperbody.xml");
    return paths;
}

UpperBodyDetector::UpperBodyDetector() : impl_(std::make_unique<Impl>()) {
    useOneThread();
    if (!loadCascade(impl_->upperBodies, "haarcascade_upperbody.xml") ||
        !loadCascade(impl_->faces, "haarcascade_frontalface_default.xml"))
        throw VisionError("the upper-body detector could not be loaded (is opencv-data installed?)");
}

UpperBodyDetector::~UpperBodyDetector() = default;

std::vector<PixelRect> UpperBodyDetector::detect(const PixelBuffer& frame) {
    cv::Mat bgra = bgraHeader(frame);
    const cv::Size size = workingSize(bgra.cols, bgra.rows, kDetectionWidth);
    cv::Mat small, grey;
    if (size == bgra.size())
        small = bgra;
    else
        cv::resize(bgra, small, size, 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, grey, cv::COLOR_BGRA2GRAY);
    cv::equalizeHist(grey, grey);
    std::vector<cv::Rect> found;
    const int minimum = std::max(18, size.height / 4);
    try {
        impl_->upperBodies.detectMultiScale(grey, found, 1.1, 3, 0, cv::Size(minimum, minimum));
        if (found.empty()) {
            // Someone close to the camera fills the picture, where the upper-body cascade
            // sees nobody; a face tells where the head and shoulders are: the hair rises
            // above it and the shoulders reach beyond it on each side, down to the bottom.
            std::vector<cv::Rect> faces;
            impl_->faces.detectMultiScale(grey, faces, 1.1, 5, 0, cv::Size(size.height / 8 + 1, size.height / 8 + 1));
            for (const auto& f : faces)
                found.push_back(cv::Rect(f.x - f.width, f.y - f.height / 2, 3 * f.width, 3 * f.height) &
                                cv::Rect(0, 0, size.width, size.height));
        }
    } catch (const cv::Exception& e) {
        throw VisionError(std::string("finding people failed: ") + e.what());
    }
    std::sort(found.begin(), found.end(), [](const cv::Rect& a, const cv::Rect& b) { return a.area() > b.area(); });
    const double sx = static_cast<double>(bgra.cols) / size.width, sy = static_cast<double>(bgra.rows) / size.height;
    std::vector<PixelRect> out;
    for (const auto& r : found) {
        const int x0 = static_cast<int>(std::floor(r.x * sx)), y0 = static_cast<int>(std::floor(r.y * sy));
        const int x1 = std::min(bgra.cols, static_cast<int>(std::ceil((r.x + r.width) * sx)));
        const int y1 = std::min(bgra.rows, static_cast<int>(std::ceil((r.y + r.height) * sy)));
        out.push_back({x0, y0, x1 - x0, y1 - y0});
    }
    return out;
}

// ---------------------------------------------------------------- segmenter

struct PersonSegmenter::Models : ColourModels {};

PersonSegmenter::PersonSegmenter(SegmentationLevel level) : level_(level), models_(std::make_unique<Models>()) { useOneThread(); }
PersonSegmenter::~PersonSegmenter() = default;

void PersonSegmenter::forgetPreviousMask() {
    previous_.reset();
    *models_ = Models();
}

UpperBodyDetector& PersonSegmenter::detector() {
    if (!detector_) detector_ = std::make_unique<UpperBodyDetector>();
    return *detector_;
}

std::vector<PixelRect> PersonSegmenter::detectHumans(const PixelBuffer& frame) { return detector().detect(frame); }

PersonSegmenter::Result PersonSegmenter::segment(const PixelBuffer& frame, const std::vector<PixelRect>& boxes) {
    const SegmentationSettings settings = segmentationSettings(level_);
    cv::Mat bgr = shrunkBGR(frame, workingSize(frame.width(), frame.height(), settings.workingWidth));
    const cv::Size size = bgr.size();
    const double sx = static_cast<double>(size.width) / frame.width(), sy = static_cast<double>(size.height) / frame.height();
    const int band = std::max(2, static_cast<int>(std::lround(size.width * kBandShareOfWidth)));

    Result result;
    cv::Mat labels(size, CV_8UC1, cv::Scalar(cv::GC_BGD));
    auto seedRects = [&](const std::vector<PixelRect>& rects) {
        for (const auto& r : rects) {
            cv::Rect scaled(static_cast<int>(std::floor(r.x * sx)), static_cast<int>(std::floor(r.y * sy)),
                            static_cast<int>(std::ceil(r.width * sx)), static_cast<int>(std::ceil(r.height * sy)));
            scaled &= cv::Rect(0, 0, size.width, size.height);
            if (!scaled.empty()) labels(scaled).setTo(cv::GC_PR_FGD);
        }
    };

    if (!boxes.empty()) {
        seedRects(boxes);
        result.seeds = boxes;
    } else if (previous_) {
        cv::Mat before = maskHeader(*previous_), fitted;
        if (before.size() == size)
            fitted = before >= 128;
        else {
            cv::resize(before, fitted, size, 0, 0, cv::INTER_NEAREST);
            fitted = fitted >= 128;
        }
        // Nothing is sure to be the person: someone who leaves must be able to go.
        cv::Mat possible;
        cv::dilate(fitted, possible, disc(band));
        labels.setTo(cv::GC_PR_BGD, possible);
        labels.setTo(cv::GC_PR_FGD, fitted);
        result.fromPreviousMask = true;
    } else {
        // An upper body stands on the rest of the person: the seed reaches down to the
        // bottom of the picture and a little wider than the shoulders.
        for (const auto& r : detector().detect(frame)) {
            const int grow = r.width / 6;
            PixelRect body{r.x - grow, r.y, r.width + 2 * grow, frame.height() - r.y};
            body.x = std::max(0, body.x);
            body.width = std::min(frame.width() - body.x, body.width);
            result.seeds.push_back(body);
        }
        seedRects(result.seeds);
    }

    cv::Mat person;
    try {
        if (!result.fromPreviousMask) *models_ = Models();
        person = grabCut(bgr, labels, band, settings.iterations, *models_);
    } catch (const cv::Exception& e) {
        throw VisionError(std::string("segmentation failed: ") + e.what());
    }
    result.mask = toMask(person);
    if (result.mask.fraction() < kGoneFraction) {
        result.mask = Mask::filled(size.width, size.height, 0);
        forgetPreviousMask();
    } else {
        previous_ = result.mask;
    }
    return result;
}

}  // namespace qtr::platform::vision
