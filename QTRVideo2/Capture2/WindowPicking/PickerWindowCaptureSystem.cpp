#include "QTRVideo2/Capture2/WindowPicking/PickerWindowCaptureSystem.h"

#include <mutex>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "QTRVideo2/Capture2/V2Logging.h"
#include "QTRVideo2/Capture2Views/ApplicationMetadata.h"
#include "QTRVideo2/Extensions/SCKitExtensions.h"

namespace qtr {

namespace {
std::mutex& sizesMutex() {
    static std::mutex m;
    return m;
}
Size& imageSize() {
    static Size s(1920.0 / 3, 1080.0 / 3);
    return s;
}
Size& viewSize() {
    static Size s(1920.0 / 6, 1080.0 / 6);
    return s;
}
std::mutex& listerMutex() {
    static std::mutex m;
    return m;
}
std::function<std::vector<SCWindow>()>& listerSlot() {
    static std::function<std::vector<SCWindow>()> f;
    return f;
}
}  // namespace

PickerWindowCaptureSystem::~PickerWindowCaptureSystem() {
    QTR_LOG_DEBUG(V2Logging::picking(), "PickerWindowCaptureSystem deinit");
}

Size PickerWindowCaptureSystem::thumbnailImageSize() {
    std::lock_guard lock(sizesMutex());
    return imageSize();
}
void PickerWindowCaptureSystem::setThumbnailImageSize(Size size) {
    std::lock_guard lock(sizesMutex());
    imageSize() = size;
}
Size PickerWindowCaptureSystem::thumbnailViewSize() {
    std::lock_guard lock(sizesMutex());
    return viewSize();
}
void PickerWindowCaptureSystem::setThumbnailViewSize(Size size) {
    std::lock_guard lock(sizesMutex());
    viewSize() = size;
}

ThumbnailConfiguration PickerWindowCaptureSystem::thumbnailStreamConfiguration() {
    ThumbnailConfiguration c;
    const Size size = thumbnailImageSize();
    c.width = static_cast<int>(size.width);
    c.height = static_cast<int>(size.height);
    c.minimumFrameInterval = platform::MediaTime(1, 5);
    c.queueDepth = 3;
    c.showsCursor = false;
    c.capturesAudio = false;
    return c;
}

void PickerWindowCaptureSystem::setWindowLister(std::function<std::vector<SCWindow>()> lister) {
    std::lock_guard lock(listerMutex());
    listerSlot() = std::move(lister);
}

std::vector<SCWindow> PickerWindowCaptureSystem::listWindows() const {
    std::function<std::vector<SCWindow>()> lister;
    {
        std::lock_guard lock(listerMutex());
        lister = listerSlot();
    }
    auto windows = lister ? lister() : WindowsOnDesktop::visibleWindowsOnDesktop();
    std::erase_if(windows, [this](const SCWindow& w) { return excluded_.count(w.windowID) != 0; });
    return windows;
}

std::vector<std::shared_ptr<StreamForApplication>> PickerWindowCaptureSystem::initPickerForApplications(
    const SCDisplay& display) {
    const auto& d = display.frame;
    std::vector<SCRunningApplication> apps;
    for (const auto& window : listWindows()) {
        if (!window.owningApplication || window.owningApplication->applicationID.empty()) continue;
        const auto& r = window.frame;
        const double w = std::min(r.x + r.width, d.x + d.width) - std::max(r.x, d.x);
        const double h = std::min(r.y + r.height, d.y + d.height) - std::max(r.y, d.y);
        if (!(w > 0) || !(h > 0)) continue;
        const bool known = std::any_of(apps.begin(), apps.end(), [&](const SCRunningApplication& a) {
            return a.applicationID == window.owningApplication->applicationID;
        });
        if (!known) apps.push_back(*window.owningApplication);
    }
    QTR_LOG_DEBUG(V2Logging::capture(), "Making streams for {} apps ...", apps.size());
    std::vector<std::shared_ptr<StreamForApplication>> out;
    for (const auto& app : apps)
        out.push_back(std::make_shared<StreamForApplication>(PickerContentFilter::application(display, app.applicationID),
                                                             app, std::vector<SCWindow>{}));
    return out;
}

std::vector<std::shared_ptr<StreamForWindow>> PickerWindowCaptureSystem::initPickerForSingleWindow() {
    std::vector<SCWindow> kept;
    for (auto& window : listWindows())
        if (window.owningApplication && !window.owningApplication->applicationName.empty()) kept.push_back(window);
    QTR_LOG_DEBUG(V2Logging::capture(), "Making streams for {} windows ...", kept.size());
    std::vector<std::shared_ptr<StreamForWindow>> out;
    for (auto& window : kept)
        out.push_back(std::make_shared<StreamForWindow>(PickerContentFilter::window(window), window));
    return out;
}

void PickerWindowCaptureSystem::stop() { QTR_LOG_INFO(V2Logging::capture(), "Stopping the picker capture system"); }

// ---- cells ----

PickerStreamCell::PickerStreamCell(std::shared_ptr<StreamForPickable> stream, QWidget* titleRow, QWidget* parent)
    : QWidget(parent), stream_(std::move(stream)) {
    const Size view = PickerWindowCaptureSystem::thumbnailViewSize();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);
    titleRow->setParent(this);
    titleRow->setMaximumWidth(static_cast<int>(view.width));
    titleRow->setMinimumWidth(static_cast<int>(view.width));
    column->addWidget(titleRow, 0, Qt::AlignHCenter);
    preview_ = stream_->preview().makeView(this);
    preview_->setFixedSize(static_cast<int>(view.width), static_cast<int>(view.height));
    column->addWidget(preview_, 0, Qt::AlignHCenter);
    setAccessibleName(QString::fromStdString(stream_->description()));
    setCursor(Qt::PointingHandCursor);

