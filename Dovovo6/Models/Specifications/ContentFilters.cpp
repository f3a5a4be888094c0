#include "Dovovo6/Models/Specifications/ContentFilters.h"

#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "Dovovo6/Models/Specifications/DerivedLayerProperties.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models/Tracing/TracingSpan.h"
#include "QTRShared2/Extensions/QtScreenSource.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Extensions/StringExtensions.h"
#include "QTRShared2/Geometry/Hasher.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {

using qtr::platform::CaptureApplication;
using qtr::platform::CaptureDisplay;
using qtr::platform::ShareableContent;

bool operator==(const ContentFilter& a, const ContentFilter& b) {
    if (a.kind != b.kind) return false;
    if (a.window.has_value() != b.window.has_value() || (a.window && a.window->windowID != b.window->windowID)) return false;
    if (a.display.has_value() != b.display.has_value() || (a.display && a.display->displayID != b.display->displayID))
        return false;
    return a.applications == b.applications;
}

std::int64_t ContentFilter::hashValue() const {
    qtr::Hasher h;
    h.combine(static_cast<std::int64_t>(kind));
    h.combine(window.has_value());
    if (window) h.combine(static_cast<std::int64_t>(window->windowID));
    h.combine(display.has_value());
    if (display) h.combine(static_cast<std::int64_t>(display->displayID));
    h.combine(static_cast<std::uint64_t>(applications.size()));
    for (const auto& app : applications) {
        h.combine(std::string_view(app.applicationID));
        h.combine(static_cast<std::int64_t>(app.processID));
    }
    return h.finalize();
}

ScreenContentFilter ScreenContentFilter::emptyFilter() { return {ContentFilter{}, "Empty filter", std::nullopt, {}}; }

ShareableContentSource defaultShareableContentSource() {
    return [] { return qtr::platform::currentShareableContent(); };
}

std::vector<CaptureDisplay> captureDisplaysOf(const std::vector<qtr::platform::DisplayRecord>& records) {
    std::vector<CaptureDisplay> displays;
    const auto main = qtr::platform::mainDisplay(records);
    for (const auto& r : records) {
        CaptureDisplay d;
        d.displayID = r.displayID;
        d.name = r.edid.name.empty() ? r.outputName : r.edid.name;
        d.frame = {static_cast<double>(r.bounds.x), static_cast<double>(r.bounds.y), static_cast<double>(r.bounds.width),
                   static_cast<double>(r.bounds.height)};
        d.isMain = main && main->displayID == r.displayID;
        d.rootX = r.bounds.x;
        d.rootY = r.bounds.y;
        displays.push_back(std::move(d));
    }
    return displays;
}

void listApplicationScreensOnNativeWayland() {
    if (!qtr::onNativeWaylandPlatform()) return;
    auto source = qtr::makeQtScreenSource();
    qtr::Screen::setScreenSource(source);
    qtr::platform::setPortalDisplaySource([source] { return captureDisplaysOf(source->displays()); });
    QTR_LOG_INFO(loggers::layers(), "The displays are the application's screens on the compositor");
}

