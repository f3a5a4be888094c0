#include "QTRVideo2/Highlighter/Highlighter.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QUuid>

#include "QTRShared2/Runtime/MainQueue.h"

namespace qtr {

QColor highlightAccentColor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return QGuiApplication::palette().color(QPalette::Highlight);
    }
    return QColor(0x00, 0x7A, 0xFF);
}

namespace {
bool isFinite(const Rect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

std::mutex& defaultsMutex() {
    static std::mutex m;
    return m;
}
Highlighter::WindowFactory& defaultFactory() {
    static Highlighter::WindowFactory factory;
    return factory;
}
Highlighter::WindowFactory& widgetsFactory() {
    static Highlighter::WindowFactory factory;
    return factory;
}
std::shared_ptr<Highlighter>& sharedInstance() {
    static std::shared_ptr<Highlighter> instance;
    return instance;
}

// Keeps the window's state when no interface is installed.
class PlaceholderWindow final : public HighlightWindow {
public:
    void showWithFrame(const Rect&) override { visible_ = true; }
    void close() override { visible_ = false; }
    bool isVisible() const override { return visible_; }

private:
    bool visible_ = false;
};
}  // namespace

// ---- HighlighterArea ----

HighlighterArea::HighlighterArea()
    : id_(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()),
      radius_(OSConstants::Highlighting::windowRadius),
      color_(highlightAccentColor()) {}

HighlighterArea::HighlighterArea(double inset) : HighlighterArea() { inset_.send(inset); }

HighlighterArea::HighlighterArea(double thickness, double inset) : HighlighterArea() {
    thickness_.send(thickness);
    inset_.send(inset);
}

HighlighterArea::HighlighterArea(QColor color, double thickness, double inset, double radius, double opacity)
    : HighlighterArea() {
    color_.send(color);
    thickness_.send(thickness);
    inset_.send(inset);
    radius_.send(radius);
    opacity_.send(opacity);
}

bool HighlighterArea::isRectCloseToWholeScreen(const std::vector<Screen>& screens, const Rect& rect,
                                               double tolerance) {
    const auto screen = Screen::screenThatOwnsMostOf(screens, rect);
    if (!screen) return false;
    const Rect s = screen->frame();
    return rect.minX() < s.minX() + tolerance && rect.minY() < s.minY() + tolerance &&
           rect.maxX() > s.maxX() - tolerance && rect.maxY() > s.maxY() - tolerance;
}

bool HighlighterArea::isRectCloseToWholeScreen(const Rect& rect, double tolerance) {
    return isRectCloseToWholeScreen(Screen::screens(), rect, tolerance);
}

void HighlighterArea::setQuad1Rect(const Rect& rect) {
    if (!isFinite(rect)) return;
    Rect r = rect;
    if (isRectCloseToWholeScreen(r, 10)) r = r.insetBy(thickness(), thickness());
    if (r == quad1Rect_ && r.origin == quad1Rect_.origin && r.size == quad1Rect_.size) return;
    quad1Rect_ = r;
    postChangedOnMain();
}

void HighlighterArea::makeVisible(bool forceUpdate) {
    if (opacity() != 1.0 || forceUpdate) {
        setOpacity(1.0);
        if (auto sublist = inSublist()) sublist->checkVisibility(false);
    }
}

void HighlighterArea::makeInvisible() {
    if (opacity() != 0.0) {
        setOpacity(0.0);
        if (auto sublist = inSublist()) sublist->checkVisibility(false);
    }
}

void HighlighterArea::removeFromSublist() {
    makeInvisible();
    const auto sublist = inSublist();
    if (!sublist) return;
    sublist->removeArea(*this);
    sublist->checkVisibility(false);
    sublist->postChanged();
    postChangedOnMain();
}

void HighlighterArea::setRadiusOnlyIfNotCloseToWholeScreen(double radius, double tolerance) {
    std::weak_ptr<HighlighterArea> weak = weak_from_this();
    auto apply = [weak, radius, tolerance] {
        auto self = weak.lock();
        if (!self) return;
        self->setRadius(isRectCloseToWholeScreen(self->quad1Rect(), tolerance) ? 0.0 : radius);
    };
    if (mainQueue().isCurrent()) {
        apply();
    } else {
        mainQueue().post(apply);
    }
}

// ---- HighlightableSublist ----

HighlightableSublist::~HighlightableSublist() {
    // The shared highlighter ends with the process's statics, after the application object:
    // a toolkit window can no longer be destroyed then, and the process is ending anyway.
    if (!QCoreApplication::instance() && dynamic_cast<QObject*>(window_.get())) (void)window_.release();
}

HighlightableSublist::HighlightableSublist(HighlighterOwner owner, std::unique_ptr<HighlightWindow> window,
                                           std::shared_ptr<rx::Scheduler> scheduler)
    : owner_(std::move(owner)),
      window_(window ? std::move(window) : std::make_unique<PlaceholderWindow>()),
      scheduler_(std::move(scheduler)) {}

std::vector<std::shared_ptr<HighlighterArea>> HighlightableSublist::visibleAreas() const {
    std::vector<std::shared_ptr<HighlighterArea>> out;
    for (const auto& a : areas_) {
        if (a->opacity() > 0) out.push_back(a);
    }
    return out;
}

void HighlightableSublist::postChanged() {
    std::weak_ptr<HighlightableSublist> weak = weak_from_this();
    mainQueue().post([weak] {
        if (auto self = weak.lock()) {
            self->sendObjectWillChange();
            self->window_->contentChanged(self->areas_);
        }
    });
}

void HighlightableSublist::checkVisibility(bool forceUpdate) {
    const auto count = visibleAreas().size();
    closeTimer_.reset();  // cancels a pending close
    if (count >= 1) {
        if (window_->isVisible() && !forceUpdate) return;
        window_->contentChanged(areas_);
        window_->showWithFrame(owner_.quad1Rect);
        return;
    }
    std::weak_ptr<HighlightableSublist> weak = weak_from_this();
    closeTimer_ = scheduler_->scheduleAfter(
        Nanoseconds(static_cast<std::int64_t>(kCloseDelaySeconds * 1e9)), [weak] {
            mainQueue().post([weak] {
                if (auto self = weak.lock()) self->window_->close();
            });
        });
}

void HighlightableSublist::updateAreaAndTakeOwnership(const std::shared_ptr<HighlighterArea>& area) {
    const bool held = std::any_of(areas_.begin(), areas_.end(), [&](const auto& a) { return a->id() == area->id(); });
    if (held) {
        postChanged();
        return;
    }
    if (auto other = area->inSublist(); other && other.get() != this) {
        other->removeArea(*area);
        other->checkVisibility(false);
        other->postChanged();
    }
    areas_.push_back(area);
    area->setInSublist(shared_from_this());
    checkVisibility(false);
    postChanged();
}

void HighlightableSublist::removeArea(const HighlighterArea& area) {
    std::erase_if(areas_, [&](const auto& a) { return a->id() == area.id(); });
}

void HighlightableSublist::updateOwnerFrame(const Rect& quad1Rect) {
    if (owner_.quad1Rect == quad1Rect && owner_.quad1Rect.size == quad1Rect.size) return;
    owner_.quad1Rect = quad1Rect;
    if (window_->isVisible()) window_->showWithFrame(quad1Rect);
    postChanged();
}

// ---- Highlighter ----

void Highlighter::setDefaultWindowFactory(WindowFactory factory) {
    std::lock_guard lock(defaultsMutex());
    defaultFactory() = std::move(factory);
}

void Highlighter::setWidgetsWindowFactory(WindowFactory factory) {
    std::lock_guard lock(defaultsMutex());
    widgetsFactory() = std::move(factory);
}

std::shared_ptr<Highlighter> Highlighter::singleton() {
    std::lock_guard lock(defaultsMutex());
    auto& instance = sharedInstance();
    if (!instance) {
        instance = std::shared_ptr<Highlighter>(new Highlighter({}, {}, nullptr));
        std::weak_ptr<Highlighter> weak = instance;
        instance->screensSubscription_ = Screen::screensPublisher().sink([weak](const std::vector<Screen>&) {
            if (auto self = weak.lock()) self->screensChanged();
        });
    }
    return instance;
}

void Highlighter::setSingleton(std::shared_ptr<Highlighter> highlighter) {
    std::lock_guard lock(defaultsMutex());
    sharedInstance() = std::move(highlighter);
}

std::shared_ptr<Highlighter> Highlighter::make(WindowFactory windows, ScreensProvider screens,
                                               std::shared_ptr<rx::Scheduler> scheduler) {
    return std::shared_ptr<Highlighter>(new Highlighter(std::move(windows), std::move(screens), std::move(scheduler)));
}

Highlighter::Highlighter(WindowFactory windows, ScreensProvider screens, std::shared_ptr<rx::Scheduler> scheduler)
    : windows_(std::move(windows)),
      screens_(screens ? std::move(screens) : ScreensProvider([] { return Screen::screens(); })),
      scheduler_(scheduler ? std::move(scheduler) : rx::executorScheduler(mainQueue())) {}

Highlighter::~Highlighter() { subscriptions_.clear(); }

std::shared_ptr<HighlighterArea> Highlighter::registerArea(QColor color, double thickness, double inset) {
    auto area = std::make_shared<HighlighterArea>(color, thickness, inset, OSConstants::Highlighting::windowRadius, 1.0);
    areas_.push_back(area);
    std::weak_ptr<Highlighter> weak = weak_from_this();
    // Changes are announced before they are stored: the pass runs on a later turn.
    subscriptions_[area->id()] = area->objectWillChange().sink([weak](const std::monostate&) {
        mainQueue().post([weak] {
            if (auto self = weak.lock()) self->updateAreaHighlighting();
        });
    });
    return area;
}

std::shared_ptr<HighlighterArea> Highlighter::registerArea(double thickness, double inset) {
    return registerArea(highlightAccentColor(), thickness, inset);
}

void Highlighter::updateAreaHighlighting() {
    const auto screens = this->screens();
    // A copy: a window's callback may register or unregister.
    const auto areas = areas_;
    for (const auto& area : areas) {
        const auto screen = Screen::screenThatOwnsMostOf(screens, area->quad1Rect());
        if (!screen) continue;
        HighlighterOwner owner(*screen);
        auto it = sublists_.find(owner);
        if (it == sublists_.end()) {
            WindowFactory factory = windows_;
            if (!factory) {
                std::lock_guard lock(defaultsMutex());
                factory = defaultFactory();
                // In a widgets application the frames are real windows unless told otherwise.
                const auto* app = QCoreApplication::instance();
                if (!factory && app && app->inherits("QApplication")) factory = widgetsFactory();
            }
            auto window = factory ? factory(owner) : nullptr;
            it = sublists_.emplace(owner, std::make_shared<HighlightableSublist>(owner, std::move(window), scheduler_))
                     .first;
        }
        it->second->updateAreaAndTakeOwnership(area);
        updates_.send(area);
    }
}

void Highlighter::unregisterArea(const std::shared_ptr<HighlighterArea>& area) {
    if (!area) return;
    subscriptions_.erase(area->id());
    if (area->opacity() != 0.0) {
        area->setOpacity(0.0);
        if (auto s = area->inSublist()) s->checkVisibility(false);
    }
    area->removeFromSublist();
    std::erase_if(areas_, [&](const auto& a) { return a->id() == area->id(); });
}

void Highlighter::unregisterAllAreas() {
    const auto areas = areas_;
    for (const auto& a : areas) unregisterArea(a);
}

std::optional<HighlighterOwner> Highlighter::ownerOf(const HighlighterArea& area) const {
    const auto screen = Screen::screenThatOwnsMostOf(screens(), area.quad1Rect());
    if (!screen) return std::nullopt;
    return HighlighterOwner(*screen);
}

std::shared_ptr<HighlightableSublist> Highlighter::sublistFor(const std::string& displayID) const {
    auto it = sublists_.find(HighlighterOwner(displayID, {}));
    return it == sublists_.end() ? nullptr : it->second;
}

void Highlighter::screensChanged() {
    const auto screens = this->screens();
    for (auto& [owner, sublist] : sublists_) {
        for (const auto& s : screens) {
            if (s.uniqueID() == owner.id) {
                sublist->updateOwnerFrame(s.frame());
                break;
            }
        }
    }
}

}  // namespace qtr
