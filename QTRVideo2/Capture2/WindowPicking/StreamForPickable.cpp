#include "QTRVideo2/Capture2/WindowPicking/StreamForPickable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include <QString>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Capture2/V2Logging.h"
#include "QTRVideo2/Capture2/WindowPicking/PickerWindowCaptureSystem.h"
#include "platform/screencapture/DisplayStream.h"

namespace qtr {

namespace {

platform::StreamConfiguration streamConfiguration(const ThumbnailConfiguration& c, int width, int height) {
    platform::StreamConfiguration s;
    s.width = width;
    s.height = height;
    s.minimumFrameInterval = c.minimumFrameInterval;
    s.queueDepth = c.queueDepth;
    s.showsCursor = c.showsCursor;
    return s;
}

// One window through its Composite pixmap, fitted into the thumbnail box.
class WindowCapture final : public PickerCapture {
public:
    WindowCapture(const PickerContentFilter& filter, const ThumbnailConfiguration& c, SampleHandler handler) {
        auto [w, h] = fittedThumbnailSize(filter.windowSize, c.width, c.height);
        stream_ = std::make_unique<platform::DisplayStream>(platform::CaptureFilter::window(filter.windowID),
                                                            streamConfiguration(c, w, h));
        stream_->setSampleHandler(std::move(handler));
    }
    void start() override { stream_->start(); }
    void stop() override { stream_->stop(); }
    std::string description() const override { return stream_->description(); }

private:
    std::unique_ptr<platform::DisplayStream> stream_;
};

// One application's windows on one display, each captured on its own and drawn in stacking
// order onto a picture of the display fitted into the thumbnail box. Windows that open
// after the start are not followed; a restart picks them up.
class ApplicationCapture final : public PickerCapture {
public:
    ApplicationCapture(const PickerContentFilter& filter, const ThumbnailConfiguration& c, SampleHandler handler)
        : filter_(filter), configuration_(c), handler_(std::move(handler)) {
        const auto& f = filter_.display.frame;
        auto [w, h] = fittedThumbnailSize(Size(f.width, f.height), c.width, c.height);
        canvasWidth_ = w;
        canvasHeight_ = h;
        scale_ = f.width > 0 ? static_cast<double>(w) / f.width : 1.0;
    }
    ~ApplicationCapture() override { stop(); }

    void start() override {
        stop();
        const auto content = platform::currentShareableContent({true, true, std::nullopt});
        const auto& d = filter_.display.frame;
        std::vector<std::unique_ptr<platform::DisplayStream>> streams;
        std::vector<Placement> placements;
        for (const auto& window : content.windows) {  // bottom first
            if (!window.owningApplication || window.owningApplication->applicationID != filter_.applicationID) continue;
            const auto& r = window.frame;
            const bool meets = r.x < d.x + d.width && r.x + r.width > d.x && r.y < d.y + d.height && r.y + r.height > d.y;
            if (!meets || r.isEmpty()) continue;
            const int w = std::max(1, static_cast<int>(std::lround(r.width * scale_)));
            const int h = std::max(1, static_cast<int>(std::lround(r.height * scale_)));
            const std::size_t index = placements.size();
            placements.push_back({static_cast<int>(std::lround((r.x - d.x) * scale_)),
                                  static_cast<int>(std::lround((r.y - d.y) * scale_)), nullptr});
            auto stream = std::make_unique<platform::DisplayStream>(platform::CaptureFilter::window(window.windowID),
                                                                    streamConfiguration(configuration_, w, h));
            stream->setSampleHandler([this, index](const platform::CaptureSampleRef& sample) { compose(index, sample); });
            streams.push_back(std::move(stream));
        }
        {
            std::lock_guard lock(mutex_);
            placements_ = std::move(placements);
        }
        streams_ = std::move(streams);
        for (auto& s : streams_) {
            try {
                s->start();
            } catch (const platform::ScreenCaptureError& e) {
                // A window that closed between the listing and now: the others still show.
                QTR_LOG_DEBUG(V2Logging::picking(), "Application window capture did not start: {}", e.what());
            }
        }
    }

