#include "QTRVideo2/Capture2/WindowPicking/SCKitPickerController.h"

#include <mutex>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "QTRShared2/Views/Kit/Windows.h"
#include "QTRVideo2/Capture2/V2Logging.h"
#include "QTRVideo2/Highlighter/Highlighter.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace qtr {

namespace {

std::mutex& readersMutex() {
    static std::mutex m;
    return m;
}
std::function<std::vector<Screen>()>& screensReader() {
    static std::function<std::vector<Screen>()> f;
    return f;
}
std::function<std::vector<SCDisplay>()>& displaysReader() {
    static std::function<std::vector<SCDisplay>()> f;
    return f;
}

std::vector<Screen> currentScreens() {
    std::function<std::vector<Screen>()> reader;
    {
        std::lock_guard lock(readersMutex());
        reader = screensReader();
    }
    return reader ? reader() : Screen::screens();
}

std::vector<SCDisplay> currentDisplays() {
    std::function<std::vector<SCDisplay>()> reader;
    {
        std::lock_guard lock(readersMutex());
        reader = displaysReader();
    }
    if (reader) return reader();
    return platform::currentShareableContent().displays;  // throws without an X server
}

// The rounded green band behind the display bar's row.
class DisplayBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor green(0x34, 0xC7, 0x59);
        green.setAlphaF(0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

}  // namespace

// ---- PickerNSWindow ----

PickerNSWindow::PickerNSWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

PickerNSWindow::~PickerNSWindow() { QTR_LOG_INFO(V2Logging::picking(), "PickerNSWindow deinit"); }

void PickerNSWindow::setPickerView(SCKitPickerView2* view) {
    view_ = view;
    layout()->addWidget(view);
}

void PickerNSWindow::keyPressEvent(QKeyEvent* event) {
    // Escape cancels the picker as its close button does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PickerNSWindow::closeEvent(QCloseEvent* event) {
    emit closing();
    QWidget::closeEvent(event);
}

// ---- SCKitPickerController ----

SCKitPickerController::SCKitPickerController(UserDefaults* defaults) : defaults_(defaults) {}

SCKitPickerController::~SCKitPickerController() {
    QObject::disconnect(closeObservation_);
    removeHighlight();
    if (window_) {
        // The window outlives nothing of ours: its view stops, and it goes with us.
        window_->close();
        delete window_.data();
    }
    QTR_LOG_INFO(V2Logging::picking(), "SCKitPickerController deinit");
}

void SCKitPickerController::setScreensReader(std::function<std::vector<Screen>()> reader) {
    std::lock_guard lock(readersMutex());
    screensReader() = std::move(reader);
}

void SCKitPickerController::setDisplaysReader(std::function<std::vector<SCDisplay>()> reader) {
    std::lock_guard lock(readersMutex());
    displaysReader() = std::move(reader);
}

void SCKitPickerController::install(Completion completion) {
    completionHandler_ = [completion = std::move(completion)](SCKitPickerController& controller,
                                                                const PickerResult& result) {
        QTR_LOG_VERBOSE(V2Logging::picking(), "Picker completion result = {}", result.toJson().dump());
        if (controller.window_) controller.window_->close();
        if (completion) completion(result);
    };
}

void SCKitPickerController::showSingleWindowPicker(Completion completion) {
    install(std::move(completion));
    setupHostingView(ScreenCaptureKind::singleWindow, std::nullopt);
    window_->setWindowTitle("Pick Window to Capture");
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void SCKitPickerController::showApplicationPicker(ScreenCaptureKind kind, const Screen& screen, Completion completion) {
    setupHighlighting(screen);
    install(std::move(completion));
    try {
        setupHostingView(kind, screen);
    } catch (...) {
        // Nothing was shown: the outline goes with the failed show.
        removeHighlight();
        completionHandler_ = nullptr;
        throw;
    }
    window_->setWindowTitle(kind == ScreenCaptureKind::singleWindow ? "Pick Window to Capture"
                                                                    : "Pick Application(s) to Capture");
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void SCKitPickerController::setupHostingView(ScreenCaptureKind kind, const std::optional<Screen>& screen) {
    if (window_) {
        auto* old = window_.data();
        window_ = nullptr;
        old->close();
        old->deleteLater();
    }
    SCKitPickerView2* view = rootViewForKind(kind, screen);  // may throw
    auto* window = new PickerNSWindow();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setPickerView(view);
    const bool kept = kit::hasKeptFrame("Window Picker", defaults_);
    kit::configureWindow(*window, {.title = "Pick Window to Capture",
                                   .minimumSize = QSize(800, 600),
                                   .frameName = "Window Picker",
                                   .kind = kit::WindowKind::ordinary,
                                   .onClose = kit::CloseBehaviour::hide},
                         defaults_);
    // A first opening lies beside the window it was asked from, not over it at the
    // screen's corner.
    if (!kept && anchor_ && anchor_->isVisible()) {
        const QRect frame = anchor_->frameGeometry();
        const QScreen* screen = anchor_->screen();
        const QRect area = screen ? screen->availableGeometry() : frame;
        // The picker's frame will be as thick as the anchor's (the same window manager).
        const QSize decoration = frame.size() - anchor_->geometry().size();
        window->move(kit::besidePlace(frame, window->size().expandedTo(window->minimumSize()) + decoration, area));
    }
    std::weak_ptr<SCKitPickerController> weak = weak_from_this();
    // The view goes off screen with the window: outline away, capture system told.
    QObject::connect(window, &PickerNSWindow::closing, window, [weak] {
        if (auto self = weak.lock()) self->viewDidDisappear();
    });
    window_ = window;
    QTR_LOG_DEBUG(V2Logging::picking(), "Set window = {}", window->windowTitle().toStdString());
    whenClose();
}

SCKitPickerView2* SCKitPickerController::rootViewForKind(ScreenCaptureKind kind, const std::optional<Screen>& screen) {
    std::weak_ptr<SCKitPickerController> weak = weak_from_this();
    auto completion = [weak](const PickerResult& result) {
        auto self = weak.lock();
        if (!self || !self->completionHandler_) return;
        auto handler = self->completionHandler_;
        handler(*self, result);
    };
    switch (kind) {
        case ScreenCaptureKind::singleWindow: {
            auto provider = [weak]() -> SCKitPickerView2::Candidates {
                auto self = weak.lock();
                if (!self) return {};
                if (self->window_) self->pickerPreviews_.setExcludedWindowIDs({static_cast<std::uint32_t>(self->window_->winId())});
                auto list = self->pickerPreviews_.initPickerForSingleWindow();
                return {list.begin(), list.end()};
            };
            return new SCKitPickerView2(kind, completion, provider, nullptr);
        }
        case ScreenCaptureKind::applications: {
            if (!screen) throw std::logic_error("Must specify a display if not choosing .singleWindow");
            const std::uint32_t displayID = screen->displayID();
            std::optional<SCDisplay> display;
            for (const auto& d : currentDisplays())
                if (d.displayID == displayID) {
                    display = d;
                    break;
                }
            if (!display) throw CaptureError::noDisplayWithDisplayID(displayID);
            auto provider = [weak, display = *display]() -> SCKitPickerView2::Candidates {
                auto self = weak.lock();
                if (!self) return {};
                if (self->window_) self->pickerPreviews_.setExcludedWindowIDs({static_cast<std::uint32_t>(self->window_->winId())});
                auto list = self->pickerPreviews_.initPickerForApplications(display);
                return {list.begin(), list.end()};
            };
            return new SCKitPickerView2(kind, completion, provider, displayBar(*screen));
        }
        case ScreenCaptureKind::entireScreen:
        case ScreenCaptureKind::cropRectOnScreen:
            break;
    }
    throw SCKitPickerController::PickerError(kind);
}

QWidget* SCKitPickerController::displayBar(const Screen& screen) {
    if (currentScreens().size() < 2) return nullptr;
    auto* bar = new DisplayBar;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(new QLabel(QObject::tr("Showing applications on display: ")));
    auto* button = new QPushButton(kit::escapedAmpersands(QString::fromStdString(screen.displayName())));
    button->setDefault(false);
    button->setAccessibleName("Display outline");
    std::weak_ptr<SCKitPickerController> weak = weak_from_this();
    QObject::connect(button, &QPushButton::clicked, button, [weak] {
        if (auto self = weak.lock()) self->toggleHighlight();
    });
    row->addWidget(button);
    bar->setAccessibleName("Display bar");
    return bar;
}

void SCKitPickerController::toggleHighlight() {
    if (!highlightedArea_) return;
    highlightedArea_->setOpacity(highlightedArea_->opacity() > 0 ? 0 : 1);
    if (auto sublist = highlightedArea_->inSublist()) sublist->checkVisibility(false);
}

void SCKitPickerController::setupHighlighting(const Screen& screen) {
    if (currentScreens().size() < 2) return;
    auto highlighter = Highlighter::singleton();
    auto area = highlighter->registerArea(QColor(0x34, 0xC7, 0x59), 5, 5);
    area->setQuad1Rect(screen.frame());
    area->setThickness(10);
    // One outline per controller: the one it replaces goes.
    removeHighlight();
    highlightedArea_ = std::move(area);
}

void SCKitPickerController::removeHighlight() {
    if (!highlightedArea_) return;
    Highlighter::singleton()->unregisterArea(highlightedArea_);
    highlightedArea_.reset();
}

void SCKitPickerController::whenClose() {
    haveExecutedOnClose_ = false;
    QObject::disconnect(closeObservation_);
    std::weak_ptr<SCKitPickerController> weak = weak_from_this();
    QPointer<PickerNSWindow> observed = window_;
    closeObservation_ = QObject::connect(window_.data(), &PickerNSWindow::closing, window_.data(), [weak, observed] {
        auto self = weak.lock();
        if (!self || !observed || self->window_ != observed || self->haveExecutedOnClose_) return;
        QTR_LOG_INFO(V2Logging::picking(), "Detected window close for: {}", observed->windowTitle().toStdString());
        self->window_ = nullptr;
        self->haveExecutedOnClose_ = true;
        observed->deleteLater();
    });
}

void SCKitPickerController::viewDidDisappear() {
    removeHighlight();
    QTR_LOG_INFO(V2Logging::picking(), "Picker NSHostingController .onDisappear()");
    pickerPreviews_.stop();
}

}  // namespace qtr
