#include "QTRShared2/Extensions/Screen.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRShared2/Utils/ProcessInfo.h"
#include "platform/screens/ScreenSource.h"

namespace qtr {

namespace {

std::mutex sourceLock;
std::shared_ptr<platform::ScreenSource>& sourceSlot() {
    static std::shared_ptr<platform::ScreenSource> source;
    return source;
}

std::shared_ptr<platform::ScreenSource> currentSource() {
    std::lock_guard guard(sourceLock);
    auto& slot = sourceSlot();
    if (!slot) slot = platform::makeX11ScreenSource();
    return slot;
}

// Qt's screen objects belong to the interface thread, which may delete them at any moment
// (a monitor unplugged), so only that thread reads them. Every ratio it reads is kept, and
// other threads (capture threads describing a frame) get the last one read there.
std::mutex scaleCacheLock;
// Never destroyed: a screen query still running on a worker queue while the process exits
// (a layer's discovery, say) reads it after the statics have gone.
std::map<std::uint32_t, double>& scaleCache() {
    static auto* const cache = new std::map<std::uint32_t, double>;
    return *cache;
}

// The application's Qt screen of a display: Qt keeps a screen's position in X pixels and
// divides only its size by the scale, so the place and the size in pixels name one monitor,
// whatever the monitors' heights and whether or not the monitor has an output whose name Qt
// would show. Interface thread only.
QScreen* qtScreenOf(const platform::DisplayRecord& record) {
    const QRect pixels(record.bounds.x, record.bounds.y, record.bounds.width, record.bounds.height);
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        const double ratio = screen->devicePixelRatio();
        const QSize size(static_cast<int>(std::lround(g.width() * ratio)), static_cast<int>(std::lround(g.height() * ratio)));
        if (g.topLeft() == pixels.topLeft() && std::abs(size.width() - pixels.width()) <= 1 &&
            std::abs(size.height() - pixels.height()) <= 1)
            return screen;
    }
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name().toStdString() == record.outputName) return screen;
    return nullptr;
}

// Qt's device pixel ratio of the display, when the application has a screen of it.
double scaleOf(const platform::DisplayRecord& record) {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr) return 1.0;
    if (QThread::currentThread() != app->thread()) {
        std::lock_guard guard(scaleCacheLock);
        auto it = scaleCache().find(record.displayID);
        return it == scaleCache().end() ? 1.0 : it->second;
    }
    const QScreen* screen = qtScreenOf(record);
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    std::lock_guard guard(scaleCacheLock);
    scaleCache()[record.displayID] = ratio;
    return ratio;
}

std::string number(double value) {
    // Whole numbers without a fraction, others as the shortest text that reads back.
    if (value == static_cast<double>(static_cast<long long>(value))) return std::to_string(static_cast<long long>(value));
    return fmt::format("{}", value);
}

}  // namespace

ScreenInfo::ScreenInfo(std::string name_, Rect frame_, std::uint32_t screenNumber_, std::uint32_t modelNumber_,
                       std::uint32_t serialNumber_, std::uint32_t vendorNumber_)
    : name(std::move(name_)), frame(frame_), screenNumber(screenNumber_), modelNumber(modelNumber_),
      serialNumber(serialNumber_), vendorNumber(vendorNumber_) {}

ScreenInfo::ScreenInfo(const Screen& screen)
    : ScreenInfo(screen.humanReadableDescription(), screen.frame(), screen.displayID(), screen.modelNumber(),
                 screen.serialNumber(), screen.vendorNumber()) {}

ScreenInfo::ScreenInfo(const ScreenInfoDictionary& dict) {
    auto get = [&dict]<typename T>(const char* key, T fallback) {
        auto it = dict.find(key);
        if (it == dict.end()) return fallback;
        if (const T* value = std::get_if<T>(&it->second)) return *value;
        return fallback;
    };
    name = get(ScreenInfoKeys::name, std::string());
    frame = get(ScreenInfoKeys::frame, Rect::zero());
    screenNumber = get(ScreenInfoKeys::screenNumber, std::uint32_t{0});
    modelNumber = get(ScreenInfoKeys::modelNumber, std::uint32_t{0});
    serialNumber = get(ScreenInfoKeys::serialNumber, std::uint32_t{0});
    vendorNumber = get(ScreenInfoKeys::vendorNumber, std::uint32_t{0});
}

