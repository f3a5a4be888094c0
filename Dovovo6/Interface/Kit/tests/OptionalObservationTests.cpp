#include <gtest/gtest.h>

#include <memory>

#include <QWidget>

#include "Dovovo6/Interface/Kit/OptionalObservation.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

namespace dovovo::kit {
namespace {

class Session : public qtr::ObservableObject {
public:
    QString name() const { return name_; }
    void setName(const QString& name) {
        sendObjectWillChange();
        name_ = name;
    }

private:
    QString name_ = "Take 1";
};

class Other : public qtr::ObservableObject {};

const KeyPath<Session, QString> kName{"name", [](const Session& s) { return s.name(); },
                                      [](Session& s, const QString& v) { s.setName(v); }};

// A view with both properties; each drawing updates them first and reads what they give.
class SessionView : public QWidget {
public:
    using QWidget::QWidget;
    EnvironmentObject<Session>::Optional environment{this, [this] { draw(); }};
    EnvironmentObject<Other>::Optional other{this, [this] { draw(); }};
    ObservedOptionalObject<Session> observed{this, nullptr, [this] { draw(); }};
    void draw() {
        ++drawings;
        environment.update();
        other.update();
        observed.update();
        shownEnvironment = environment.projectedValue()[kName].get();
        auto binding = observed.projectedValue()[kName];
        shownObserved = binding ? std::optional<QString>(binding->get()) : std::nullopt;
    }
    int drawings = 0;
    std::optional<QString> shownEnvironment, shownObserved;
};

class OptionalObservation : public ::testing::Test {
protected:
    void SetUp() override {
        qtr::uitest::ensureApplication();
        window = std::make_unique<QWidget>();
        inner = new QWidget(window.get());
        view = new SessionView(inner);
    }
    // Every redraw asked for has run.
    int drawingsAfterAllRan() {
        EXPECT_TRUE(qtr::uitest::drain());
        return view->drawings;
    }
    std::unique_ptr<QWidget> window;
    QWidget* inner = nullptr;
    SessionView* view = nullptr;
};

// No ancestor gives the object: none, read as none, writes ignored; given later, it is there
// on the next update and its changes redraw the view; the nearest ancestor's wins; taken
// back, it is none again and its changes redraw nothing.
TEST_F(OptionalObservation, AnEnvironmentObjectNoAncestorGaveIsNone) {
    view->draw();
    EXPECT_EQ(view->environment.wrappedValue(), nullptr);
    EXPECT_EQ(view->shownEnvironment, std::nullopt);
    auto missing = view->environment.projectedValue()[kName];
    missing.set(QString("Lost"));  // nowhere to go, no failure
    EXPECT_EQ(missing.get(), std::nullopt);

    auto outer = std::make_shared<Session>();
    giveEnvironmentObject(window.get(), outer);
    EXPECT_EQ(view->environment.wrappedValue(), nullptr) << "until the next update";
    view->draw();
    EXPECT_EQ(view->environment.wrappedValue(), outer);
    EXPECT_EQ(view->other.wrappedValue(), nullptr) << "an object of another type is not this one";
    EXPECT_EQ(view->shownEnvironment, "Take 1");

    auto binding = view->environment.projectedValue()[kName];
    const int before = drawingsAfterAllRan();
    binding.set(QString("Take 2"));
    EXPECT_EQ(outer->name(), "Take 2");
    ASSERT_TRUE(qtr::uitest::waitUntil([&] { return view->shownEnvironment == "Take 2"; }))
        << "a change of the object redraws the view";
    EXPECT_EQ(drawingsAfterAllRan(), before + 1);
    binding.set(std::nullopt);
    EXPECT_EQ(outer->name(), "Take 2") << "writing none leaves the object unchanged";

    // The nearest ancestor's object.
    auto nearer = std::make_shared<Session>();
    nearer->setName("Near");
    giveEnvironmentObject(inner, nearer);
    view->draw();
    EXPECT_EQ(view->environment.wrappedValue(), nearer);

    // Taken back: the outer one again, then none; the old ones redraw nothing.
    giveEnvironmentObject<Session>(inner, nullptr);
    giveEnvironmentObject<Session>(window.get(), nullptr);
    view->draw();
    EXPECT_EQ(view->environment.wrappedValue(), nullptr);
    const int settled = drawingsAfterAllRan();
    outer->setName("Unseen");
    nearer->setName("Unseen");
    EXPECT_EQ(drawingsAfterAllRan(), settled);
}

// Without an object the wrapper gives no binding; the same object again keeps the
// subscription; another replaces it, and the old one's changes no longer redraw the view;
// none drops it.
TEST_F(OptionalObservation, AnObservedOptionalObjectFollowsTheObjectItHolds) {
    view->draw();
    EXPECT_FALSE(view->observed.projectedValue()[kName].has_value());
    EXPECT_EQ(view->shownObserved, std::nullopt);
    EXPECT_FALSE(view->observed.proxy().isSubscribed());

    auto first = std::make_shared<Session>();
    view->observed.wrappedValue = first;
    view->draw();
    EXPECT_TRUE(view->observed.proxy().isSubscribed());
    EXPECT_EQ(view->observed.proxy().subscriptionCount(), 1u);
    EXPECT_EQ(view->shownObserved, "Take 1");
    view->draw();
    EXPECT_EQ(view->observed.proxy().subscriptionCount(), 1u) << "the same object keeps its subscription";

    auto binding = view->observed.projectedValue()[kName];
    ASSERT_TRUE(binding);
    binding->set("Take 2");
    EXPECT_EQ(first->name(), "Take 2");
    ASSERT_TRUE(qtr::uitest::waitUntil([&] { return view->shownObserved == "Take 2"; }));

    auto second = std::make_shared<Session>();
    second->setName("Second");
    view->observed.wrappedValue = second;
    view->draw();
    EXPECT_EQ(view->observed.proxy().subscriptionCount(), 2u);
    EXPECT_EQ(view->shownObserved, "Second");
    int settled = drawingsAfterAllRan();
    first->setName("Old");
    EXPECT_EQ(drawingsAfterAllRan(), settled) << "the replaced object redraws nothing";
    second->setName("New");
    ASSERT_TRUE(qtr::uitest::waitUntil([&] { return view->shownObserved == "New"; }));

    view->observed.wrappedValue = nullptr;
    view->draw();
    EXPECT_FALSE(view->observed.proxy().isSubscribed());
    EXPECT_EQ(view->shownObserved, std::nullopt);
    settled = drawingsAfterAllRan();
    second->setName("Gone");
    EXPECT_EQ(drawingsAfterAllRan(), settled);
}

// A view that goes while its objects live on: their later changes reach nothing.
TEST_F(OptionalObservation, AViewThatIsGoneIsNotRedrawn) {
    auto given = std::make_shared<Session>();
    auto held = std::make_shared<Session>();
    giveEnvironmentObject(window.get(), given);
    view->observed.wrappedValue = held;
    view->draw();
    given->setName("Queued");  // a redraw on its way when the view goes
    delete view;
    view = nullptr;
    held->setName("After");
    given->setName("After");
    EXPECT_TRUE(qtr::uitest::drain());
}

}  // namespace
}  // namespace dovovo::kit
