// Separates the person from the background in a layer's frames: each processed frame
// publishes a mask (255 the person, 0 the background) on `masks`, and, while someone waits
// for people (`waitForHumans()`), the upper bodies found on `humans`.
//
//   auto lifter = std::make_shared<SubjectLifter>();
//   lifter->setQuality(SubjectLiftingQuality::fast);
//   auto sub = lifter->masks().sink([](const MaskBuffers& masks) { show(masks.front()); });
//   lifter->process(frame.originalSampleBuffer);   // publishes before it returns
//
// Threads: process() runs on one thread at a time (the person mask's render actor) and
// publishes there. Quality, smoothing, the detection switch and the last people found may
// be read and written from any thread (atomics and one small lock).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/SubjectLiftingQuality.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "platform/media/CaptureSample.h"
#include "platform/vision/PersonSegmentation.h"

namespace dovovo {

using HumanObservation = qtr::platform::vision::HumanObservation;
// Masks as one-channel pictures (the Y plane of NV12 buffers), one per person segmentation
// result.
using MaskBuffers = std::vector<qtr::platform::PixelBufferRef>;

class DOVOVO6_EXPORT SubjectLifter {
public:
    // Balanced quality, smoothing 5, no person detection, no people yet.
    SubjectLifter();
    ~SubjectLifter();
    SubjectLifter(const SubjectLifter&) = delete;
    SubjectLifter& operator=(const SubjectLifter&) = delete;

    // The segmentation level: 0 the most accurate, 1 balanced, 2 the fastest.
    int segmentationLevel() const { return level_.load(); }
    // Sets the level from the quality (2 minus its raw value) when it differs.
    void setQuality(SubjectLiftingQuality quality);
    // How many times the level has changed since construction.
    int levelChanges() const { return levelChanges_.load(); }

    // The blur (in points) that whoever applies the masks gives them at the fast level.
    // Stored only: the lifter never blurs.
    double smoothingAmount() const { return smoothing_.load(); }
    void setSmoothingAmount(double amount) { smoothing_.store(amount); }

    // Whether processed frames also look for people.
    bool humanDetection() const { return humanDetection_.load(); }
    // The newest people found since the last wait began; none when nothing came.
    std::optional<std::vector<HumanObservation>> lastSeenHumanResponse() const;

    // Each segmented frame: the mask of each result (the mask of a frame without anybody is
    // empty, not missing). Never completes; new subscribers get nothing old.
    qtr::rx::Publisher<MaskBuffers> masks() const { return masks_.publisher(); }
    // Each person detection; new subscribers first get the newest (at first, nobody).
    qtr::rx::Publisher<std::vector<HumanObservation>> humans() const { return humans_.publisher(); }

    // Segments the sample's picture (and looks for people while detection is on). Publishes
    // before it returns. Throws VisionError for a sample without a readable picture or a
    // segmentation that fails; nothing is published then.
    void process(const qtr::platform::CaptureSampleRef& sample);

    // Switches person detection on, waits until a frame has been searched or about a second
    // has passed (checking every 300 ms), and switches it off again. What was found has
    // reached `humans` and stays in lastSeenHumanResponse().
    qtr::Task<void> waitForHumans();

private:
    std::atomic<int> level_;
    std::atomic<int> levelChanges_{0};
    std::atomic<double> smoothing_{5.0};
    std::atomic<bool> humanDetection_{false};
    mutable std::mutex lastSeenMutex_;  // a leaf lock: guards lastSeen_ only
    std::optional<std::vector<HumanObservation>> lastSeen_;
    qtr::rx::PassthroughSubject<MaskBuffers> masks_;
    qtr::rx::CurrentValueSubject<std::vector<HumanObservation>> humans_{{}};
    qtr::platform::vision::PersonSegmenter segmenter_;  // process() only
};

}  // namespace dovovo
