#include "Dovovo6/FrameSources/SubjectLifting/SubjectLifter.h"

#include <chrono>

#include "QTRShared2/LoggingBridge/Logger.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace dovovo {

namespace {
using namespace qtr::platform::vision;
qtr::LoggerPtr masking() { return qtr::Logging::loggerWithID("masking"); }
}  // namespace

SubjectLifter::SubjectLifter()
    : level_(static_cast<int>(SegmentationLevel::balanced)), segmenter_(SegmentationLevel::balanced) {}

SubjectLifter::~SubjectLifter() = default;

void SubjectLifter::setQuality(SubjectLiftingQuality quality) {
    const int level = dovovo::segmentationLevel(quality);
    if (level_.exchange(level) != level) levelChanges_.fetch_add(1);
}

std::optional<std::vector<HumanObservation>> SubjectLifter::lastSeenHumanResponse() const {
    std::lock_guard lock(lastSeenMutex_);
    return lastSeen_;
}

void SubjectLifter::process(const qtr::platform::CaptureSampleRef& sample) {
    if (!sample || !sample->pixels) throw VisionError("the sample holds no picture");
    const auto& frame = *sample->pixels;
    segmenter_.setLevel(static_cast<SegmentationLevel>(level_.load()));
    const bool detect = humanDetection_.load();
    auto result = segmenter_.segment(frame);
    std::vector<HumanObservation> people;
    if (detect) {
        for (const auto& r : segmenter_.detectHumans(frame))
            people.push_back(HumanObservation{unitRect(r, frame.width(), frame.height()), 1.0, true});
    }
    MaskBuffers masks;
    if (auto buffer = maskPixelBuffer(result.mask)) masks.push_back(std::move(buffer));
    masks_.send(masks);
    if (detect) {
        humans_.send(people);
        std::lock_guard lock(lastSeenMutex_);
        lastSeen_ = std::move(people);
    }
}

qtr::Task<void> SubjectLifter::waitForHumans() {
    {
        std::lock_guard lock(lastSeenMutex_);
        lastSeen_.reset();
    }
    humanDetection_.store(true);
    const auto start = std::chrono::system_clock::now();
    auto passed = [start] {
        const auto now = std::chrono::system_clock::now();
        return now > start ? now - start : start - now;
    };
    while (!lastSeenHumanResponse() && passed() <= std::chrono::seconds(1))
        co_await qtr::sleepFor(std::chrono::milliseconds(300));
    humanDetection_.store(false);
    QTR_LOG_DEBUG(masking(), "Waited for humans: {}", lastSeenHumanResponse() ? "found a result" : "no result");
}

}  // namespace dovovo