nlohmann::json ScreenInfo::toJSON() const {
    nlohmann::ordered_json ordered;
    ordered["name"] = name;
    ordered["frame"] = {{frame.origin.x, frame.origin.y}, {frame.size.width, frame.size.height}};
    ordered["screenNumber"] = screenNumber;
    ordered["modelNumber"] = modelNumber;
    ordered["serialNumber"] = serialNumber;
    ordered["vendorNumber"] = vendorNumber;
    return nlohmann::json::parse(ordered.dump());
}

ScreenInfo ScreenInfo::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) throw ScreenInfoDecodingError("typeMismatch: a screen description is an object");
    auto require = [&json](const char* key) -> const nlohmann::json& {
        auto it = json.find(key);
        if (it == json.end()) throw ScreenInfoDecodingError(std::string("keyNotFound: ") + key);
        return *it;
    };
    auto unsigned32 = [&](const char* key) {
        const auto& value = require(key);
        if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
            value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
            throw ScreenInfoDecodingError(std::string("typeMismatch: ") + key + " is an unsigned 32-bit number");
        }
        return value.get<std::uint32_t>();
    };
    ScreenInfo info;
    const auto& name = require("name");
    if (!name.is_string()) throw ScreenInfoDecodingError("typeMismatch: name is a string");
    info.name = name.get<std::string>();
    const auto& frame = require("frame");
    auto pair = [](const nlohmann::json& v) {
        return v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number();
    };
    if (!frame.is_array() || frame.size() != 2 || !pair(frame[0]) || !pair(frame[1])) {
        throw ScreenInfoDecodingError("typeMismatch: frame is [[x, y], [width, height]]");
    }
    info.frame = Rect(frame[0][0].get<double>(), frame[0][1].get<double>(), frame[1][0].get<double>(),
                      frame[1][1].get<double>());
    info.screenNumber = unsigned32("screenNumber");
    info.modelNumber = unsigned32("modelNumber");
    info.serialNumber = unsigned32("serialNumber");
    info.vendorNumber = unsigned32("vendorNumber");
    return info;
}

Screen::Screen(std::uint32_t displayID, std::string displayName, Rect frame, double backingScaleFactor,
               std::uint32_t modelNumber, std::uint32_t serialNumber, std::uint32_t vendorNumber, int index)
    : displayID_(displayID), displayName_(std::move(displayName)), frame_(frame), backingScale_(backingScaleFactor),
      modelNumber_(modelNumber), serialNumber_(serialNumber), vendorNumber_(vendorNumber), index_(index) {}

std::string rectText(const Rect& rect) {
    return "{{" + number(rect.origin.x) + ", " + number(rect.origin.y) + "}, {" + number(rect.size.width) + ", " +
           number(rect.size.height) + "}}";
}

std::string Screen::humanReadableDescription() const {
    return "screen " + std::to_string(index_) + ", " + colorSpaceName() + ", " + rectText(frame_);
}

ScreenInfoDictionary Screen::screenInfoDictionary() const {
    return {{ScreenInfoKeys::name, humanReadableDescription()},
            {ScreenInfoKeys::frame, rectText(frame_)},
            {ScreenInfoKeys::screenNumber, uniqueID()},
            {ScreenInfoKeys::modelNumber, modelNumber_},
            {ScreenInfoKeys::serialNumber, serialNumber_},
            {ScreenInfoKeys::vendorNumber, vendorNumber_}};
}

Rect Screen::frameInPoints() const {
    return Rect(frame_.origin.x * backingScale_, frame_.origin.y * backingScale_, frame_.size.width * backingScale_,
                frame_.size.height * backingScale_);
}

