#include "platform/screencapture/wayland/PortalWindows.h"

#include <unistd.h>

#include <cstdlib>
#include <random>
#include <set>
#include <string>

#include "platform/screencapture/wayland/PortalCapture.h"

namespace qtr::platform {

namespace {

constexpr const char* kPrefix = "window:";

CaptureWindow windowOf(const ScreenCastSourceRecord& record) {
    CaptureWindow window;
    window.windowID = static_cast<std::uint32_t>(std::strtoul(record.key.c_str() + std::char_traits<char>::length(kPrefix), nullptr, 10));
    window.title = record.title.empty() ? std::string(kPortalWindowTitle) : record.title;
    window.frame = CaptureRect{0, 0, static_cast<double>(record.width), static_cast<double>(record.height)};
    window.isOnScreen = true;
    return window;
}

}  // namespace

CaptureWindow choosePortalWindow(ScreenCastTokens& tokens, const ScreenCastPortalOptions& options) {
    ScreenCastRequest request;
    request.source = ScreenCastSource::window;
    request.cursor = ScreenCastCursor::hidden;
    auto session = ScreenCastPortal(options).open(request);
    if (const int fd = session->takePipeWireFd(); fd >= 0) close(fd);
    const auto& stream = session->streams().front();
    // Ids of our own, apart from X window ids (those stay below 2^29).
    std::set<std::uint32_t> taken;
    for (const auto& r : tokens.records(kPrefix)) taken.insert(windowOf(r).windowID);
    std::random_device seed;
    std::mt19937 random(seed());
    std::uint32_t id = 0;
    do id = 0x60000000u | (random() & 0x0fffffffu);
    while (taken.count(id));
    ScreenCastSourceRecord record;
    record.key = PortalCapture::sourceKey(CaptureFilter::window(id));
    record.token = session->restoreToken();
    record.title = kPortalWindowTitle;
    if (stream.frame) {
        record.width = static_cast<int>(stream.frame->width);
        record.height = static_cast<int>(stream.frame->height);
    }
    tokens.setRecord(record);
    session->close();
    return windowOf(record);
}

std::vector<CaptureWindow> portalWindows(const ScreenCastTokens& tokens) {
    std::vector<CaptureWindow> windows;
    for (const auto& record : tokens.records(kPrefix))
        if (record.token) windows.push_back(windowOf(record));
    return windows;
}

}  // namespace qtr::platform