namespace {
std::string pickText(const qtr::PickerResult& pick) {
    return fmt::format("PickerResult(kind: {}, windowIds: [{}], windowTitles: [{}], applicationIds: [{}])",
                       qtr::description(pick.kind), fmt::join(pick.windowIds, ", "), fmt::join(pick.windowTitles, ", "),
                       fmt::join(pick.applicationIds, ", "));
}

ScreenContentFilter windowFilter(const InputSpecificationState& s, const ShareableContentSource& source) {
    auto pick = sckit::singleWindowInfo(s);
    if (!pick) return ScreenContentFilter::emptyFilter();
    QTR_LOG_VERBOSE(loggers::layers(), "Resolving the window: {} to an SCWindow", pickText(*pick));
    const bool partial = sckit::partialMatching(s);
    auto window = windowMatchingPick(source(), *pick, partial);
    if (!window) {
        QTR_LOG_ERROR(loggers::layers(), "Could not find a window matching: {}, partialMatching: {}", pickText(*pick),
                      partial ? "true" : "false");
        return {ContentFilter{}, "Empty filter, cant find window matching pick: " + pickText(*pick), std::nullopt, {}};
    }
    // X11 windows are measured in pixels already: one point per pixel.
    const qtr::Size estimated{window->frame.width, window->frame.height};
    ScreenContentFilter::FilterHashState hashState;
    if (window->owningApplication) hashState.appIDs = {window->owningApplication->applicationID};
    hashState.windowIDs = {window->windowID};
    QTR_LOG_INFO(loggers::layers(), "Creating a desktop independent window filter for: {} and window size: {}x{}",
                 pickText(*pick), estimated.width, estimated.height);
    ContentFilter filter{ContentFilter::Kind::desktopIndependentWindow, *window, std::nullopt, {}};
    return {filter, "Desktop independent window filter for " + pickText(*pick), estimated, hashState};
}

// Each named step runs in a span of its name while tracing is on.
template <class F>
decltype(auto) step(const char* name, F&& work) {
    return withTracingSpanIfEnabled(TracingSwitch::emitTracing, name, std::nullopt, std::forward<F>(work));
}

ScreenContentFilter displayFilter(const InputSpecificationState& s, const ShareableContentSource& source) {
    QTR_LOG_VERBOSE(loggers::layers(), "Decoding the screen");
    auto screen = sckit::decodeScreen(s);
    if (!screen) throw ConfigurationError(ConfigurationError::Kind::cannotFindScreen, "cannotFindScreen");
    QTR_LOG_VERBOSE(loggers::layers(), "Finding the screen with displayID: {}", screen->displayID());
    screen = step("find screen", [&] {
        auto found = qtr::Screen::findScreenWithCGDisplayId(screen->displayID());
        if (!found) throw ConfigurationError(ConfigurationError::Kind::cannotFindScreen, "cannotFindScreen");
        return found;
    });
    QTR_LOG_VERBOSE(loggers::layers(), "Finding the SCDisplay for: {}", screen->displayName());
    ShareableContent content;
    const auto display = step("resolve screen -> SCDisplay", [&] {
        content = source();
        const auto* found = content.displayWithID(screen->displayID());
        if (!found)
            throw ConfigurationError(ConfigurationError::Kind::cannotFindScreen,
                                     "noDisplayWithDisplayID(" + std::to_string(screen->displayID()) + ")");
        return *found;
    });
    QTR_LOG_VERBOSE(loggers::layers(), "Finding our own app (so we can exclude it)");
    // Our own windows are left out of every capture unless "showSelfInRecording" is on.
    const bool showSelf = qtr::UserDefaults::standard().boolForKey("showSelfInRecording");
    const auto ownProcess = static_cast<std::int32_t>(::getpid());
    const auto us = step("resolve apps for mainBundleID (us)", [&] {
        std::vector<CaptureApplication> ours;
        if (showSelf) return ours;
        for (const auto& app : content.applications)
            if (app.processID == ownProcess) ours.push_back(app);
        // Windows the list leaves out (menus, tooltips, other unmanaged windows) are ours too.
        if (ours.empty()) ours.push_back(CaptureApplication{"", "", ownProcess});
        return ours;
    });

    if (sckit::captureKind(s) != qtr::ScreenCaptureKind::applications) {
        const std::string text = "Whole display: " + screen->displayName() + " excluding our own app";
        QTR_LOG_VERBOSE(loggers::layers(), "Create filter for whole display: {} excluding our own app", screen->displayName());
        return step("make filter for screen", [&] {
            return ScreenContentFilter{ContentFilter{ContentFilter::Kind::displayExcludingApplications, std::nullopt, display, us},
                                       text, std::nullopt, {}};
        });
    }
    const auto wanted = sckit::appIDs(s);
    std::vector<CaptureApplication> included;
    ScreenContentFilter::FilterHashState hashState;
    for (const auto& app : content.applications) {
        if (std::find(wanted.begin(), wanted.end(), app.applicationID) == wanted.end()) continue;
        if (app.processID == ownProcess && !showSelf) continue;
        included.push_back(app);
        hashState.appIDs.push_back(app.applicationID);
    }
    const std::string stored = coding::joinList(wanted);
    QTR_LOG_VERBOSE(loggers::layers(), "Create filter for apps on screen: {}, {}", screen->displayName(), stored);
    return step("make filter for app", [&] {
        return ScreenContentFilter{ContentFilter{ContentFilter::Kind::displayIncludingApplications, std::nullopt, display, included},
                                   "Apps on screen: " + screen->displayName() + ", " + stored, std::nullopt, hashState};
    });
}
}  // namespace