Rect Screen::convertRectToBackingUsingCurrentScreenScalingFactor(const Rect& rect) const {
    const double f = currentScreenScalingFactor(1.0);
    return Rect(rect.origin.x * f, rect.origin.y * f, rect.size.width * f, rect.size.height * f);
}

Rect Screen::convertRectFromBackingUsingCurrentScreenScalingFactor(const Rect& rect) const {
    const double f = 1.0 / currentScreenScalingFactor(1.0);
    return Rect(rect.origin.x * f, rect.origin.y * f, rect.size.width * f, rect.size.height * f);
}

SendableScreen Screen::makeSendable() const { return SendableScreen{displayID_}; }

std::vector<Screen> Screen::screens() {
    const auto records = currentSource()->displays();
    std::vector<Screen> result;
    const auto main = platform::mainDisplay(records);
    if (!main) return result;
    // The main display comes first, as the global space is anchored to it.
    std::vector<platform::DisplayRecord> ordered{*main};
    for (const auto& record : records) {
        if (record.displayID != main->displayID) ordered.push_back(record);
    }
    for (const auto& record : ordered) {
        const double scale = scaleOf(record);
        const auto global = platform::toGlobal(record.bounds, main->bounds, scale);
        const std::string name = record.edid.name.empty() ? record.outputName : record.edid.name;
        result.emplace_back(record.displayID, name, Rect(global.x, global.y, global.width, global.height), scale,
                            record.edid.modelNumber, record.edid.serialNumber, record.edid.vendorNumber,
                            static_cast<int>(result.size()));
    }
    return result;
}

std::optional<Screen> Screen::reference() { return reference(screens()); }

std::optional<Screen> Screen::reference(const std::vector<Screen>& screens) {
    // screens() lists the main display first.
    if (screens.empty()) return std::nullopt;
    return screens.front();
}

Rect Screen::allScreensFrame() { return allScreensFrame(screens()); }

Rect Screen::allScreensFrame(const std::vector<Screen>& screens) {
    Rect all = Rect::zero();
    for (const auto& screen : screens) all = all.unionWith(screen.frame());
    return all;
}

std::optional<Screen> Screen::screenThatOwnsMostOf(const Rect& area) { return screenThatOwnsMostOf(screens(), area); }

std::optional<Screen> Screen::screenThatOwnsMostOf(const std::vector<Screen>& screens, const Rect& area) {
    double bestArea = 0;
    std::optional<Screen> best;
    for (const auto& screen : screens) {
        const Rect common = screen.frame().intersection(area);
        if (common.isNull()) continue;
        const double size = common.width() * common.height();
        if (size > bestArea) {
            bestArea = size;
            best = screen;
        }
    }
    return best;
}

std::optional<Screen> Screen::screenThatOwns(const Point& point) {
    return screenThatOwnsMostOf(Rect(point.x, point.y, 1, 1));
}

std::optional<Screen> Screen::findScreenMatchingInfo(const ScreenInfo& info) {
    return findScreenMatchingInfo(screens(), info);
}

std::optional<Screen> Screen::findScreenMatchingInfo(const std::vector<Screen>& screens, const ScreenInfo& info) {
    if (auto named = findScreenNamedByInfo(screens, info)) return named;
    for (const auto& screen : screens) {
        if (screen.serialNumber() == info.serialNumber) return screen;
    }
    return std::nullopt;
}

std::optional<Screen> Screen::findScreenNamedByInfo(const std::vector<Screen>& screens, const ScreenInfo& info) {
    std::vector<const Screen*> candidates;
    for (const auto& screen : screens) {
        if (screen.serialNumber() == info.serialNumber) candidates.push_back(&screen);
    }
    if (candidates.size() == 1 && info.serialNumber != 0) return *candidates.front();
    // Serial 0 means "unknown", and two displays of one batch may share one: tell them
    // apart by what else the description holds.
    for (const Screen* screen : candidates) {
        if (screen->displayID() == info.screenNumber) return *screen;
    }
    for (const Screen* screen : candidates) {
        if (screen->humanReadableDescription() == info.name) return *screen;
    }
    for (const Screen* screen : candidates) {
        if (screen->frame() == info.frame) return *screen;
    }
    return std::nullopt;
}