    void stop() override {
        for (auto& s : streams_) s->stop();
        streams_.clear();
    }

    std::string description() const override {
        return "application " + filter_.applicationID + " on display " + std::to_string(filter_.display.displayID);
    }

private:
    struct Placement {
        int x = 0, y = 0;
        platform::CaptureSampleRef latest;
    };

    void compose(std::size_t index, const platform::CaptureSampleRef& sample) {
        const auto* status = sample ? sample->attachment<std::int64_t>(platform::FrameInfoKey::status) : nullptr;
        if (!sample || !sample->pixels || !status ||
            *status != static_cast<std::int64_t>(platform::CaptureFrameStatus::complete))
            return;
        auto canvas = platform::PixelBuffer::create(canvasWidth_, canvasHeight_);
        if (!canvas) return;
        {
            std::lock_guard lock(mutex_);
            if (index >= placements_.size()) return;
            placements_[index].latest = sample;
            for (int y = 0; y < canvasHeight_; ++y)
                std::memset(canvas->data() + static_cast<std::size_t>(y) * canvas->stride(), 0, canvasWidth_ * 4u);
            for (const auto& p : placements_) {
                if (!p.latest || !p.latest->pixels) continue;
                const auto& src = *p.latest->pixels;
                const int x0 = std::max(0, p.x), y0 = std::max(0, p.y);
                const int x1 = std::min(canvasWidth_, p.x + src.width()), y1 = std::min(canvasHeight_, p.y + src.height());
                for (int y = y0; y < y1; ++y) {
                    const auto* in = src.data() + static_cast<std::size_t>(y - p.y) * src.stride() + (x0 - p.x) * 4u;
                    auto* out = canvas->data() + static_cast<std::size_t>(y) * canvas->stride() + x0 * 4u;
                    if (x1 > x0) std::memcpy(out, in, static_cast<std::size_t>(x1 - x0) * 4u);
                }
            }
        }
        canvas->setColorSpace(platform::ColorSpace::srgb);
        canvas->markModified();
        auto out = std::make_shared<platform::CaptureSample>();
        out->pixels = canvas;
        out->presentationTime = sample->presentationTime;
        const double w = canvasWidth_, h = canvasHeight_;
        namespace key = platform::FrameInfoKey;
        out->frameInfo[key::status] = static_cast<std::int64_t>(platform::CaptureFrameStatus::complete);
        out->frameInfo[key::contentRect] = platform::SampleRect{0, 0, w, h};
        out->frameInfo[key::contentScale] = scale_;
        out->frameInfo[key::scaleFactor] = 1.0;
        const auto& d = filter_.display.frame;
        out->frameInfo[key::screenRect] = platform::SampleRect{d.x, d.y, d.width, d.height};
        out->frameInfo[key::boundingRect] = platform::SampleRect{0, 0, w, h};
        handler_(out);
    }

