// The live objects the instance counter knows, oldest first: a "Counted Instances" heading and
// one row per instance, its age in seconds ("%.2f") and its name. Refreshed once a second;
// empty until the first refresh. Main thread.
#pragma once

#include <utility>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Utils/InstanceCounter.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace dovovo {

class DOVOVO6_EXPORT CountedInstancesView : public QWidget {
    Q_OBJECT
public:
    explicit CountedInstancesView(qtr::InstanceCounter& counter = qtr::InstanceCounter::shared(),
                                  QWidget* parent = nullptr);
    // Reads the counter's sorted list and redraws the rows (the timer calls it every second).
    void refresh();
    // The rows shown: age text and name.
    std::vector<std::pair<QString, QString>> rowTexts() const;
    // "%.2f" of an age in seconds.
    static QString ageText(double age);

private:
    qtr::InstanceCounter& counter_;
    QVBoxLayout* rows_ = nullptr;
    std::vector<std::pair<QLabel*, QLabel*>> labels_;
    QTimer timer_;
};

}  // namespace dovovo
