// The on-screen highlighter: coloured rounded frames around rectangles of the desktop.
// Clients register an area, give it a rectangle in the global space (quad1: origin at the
// bottom left of the main display, y up) and a style, and make it visible or invisible.
// Areas are grouped by the display that shows most of each one; every display with areas
// has one highlight window, shown while at least one of its areas is visible and closed
// 5 s after the last one went away. Everything runs on the main thread.
//
//   auto area = qtr::Highlighter::singleton()->registerArea(QColor("#34C759"), 5, 5);
//   area->setQuad1Rect(screenFrame);
//   ...
//   qtr::Highlighter::singleton()->unregisterArea(area);
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>

#include "QTRShared2/Extensions/PublisherExtensions.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Geometry/Geometry.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class HighlightableSublist;
class Highlighter;

// The platform accent colour: the application palette's highlight, else system blue.
QTR_VIDEO2_EXPORT QColor highlightAccentColor();

// One display, by its unique id; equality and ordering by id only.
struct QTR_VIDEO2_EXPORT HighlighterOwner {
    std::string id;
    Rect quad1Rect;
    HighlighterOwner() = default;
    HighlighterOwner(std::string id, Rect quad1Rect) : id(std::move(id)), quad1Rect(quad1Rect) {}
    explicit HighlighterOwner(const Screen& screen) : id(screen.uniqueID()), quad1Rect(screen.frame()) {}
    friend bool operator==(const HighlighterOwner& a, const HighlighterOwner& b) { return a.id == b.id; }
    friend bool operator<(const HighlighterOwner& a, const HighlighterOwner& b) { return a.id < b.id; }
};

class QTR_VIDEO2_EXPORT HighlighterArea : public ObservableObject, public std::enable_shared_from_this<HighlighterArea> {
public:
    HighlighterArea();
    explicit HighlighterArea(double inset);
    HighlighterArea(double thickness, double inset);
    HighlighterArea(QColor color, double thickness, double inset, double radius, double opacity);

    const std::string& id() const { return id_; }
    double radius() const { return radius_.value(); }
    QColor color() const { return color_.value(); }
    double thickness() const { return thickness_.value(); }
    double inset() const { return inset_.value(); }
    double opacity() const { return opacity_.value(); }
    Rect quad1Rect() const { return quad1Rect_; }
    void setRadius(double v) { set(radius_, v); }
    void setColor(QColor v) { set(color_, v); }
    void setThickness(double v) { set(thickness_, v); }
    void setInset(double v) { set(inset_, v); }
    void setOpacity(double v) { set(opacity_, v); }
    rx::Publisher<double> radiusPublisher() const { return radius_.publisher(); }
    rx::Publisher<QColor> colorPublisher() const { return color_.publisher(); }
    rx::Publisher<double> thicknessPublisher() const { return thickness_.publisher(); }
    rx::Publisher<double> insetPublisher() const { return inset_.publisher(); }
    rx::Publisher<double> opacityPublisher() const { return opacity_.publisher(); }

    // The sublist that holds this area (the highlighter keeps its sublists; an area only points
    // back, so that the two do not keep each other alive).
    std::shared_ptr<HighlightableSublist> inSublist() const { return inSublist_.lock(); }
    void setInSublist(std::shared_ptr<HighlightableSublist> s) { inSublist_ = std::move(s); }

    // Non-finite rectangles are ignored. Close to a whole display (within 10 points on all
    // four sides, or beyond) shrinks by the thickness so that the frame stays on it.
    void setQuad1Rect(const Rect& rect);
    void makeVisible(bool forceUpdate = false);
    void makeInvisible();
    void removeFromSublist();
    void setRadiusOnlyIfNotCloseToWholeScreen(double radius, double tolerance);

    static bool isRectCloseToWholeScreen(const Rect& rect, double tolerance);
    static bool isRectCloseToWholeScreen(const std::vector<Screen>& screens, const Rect& rect, double tolerance);

private:
    template <class T>
    void set(rx::CurrentValueSubject<T>& subject, const T& value) {
        sendObjectWillChange();
        subject.send(value);
    }
    std::string id_;
    rx::CurrentValueSubject<double> radius_;
    rx::CurrentValueSubject<QColor> color_;
    rx::CurrentValueSubject<double> thickness_{5.0};
    rx::CurrentValueSubject<double> inset_{5.0};
    rx::CurrentValueSubject<double> opacity_{1.0};
    Rect quad1Rect_;
    std::weak_ptr<HighlightableSublist> inSublist_;
};

