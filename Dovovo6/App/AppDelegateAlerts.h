// Non-modal alerts that do not pile up: one window per kind (its title, say); asking again
// while that window is open puts the newest text into it and raises it.
//
//   OneAlertPerKind alerts([&] { return mainWindow; });
//   alerts.show("Could not record", "No preset is selected.");   // main thread
#pragma once

#include <functional>
#include <map>

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

class DOVOVO6_EXPORT OneAlertPerKind {
public:
    explicit OneAlertPerKind(std::function<QWidget*()> parent = {}) : parent_(std::move(parent)) {}
    // The window shows `title` as its message and `text` under it.
    QMessageBox* show(const QString& title, const QString& text, QMessageBox::Icon icon = QMessageBox::Warning);
    // The open window of that kind, or none.
    QMessageBox* window(const QString& title) const;
    int openCount() const;

private:
    std::function<QWidget*()> parent_;
    std::map<QString, QPointer<QMessageBox>> boxes_;
};

}  // namespace dovovo
