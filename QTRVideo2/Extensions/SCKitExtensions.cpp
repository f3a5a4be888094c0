#include "QTRVideo2/Extensions/SCKitExtensions.h"

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRVideo2/Capture2/V2Logging.h"

namespace qtr {
namespace {

std::mutex gReaderMutex;
std::function<platform::ShareableContent()> gReader;

platform::ShareableContent readContent() {
    std::function<platform::ShareableContent()> reader;
    {
        std::lock_guard lock(gReaderMutex);
        reader = gReader;
    }
    return reader ? reader() : platform::currentShareableContent();
}

Rect toRect(const platform::CaptureRect& r) { return Rect(r.x, r.y, r.width, r.height); }

double factorOf(const Screen& screen) { return screen.currentScreenScalingFactor(1.0); }

std::string titleOf(const SCWindow& w) { return w.title.value_or("<no title>"); }

}  // namespace

SCDisplayCache& SCDisplayCache::shared() {
    static SCDisplayCache* cache = new SCDisplayCache();  // lives for the process
    return *cache;
}

SCDisplayCache::SCDisplayCache() {
    mainQueue().post([this] { refresh(); });
    subscription_ = NotificationCenter::defaultCenter().addObserver(
        kScreenParametersChangedNotification, &mainQueue(), [this](const auto&) {
            QTR_LOG_INFO(V2Logging::capture(), "Screen parameters changed, refreshing SCDisplayCache");
            refresh();
        });
}

void SCDisplayCache::refresh() {
    try {
        auto content = readContent();
        displays_ = content.displays;
        displaysUpdated.send(std::monostate{});
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(V2Logging::capture(), "Error refreshing SCDisplayCache: {}", e.what());
    }
}

void SCDisplayCache::setContentReader(std::function<platform::ShareableContent()> reader) {
    std::lock_guard lock(gReaderMutex);
    gReader = std::move(reader);
}

namespace SCDisplayGeometry {

Rect frameInQuad1Points(const SCDisplay& display) { return qtr::toQuad1(toRect(display.frame)); }

std::optional<Rect> frameInPixels(const SCDisplay& display) {
    auto screen = Screen::findScreenWithCGDisplayId(display.displayID);
    if (!screen) return std::nullopt;
    return toRect(display.frame).scaleBy(factorOf(*screen));
}

Rect frameInQuad1Pixels(const SCDisplay& display) {
    auto screen = Screen::findScreenWithCGDisplayId(display.displayID);
    if (!screen) throw SCDisplayExtensionErrors(display.displayID);
    return frameInQuad1Points(display).scaleBy(factorOf(*screen));
}

std::optional<SCDisplay> displayForGlobalNSPoint(Point globalCoords) {
    for (const auto& display : SCDisplayCache::shared().displays()) {
        try {
            if (frameInQuad1Pixels(display).contains(globalCoords)) return display;
        } catch (const SCDisplayExtensionErrors& e) {
            QTR_LOG_WARNING(V2Logging::capture(), "Error getting frame for display: {}: {}", display.name, e.what());
        }
    }
    return std::nullopt;
}

}  // namespace SCDisplayGeometry

namespace SCWindowGeometry {

Rect frameInQuad1Points(const SCWindow& window) { return qtr::toQuad1(toRect(window.frame)); }

std::optional<SCDisplay> findOwnerSCDisplay(const SCWindow& window) {
    const Rect frame = toRect(window.frame);
    for (const auto& display : SCDisplayCache::shared().displays()) {
        const Rect common = toRect(display.frame).intersection(frame);
        if (!common.isNull() && !common.isEmpty()) return display;
    }
    return std::nullopt;
}

namespace {
std::optional<Rect> scaled(const SCWindow& window, const char* prefix, bool quad1) {
    auto owner = findOwnerSCDisplay(window);
    if (!owner) {
        QTR_LOG_WARNING(V2Logging::capture(), "{}{} because can't find owner display", prefix, titleOf(window));
        return std::nullopt;
    }
    auto screen = Screen::findScreenWithCGDisplayId(owner->displayID);
    if (!screen) {
        QTR_LOG_WARNING(V2Logging::capture(), "{}{} because can't find owner screen", prefix, titleOf(window));
        return std::nullopt;
    }
    const Rect frame = quad1 ? frameInQuad1Points(window) : toRect(window.frame);
    return frame.scaleBy(factorOf(*screen));
}
}  // namespace

std::optional<Rect> frameInPixels(const SCWindow& window) {
    return scaled(window, "Can't return frame in pixels for window: ", false);
}

std::optional<Rect> frameInQuad1Pixels(const SCWindow& window) {
    return scaled(window, "Can't return frame for window: ", true);
}

}  // namespace SCWindowGeometry

void WindowsOnDesktop::sortWindows(std::vector<SCWindow>& windows) {
    // One key per window, so the order is a strict weak ordering whatever the mix of
    // windows with and without applications or titles.
    auto key = [](const SCWindow& w) {
        return std::pair<std::string, std::string>(w.owningApplication ? w.owningApplication->applicationName : "",
                                                   w.title.value_or(""));
    };
    std::stable_sort(windows.begin(), windows.end(), [&](const SCWindow& a, const SCWindow& b) { return key(a) < key(b); });
}

std::vector<SCWindow> WindowsOnDesktop::visibleWindowsOnDesktop() {
    platform::ContentQuery query;
    query.excludeDesktopWindows = false;
    query.onScreenWindowsOnly = true;
    std::vector<SCWindow> windows;
    std::function<platform::ShareableContent()> reader;
    {
        std::lock_guard lock(gReaderMutex);
        reader = gReader;
    }
    auto content = reader ? reader() : platform::currentShareableContent(query);
    for (const auto& w : content.windows)
        if (w.windowLayer == 0 && w.isOnScreen) windows.push_back(w);
    // Helper windows that sit on screen with an ordinary layer but are nothing a person
    // records: a status indicator and a bare "Window", known by exact title and size.
    auto isHelper = [](const SCWindow& w, const char* title, double width, double height) {
        return w.title == title && std::abs(w.frame.width - width) <= 2 && std::abs(w.frame.height - height) <= 2;
    };
    std::erase_if(windows, [&](const SCWindow& w) { return isHelper(w, "StatusIndicator", 10, 18); });
    std::erase_if(windows, [&](const SCWindow& w) { return isHelper(w, "Window", 52, 20); });
    sortWindows(windows);
    return windows;
}

void openApp(const std::string& url, const std::string& applicationID,
             std::function<void(std::optional<std::int64_t>, std::optional<std::string>)> completion) {
    if (applicationID.empty() || applicationID.front() == '.' || applicationID.find('/') != std::string::npos) return;
    const QString desktopFile = QStandardPaths::locate(QStandardPaths::ApplicationsLocation,
                                                       QString::fromStdString(applicationID + ".desktop"));
    if (desktopFile.isEmpty()) return;
    qint64 pid = 0;
    const bool started = QProcess::startDetached("gio", {"launch", desktopFile, QString::fromStdString(url)}, {}, &pid);
    if (!completion) return;
    if (started) completion(pid, std::nullopt);
    else completion(std::nullopt, "cannot start the application");
}

}  // namespace qtr
