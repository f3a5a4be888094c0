// Whether the application is the active one and whether it is hidden (none of its
// windows is exposed: all minimised, covered or closed), for views that change their
// look with it. Changes are applied on the main queue; every event assigns the value
// again, so observers may hear of a change that keeps the value.
#pragma once

#include <memory>

#include <QObject>

#include "QTRShared2/Extensions/PublisherExtensions.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class QTR_VIDEO2_EXPORT ApplicationState : public ObservableObject {
public:
    // Needs the application object (a QGuiApplication) to follow it; without one the flags
    // keep their initial values.
    ApplicationState();
    ~ApplicationState();
    ApplicationState(const ApplicationState&) = delete;
    ApplicationState& operator=(const ApplicationState&) = delete;

    bool isActiveApplication() const { return active_.value(); }
    bool isHidden() const { return hidden_.value(); }
    void setIsActiveApplication(bool v);
    void setIsHidden(bool v);
    rx::Publisher<bool> isActiveApplicationPublisher() const { return active_.publisher(); }
    rx::Publisher<bool> isHiddenPublisher() const { return hidden_.publisher(); }

    // Whether any visible window of the application is exposed now.
    static bool anyWindowExposed();

private:
    class Watcher;
    rx::CurrentValueSubject<bool> active_{true};
    rx::CurrentValueSubject<bool> hidden_{false};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<Watcher> watcher_;
};

}  // namespace qtr