// The window of one display that draws a sublist's areas. The interface kit's windows
// implement it; tests use fakes.
class QTR_VIDEO2_EXPORT HighlightWindow {
public:
    virtual ~HighlightWindow() = default;
    // Covers the display (a quad1 frame) and shows above everything, never focused.
    virtual void showWithFrame(const Rect& quad1DisplayFrame) = 0;
    virtual void close() = 0;
    virtual bool isVisible() const = 0;
    // The sublist's list or one of its areas changed: redraw these areas.
    virtual void contentChanged(const std::vector<std::shared_ptr<HighlighterArea>>& /*areas*/) {}
};

class QTR_VIDEO2_EXPORT HighlightableSublist : public ObservableObject, public std::enable_shared_from_this<HighlightableSublist> {
public:
    HighlightableSublist(HighlighterOwner owner, std::unique_ptr<HighlightWindow> window,
                         std::shared_ptr<rx::Scheduler> scheduler);
    ~HighlightableSublist();

    const HighlighterOwner& owner() const { return owner_; }
    HighlightWindow* associatedWindow() const { return window_.get(); }
    const std::vector<std::shared_ptr<HighlighterArea>>& areas() const { return areas_; }
    std::vector<std::shared_ptr<HighlighterArea>> visibleAreas() const;
    bool hasPendingClose() const { return closeTimer_.has_value(); }

    void checkVisibility(bool forceUpdate);
    void updateAreaAndTakeOwnership(const std::shared_ptr<HighlighterArea>& area);
    void removeArea(const HighlighterArea& area);
    // The display moved or changed size: keep its new frame and move a shown window.
    void updateOwnerFrame(const Rect& quad1Rect);
    void postChanged();

    static constexpr double kCloseDelaySeconds = 5.0;

private:
    HighlighterOwner owner_;
    std::unique_ptr<HighlightWindow> window_;
    std::shared_ptr<rx::Scheduler> scheduler_;
    std::vector<std::shared_ptr<HighlighterArea>> areas_;
    std::optional<rx::Cancellable> closeTimer_;
};

class QTR_VIDEO2_EXPORT Highlighter : public std::enable_shared_from_this<Highlighter> {
public:
    using WindowFactory = std::function<std::unique_ptr<HighlightWindow>(const HighlighterOwner&)>;
    using ScreensProvider = std::function<std::vector<Screen>()>;

    // The shared instance, made on first use with the installed window factory.
    static std::shared_ptr<Highlighter> singleton();
    static void setSingleton(std::shared_ptr<Highlighter> highlighter);
    // The windows made by highlighters created without a factory (the interface kit
    // installs the real one; until then windows are invisible placeholders).
    static void setDefaultWindowFactory(WindowFactory factory);
    // The windows made in a widgets application when no factory is installed: the
    // highlighter's own windows (HighlightWindows.h) name theirs as their library loads.
    static void setWidgetsWindowFactory(WindowFactory factory);

    static std::shared_ptr<Highlighter> make(WindowFactory windows = {}, ScreensProvider screens = {},
                                             std::shared_ptr<rx::Scheduler> scheduler = nullptr);
    ~Highlighter();

    std::shared_ptr<HighlighterArea> registerArea(QColor color, double thickness, double inset);
    std::shared_ptr<HighlighterArea> registerArea(double thickness, double inset);
    void unregisterArea(const std::shared_ptr<HighlighterArea>& area);
    void unregisterAllAreas();
    std::optional<HighlighterOwner> ownerOf(const HighlighterArea& area) const;
    rx::Publisher<std::shared_ptr<HighlighterArea>> updates() const { return updates_.publisher(); }

    // Introspection for tests and debug views.
    const std::vector<std::shared_ptr<HighlighterArea>>& areas() const { return areas_; }
    std::shared_ptr<HighlightableSublist> sublistFor(const std::string& displayID) const;
    std::size_t sublistCount() const { return sublists_.size(); }

    // Screens changed: sublists follow their display's new frame.
    void screensChanged();

private:
    Highlighter(WindowFactory windows, ScreensProvider screens, std::shared_ptr<rx::Scheduler> scheduler);
    void updateAreaHighlighting();
    std::vector<Screen> screens() const { return screens_(); }

    WindowFactory windows_;
    ScreensProvider screens_;
    std::shared_ptr<rx::Scheduler> scheduler_;
    std::vector<std::shared_ptr<HighlighterArea>> areas_;
    std::map<HighlighterOwner, std::shared_ptr<HighlightableSublist>> sublists_;
    std::map<std::string, rx::Cancellable> subscriptions_;
    rx::PassthroughSubject<std::shared_ptr<HighlighterArea>> updates_;
    rx::Cancellable screensSubscription_;
};

}  // namespace qtr