std::optional<Screen> Screen::findScreenMatchingInfo(const ScreenInfoDictionary& keys) {
    return findScreenMatchingInfo(ScreenInfo(keys));
}

std::optional<Screen> Screen::findScreenWithCGDisplayId(std::uint32_t displayID) {
    return findScreenWithCGDisplayId(screens(), displayID);
}

std::optional<Screen> Screen::findScreenWithCGDisplayId(const std::vector<Screen>& screens, std::uint32_t displayID) {
    for (const auto& screen : screens) {
        if (screen.displayID() == displayID) return screen;
    }
    return std::nullopt;
}

QScreen* Screen::qtScreenWithDisplayId(std::uint32_t displayID) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
    const auto records = currentSource()->displays();
    const auto record = std::find_if(records.begin(), records.end(),
                                     [&](const platform::DisplayRecord& r) { return r.displayID == displayID; });
    return record == records.end() ? nullptr : qtScreenOf(*record);
}

void Screen::setScreenSource(std::shared_ptr<platform::ScreenSource> source) {
    std::lock_guard guard(sourceLock);
    sourceSlot() = std::move(source);
}

rx::Publisher<std::vector<Screen>> Screen::screensPublisher() {
    struct State {
        rx::CurrentValueSubject<std::vector<Screen>> subject{Screen::screens()};
        rx::Cancellable notifications;
        std::vector<QMetaObject::Connection> connections;
    };
    static State* state = [] {
        auto* made = new State();
        made->notifications = NotificationCenter::defaultCenter().addObserver(
            kScreenParametersChangedNotification, &mainQueue(),
            [made](const Notification&) { made->subject.send(Screen::screens()); });
        // Qt follows RandR; its screen signals become our notification.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            auto announce = [] { NotificationCenter::defaultCenter().post(kScreenParametersChangedNotification); };
            auto watch = [announce](QScreen* screen) {
                QObject::connect(screen, &QScreen::geometryChanged, announce);
            };
            for (QScreen* screen : QGuiApplication::screens()) watch(screen);
            QObject::connect(app, &QGuiApplication::screenAdded, [announce, watch](QScreen* screen) {
                watch(screen);
                announce();
            });
            QObject::connect(app, &QGuiApplication::screenRemoved, announce);
            QObject::connect(app, &QGuiApplication::primaryScreenChanged, announce);
        }
        return made;
    }();
    return state->subject.publisher();
}

std::optional<SendableScreen> SendableScreen::firstScreen() {
    const auto all = Screen::screens();
    if (all.empty()) return std::nullopt;
    return all.front().makeSendable();
}

std::optional<Screen> SendableScreen::toScreen() const {
    const auto all = Screen::screens();
    if (auto found = Screen::findScreenWithCGDisplayId(all, displayID)) return found;
    if (all.empty()) return std::nullopt;
    return all.front();
}

Rect toQuad1(const Rect& rect) {
    const auto main = Screen::reference();
    return rect.toQuad1(main ? main->frame() : Rect::zero());
}

std::optional<Rect> toQuad1Relative(const Rect& rect) {
    const auto owner = Screen::screenThatOwnsMostOf(rect);
    if (!owner) return std::nullopt;
    return rect.toQuad1Relative(owner->frame());
}

std::optional<Rect> toQuad4RelativeFromQuad1Absolute(const Rect& rect) {
    const auto owner = Screen::screenThatOwnsMostOf(rect);
    if (!owner) return std::nullopt;
    return rect.toQuad4RelativeFromQuad1Absolute(owner->frame());
}

double OSConstants::Highlighting::windowRadius = 5.0;

OSConstants& OSConstants::shared() {
    static OSConstants* instance = [] {
        OSConstants::Highlighting::windowRadius = ProcessInfo::isBigSurOrLater() ? 10.0 : 5.0;
        return new OSConstants();
    }();
    return *instance;
}

}  // namespace qtr