    // Every frame goes to the thumbnail's layer; an absent frame changes nothing.
    auto* host = &stream_->preview();
    stream_->framePublisher()
        .sink([host](const std::optional<CapturedFrame>& frame) {
            if (frame) host->updateFrame(*frame);
        })
        .store(subscriptions_);
    QPointer<PickerStreamCell> self(this);
    stream_->selectedPublisher()
        .sink([self](const bool& selected) {
            if (!self) return;
            self->selected_ = selected;
            self->update();
        })
        .store(subscriptions_);
}

QImage PickerStreamCell::thumbnail() const { return preview_->picture(); }

void PickerStreamCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal width = selected_ ? 4 : 1;
    QColor colour = selected_ ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText);
    if (!selected_) colour.setAlphaF(0.6 * 0.6);  // the secondary colour at 60 %
    p.setPen(QPen(colour, width));
    p.setBrush(Qt::NoBrush);
    const QRectF r = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    p.drawRoundedRect(r, 6, 6);
}

void PickerStreamCell::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
    QWidget::mousePressEvent(event);
}

void PickerStreamCell::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit doubleClicked();
}

namespace {
QWidget* windowTitleRow(const StreamForWindow& stream) {
    const auto& app = stream.window().owningApplication;
    auto meta = ApplicationMetadata::from(app ? std::optional<std::string>(app->applicationID) : std::nullopt);
    // An application without a desktop entry is still named by its window class.
    if (!meta.name && app && !app->applicationName.empty()) meta.name = app->applicationName;
    return new ApplicationWindowAndTitleView(meta, stream.windowTitle(), Qt::AlignHCenter);
}
QWidget* applicationTitleRow(const StreamForApplication& stream) {
    auto meta = ApplicationMetadata::from(stream.application()->applicationID);
    if (!meta.name && !stream.application()->applicationName.empty()) meta.name = stream.application()->applicationName;
    return new ApplicationAndTitleView(meta, Qt::AlignHCenter);
}
}  // namespace

WindowStreamView::WindowStreamView(std::shared_ptr<StreamForWindow> stream, QWidget* parent)
    : PickerStreamCell(stream, windowTitleRow(*stream), parent) {}

ApplicationStreamView::ApplicationStreamView(std::shared_ptr<StreamForApplication> stream, QWidget* parent)
    : PickerStreamCell(stream, applicationTitleRow(*stream), parent) {}

}  // namespace qtr