std::optional<qtr::platform::CaptureWindow> windowMatchingPick(const ShareableContent& content,
                                                               const qtr::PickerResult& pick, bool partialMatching) {
    // A window chosen in the desktop's chooser (a Wayland session) belongs to no application
    // the recorder can see; its id is the recorder's own, kept with the window's restore
    // token, so the id alone finds it again.
    if (!pick.windowIds.empty())
        for (const auto& window : content.windows)
            if (!window.owningApplication && window.windowID == pick.windowIds.front()) return window;
    if (pick.applicationIds.empty() || pick.applicationIds.front().empty() || pick.windowTitles.empty() ||
        pick.windowTitles.front().empty()) {
        QTR_LOG_WARNING(loggers::layers(), "A picked window without application or title cannot be found again");
        return std::nullopt;
    }
    const auto& appID = pick.applicationIds.front();
    const auto& title = pick.windowTitles.front();
    for (const auto& window : content.windows) {
        if (!window.owningApplication || window.owningApplication->applicationID != appID) continue;
        const std::string windowTitle = window.title.value_or("");
        if (windowTitle == title) return window;
        if (partialMatching && qtr::matchesWordsOf(title, windowTitle, 1, qtr::StringCompareOptions::caseInsensitive))
            return window;
    }
    return std::nullopt;
}

ScreenContentFilter contentFilter(const InputSpecificationState& s, const ShareableContentSource& source) {
    if (!s.layerType().isSCKit())
        throw ConfigurationError(ConfigurationError::Kind::cannotReturnFilterForType,
                                 "cannotReturnFilterForType(" + s.layerType().descriptionByIdentifier() + ")");
    if (sckit::captureKind(s) == qtr::ScreenCaptureKind::singleWindow) return windowFilter(s, source);
    return displayFilter(s, source);
}

namespace {
std::optional<ShareableContent> readContent(const ShareableContentSource& source) {
    try {
        return source();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
}  // namespace

std::optional<std::string> captureLayerName(const InputSpecificationState& s, const ShareableContentSource& source) {
    switch (sckit::captureKind(s)) {
        case qtr::ScreenCaptureKind::singleWindow: {
            auto pick = sckit::singleWindowInfo(s);
            if (!pick) return std::nullopt;
            if (!pick->windowIds.empty()) {
                if (auto content = readContent(source)) {
                    const auto* window = content->windowWithID(pick->windowIds.front());
                    if (window && window->owningApplication) return window->owningApplication->applicationName;
                }
            }
            if (!pick->windowTitles.empty()) return pick->windowTitles.front();
            return std::nullopt;
        }
        case qtr::ScreenCaptureKind::entireScreen: {
            auto screen = sckit::decodeScreen(s);
            if (!screen) return std::nullopt;
            return screen->displayName();
        }
        case qtr::ScreenCaptureKind::applications: {
            std::vector<std::string> names;
            if (auto content = readContent(source)) {
                for (const auto& id : sckit::appIDs(s)) {
                    for (const auto& app : content->applications) {
                        if (app.applicationID != id) continue;
                        if (!app.applicationName.empty()) names.push_back(app.applicationName);
                        break;
                    }
                }
            }
            if (names.empty()) return std::nullopt;
            if (names.size() == 1) return names.front();
            return names.front() + " + " + std::to_string(names.size() - 1) + " other";
        }
        case qtr::ScreenCaptureKind::cropRectOnScreen: {
            auto screen = sckit::decodeScreen(s);
            return "Rectangle on " + (screen ? screen->displayName() : std::string("screen"));
        }
    }
    return std::nullopt;
}

std::optional<std::string> computeLayerName(const InputSpecificationState& s, const CaptureDeviceDirectory& devices,
                                            const ShareableContentSource& source) {
    if (s.layerType().isSCKit()) return captureLayerName(s, source);
    return computeNonCaptureLayerName(s, devices);
}

}  // namespace dovovo
