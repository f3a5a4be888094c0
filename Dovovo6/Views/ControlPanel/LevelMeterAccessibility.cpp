#include "Dovovo6/Views/ControlPanel/LevelMeterAccessibility.h"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPointer>

#include "QTRAudio2/Levels/AudioLevelView.h"

namespace dovovo {

namespace {

constexpr const char* kDBFSProperty = "dovovoLevelInDBFS";

double dbfsOf(const QObject* object) {
    const auto* view = qobject_cast<const qtr::AudioLevelView*>(object);
    return view ? meterLevelInDBFS(view->powerLevel()) : kMeterFloorDBFS;
}

class LevelMeterAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit LevelMeterAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return meterValueText(dbfsOf(object()));
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return dbfsOf(object()); }
    void setCurrentValue(const QVariant&) override {}  // a meter only shows
    QVariant maximumValue() const override { return 0.0; }
    QVariant minimumValue() const override { return kMeterFloorDBFS; }
    QVariant minimumStepSize() const override { return 0.0; }
};

QAccessibleInterface* levelMeterFactory(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (!w || !qobject_cast<qtr::AudioLevelView*>(object) || !object->property(kDBFSProperty).toBool()) return nullptr;
    return new LevelMeterAccessible(w);
}

// Announces a new value when the bar is drawn with a different level.
class ValueAnnouncer : public QObject {
public:
    ValueAnnouncer(qtr::AudioLevelView* view) : QObject(view), view_(view) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && view_ && QAccessible::isActive()) {
            const double now = std::round(dbfsOf(view_) * 10.0) / 10.0;
            if (now != last_) {
                last_ = now;
                QAccessibleValueChangeEvent change(view_, now);
                QAccessible::updateAccessibility(&change);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<qtr::AudioLevelView> view_;
    double last_ = kMeterFloorDBFS;
};

}  // namespace

double meterLevelInDBFS(float displayLevel) {
    if (!(displayLevel > 0.0f)) return kMeterFloorDBFS;
    const double db = 20.0 * std::log10(static_cast<double>(displayLevel));
    return std::clamp(db, kMeterFloorDBFS, 0.0);
}

QString meterValueText(double dbfs) { return QStringLiteral("%1 dBFS").arg(dbfs, 0, 'f', 1); }

void exposeLevelInDBFS(qtr::AudioLevelView* view) {
    static const bool installed = [] {
        QAccessible::installFactory(levelMeterFactory);
        return true;
    }();
    (void)installed;
    view->setProperty(kDBFSProperty, true);
    // An interface made for the view before (a name change reported to a listening client
    // makes one) is the plain widget's: it is replaced by the meter's.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(view); made && !made->valueInterface())
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    view->meter().installEventFilter(new ValueAnnouncer(view));
}

}  // namespace dovovo
