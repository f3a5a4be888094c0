#include "Dovovo6/Interface/Kit/OptionalObservation.h"

#include <map>

#include <QObject>

namespace dovovo::kit::detail {

namespace {

// What one widget gives its subtree: its child, so the objects go with the widget.
class EnvironmentObjects final : public QObject {
public:
    explicit EnvironmentObjects(QObject* owner) : QObject(owner) { setObjectName(kName); }
    static constexpr const char* kName = "dovovo.EnvironmentObjects";

    static EnvironmentObjects* of(const QObject* widget) {
        return widget->findChild<EnvironmentObjects*>(kName, Qt::FindDirectChildrenOnly);
    }

    std::map<std::type_index, std::shared_ptr<void>> objects;
};

}  // namespace

void giveEnvironmentObject(QWidget* ancestor, std::type_index type, std::shared_ptr<void> object) {
    if (!ancestor) return;
    auto* given = EnvironmentObjects::of(ancestor);
    if (!object) {
        if (given) given->objects.erase(type);
        return;
    }
    if (!given) given = new EnvironmentObjects(ancestor);
    given->objects[type] = std::move(object);
}

std::shared_ptr<void> environmentObject(const QWidget* view, std::type_index type) {
    for (const QWidget* w = view; w; w = w->parentWidget()) {
        if (auto* given = EnvironmentObjects::of(w)) {
            if (auto found = given->objects.find(type); found != given->objects.end()) return found->second;
        }
    }
    return nullptr;
}

}  // namespace dovovo::kit::detail