    PickerContentFilter filter_;
    ThumbnailConfiguration configuration_;
    SampleHandler handler_;
    int canvasWidth_ = 1, canvasHeight_ = 1;
    double scale_ = 1.0;
    std::vector<std::unique_ptr<platform::DisplayStream>> streams_;  // picker queue only
    std::mutex mutex_;                                               // guards placements_
    std::vector<Placement> placements_;
};

std::mutex& factoryMutex() {
    static std::mutex m;
    return m;
}
PickerCaptureFactory& factorySlot() {
    static PickerCaptureFactory f;
    return f;
}

std::unique_ptr<PickerCapture> makeCapture(const PickerContentFilter& filter, const ThumbnailConfiguration& c,
                                           PickerCapture::SampleHandler handler) {
    PickerCaptureFactory factory;
    {
        std::lock_guard lock(factoryMutex());
        factory = factorySlot();
    }
    if (factory) return factory(filter, c, std::move(handler));
    if (filter.kind == PickerContentFilter::Kind::window)
        return std::make_unique<WindowCapture>(filter, c, std::move(handler));
    return std::make_unique<ApplicationCapture>(filter, c, std::move(handler));
}

QString folded(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

}  // namespace

bool containsIgnoringCase(const std::string& text, const std::string& term) {
    return folded(text).contains(folded(term), Qt::CaseInsensitive);
}

std::pair<int, int> fittedThumbnailSize(Size source, int boxWidth, int boxHeight) {
    if (!(source.width > 0) || !(source.height > 0) || !std::isfinite(source.width) || !std::isfinite(source.height))
        return {std::max(1, boxWidth), std::max(1, boxHeight)};
    const double scale = std::min(boxWidth / source.width, boxHeight / source.height);
    return {std::clamp(static_cast<int>(std::lround(source.width * scale)), 1, std::max(1, boxWidth)),
            std::clamp(static_cast<int>(std::lround(source.height * scale)), 1, std::max(1, boxHeight))};
}

PickerContentFilter PickerContentFilter::window(const SCWindow& window) {
    PickerContentFilter f;
    f.kind = Kind::window;
    f.windowID = window.windowID;
    f.windowSize = Size(window.frame.width, window.frame.height);
    return f;
}

PickerContentFilter PickerContentFilter::application(const SCDisplay& display, const std::string& applicationID) {
    PickerContentFilter f;
    f.kind = Kind::applicationOnDisplay;
    f.display = display;
    f.applicationID = applicationID;
    return f;
}

// ---- StreamForPickable ----

SerialQueue& StreamForPickable::pickerQueue() {
    // Never destroyed: captures stopped at exit still find it.
    static auto* queue = new SerialQueue("com.qtr.picker.queue");
    return *queue;
}

void StreamForPickable::waitForPickerQueue() { pickerQueue().sync([] {}); }

void StreamForPickable::setCaptureFactory(PickerCaptureFactory factory) {
    std::lock_guard lock(factoryMutex());
    factorySlot() = std::move(factory);
}

StreamForPickable::~StreamForPickable() {
    QTR_LOG_VERBOSE(V2Logging::picking(), "StreamForPickable deinit");
    // A candidate that goes stops its capture; late frames find no candidate.
    if (registered_) registered_->store(false);
    if (auto capture = std::move(capture_)) {
        pickerQueue().async([capture] { capture->stop(); });
    }
}

RenderedStreamHost& StreamForPickable::preview() {
    if (!preview_) {
        preview_.emplace("");
        const auto size = PickerWindowCaptureSystem::thumbnailViewSize();
        auto& layer = *preview_->renderLayer();
        layer.setFrame(platform::Rect(0, 0, size.width, size.height));
        layer.setContentsGravity(platform::ContentsGravity::resizeAspect);
        layer.contentLayer()->setContentsGravity(platform::ContentsGravity::resizeAspect);
    }
    return *preview_;
}

void StreamForPickable::addSelfAsStreamOutput(const ThumbnailConfiguration& configuration) {
    if (!capture_) {
        QTR_LOG_DEBUG(V2Logging::picking(), "Create SCStream for: {}", description());
        registered_ = std::make_shared<std::atomic<bool>>(false);
        std::weak_ptr<StreamForPickable> weak = weak_from_this();
        auto registered = registered_;
        capture_ = makeCapture(contentFilter(), configuration, [weak, registered](const platform::CaptureSampleRef& s) {
            if (!registered->load()) return;
            if (!s || !s->isValid()) return;
            auto frame = CapturedFrame::fromSCKitSampleBuffer(s);
            if (!frame) return;
            mainQueue().post([weak, frame = std::move(*frame)]() mutable {
                auto self = weak.lock();
                if (!self) return;
                ++self->framesShown_;
                self->setFrame(std::move(frame));
            });
        });
        ++streamsMade_;
    }
    if (!registered_->load()) {
        QTR_LOG_DEBUG(V2Logging::picking(), "Adding output for: {}", description());
        registered_->store(true);
    }
}

void StreamForPickable::removeStreamOutputFromSelf() {
    if (!capture_ || !registered_ || !registered_->load()) return;
    QTR_LOG_DEBUG(V2Logging::picking(), "Removing output for: {}", description());
    registered_->store(false);
}

void StreamForPickable::startThumbnailCapture(std::function<void(std::optional<std::string>)> done) {
    QTR_LOG_INFO(V2Logging::picking(), "Starting thumbnail stream for: {}", description());
    startCapture(PickerWindowCaptureSystem::thumbnailStreamConfiguration(), std::move(done));
}

void StreamForPickable::startCapture(const ThumbnailConfiguration& configuration,
                                     std::function<void(std::optional<std::string>)> done) {
    addSelfAsStreamOutput(configuration);
    auto capture = capture_;
    if (!capture) {
        if (done) done(std::nullopt);
        return;
    }
    pickerQueue().async([capture, done = std::move(done)] {
        std::optional<std::string> error;
        try {
            capture->start();
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (done) mainQueue().post([done, error] { done(error); });
    });
}

void StreamForPickable::stopCapture() {
    QTR_LOG_INFO(V2Logging::picking(), "Stopping stream for: {}", description());
    removeStreamOutputFromSelf();
    if (auto capture = capture_) pickerQueue().async([capture] { capture->stop(); });
}

void StreamForPickable::cleanupStreamAndStop() {
    if (auto capture = std::move(capture_)) {
        pickerQueue().async([capture] {
            try {
                capture->stop();
            } catch (const std::exception& e) {
                QTR_LOG_ERROR(V2Logging::picking(), "Could not stop stream: {}", e.what());
            }
        });
    }
    removeStreamOutputFromSelf();
    if (registered_) registered_->store(false);
    registered_.reset();
}

// ---- StreamForWindow ----

StreamForWindow::StreamForWindow(PickerContentFilter filter, SCWindow window)
    : filter_(std::move(filter)), window_(std::move(window)) {}

std::optional<std::string> StreamForWindow::applicationName() const {
    if (!window_.owningApplication) return std::nullopt;
    return window_.owningApplication->applicationName;
}

std::string StreamForWindow::uniqueID() const {
    return applicationName().value_or("Unknown") + "-" + std::to_string(window_.windowID);
}

std::string StreamForWindow::description() const {
    return applicationName().value_or("Unknown") + " - " + window_.title.value_or("Unknown");
}

bool StreamForWindow::matchesSearchTerm(const std::string& term) const {
    if (term.empty()) return true;
    if (window_.title && containsIgnoringCase(*window_.title, term)) return true;
    if (!window_.owningApplication) return false;
    return containsIgnoringCase(window_.owningApplication->applicationName, term);
}

PickerResult StreamForWindow::makePickerResult() const {
    PickerResult r;
    r.kind = ScreenCaptureKind::singleWindow;
    r.windowIds = {window_.windowID};
    r.windowTitles = {window_.title.value_or("")};
    r.applicationIds = {window_.owningApplication ? window_.owningApplication->applicationID : std::string()};
    return r;
}

// ---- StreamForApplication ----

StreamForApplication::StreamForApplication(PickerContentFilter filter, SCRunningApplication app,
                                           std::vector<SCWindow> windows)
    : filter_(std::move(filter)), app_(std::move(app)), windows_(std::move(windows)) {}

bool StreamForApplication::matchesSearchTerm(const std::string& term) const {
    return term.empty() || containsIgnoringCase(app_.applicationName, term);
}

PickerResult StreamForApplication::makePickerResult() const {
    PickerResult r;
    r.kind = ScreenCaptureKind::applications;
    r.applicationIds = {app_.applicationID};
    return r;
}

}  // namespace qtr
