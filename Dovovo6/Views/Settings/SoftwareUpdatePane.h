// The "Software Update" tab: the running version, the newest version the update feed
// offers, the time of the last check, the updater's switches and a button that starts an
// interactive check through the application. Each time the pane is shown it asks its own
// controller quietly for the newest version; a failed query leaves "..." in place. Main
// thread; the controller's answers are brought to the main thread.
#pragma once

#include <functional>
#include <memory>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRVideo2/Update/QTRUpdateController.h"

namespace dovovo {

class DOVOVO6_EXPORT SoftwareUpdatePane : public QWidget {
    Q_OBJECT
public:
    using ControllerFactory = std::function<std::shared_ptr<qtr::QTRUpdateController>()>;
    // The application's interactive check (beta wanted or not); none: the button does nothing.
    using Check = std::function<void(bool beta)>;

    static constexpr const char* kCheckForBetaUpdatesKey = "checkForBetaUpdates";

    explicit SoftwareUpdatePane(Preferences& preferences = Preferences::shared(), ControllerFactory factory = {},
                                Check check = {}, qtr::BundleInfo bundle = qtr::Bundle::main().info(),
                                QWidget* parent = nullptr);

    QLabel* currentVersionLabel() const { return current_; }
    QLabel* availableVersionLabel() const { return available_; }
    QLabel* lastCheckedLabel() const { return lastChecked_; }
    QPushButton* checkButton() const { return checkButton_; }
    const std::shared_ptr<qtr::QTRUpdateController>& controller() const { return controller_; }

    static QString versionText(const std::string& display, const std::string& number);
    static QString lastCheckedText(const std::shared_ptr<qtr::QTRUpdateController>& controller);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* defaultsSwitch(const char* key, const QString& title);
    void appeared();

    Preferences& preferences_;
    ControllerFactory factory_;
    Check check_;
    qtr::BundleInfo bundle_;
    std::shared_ptr<qtr::QTRUpdateController> controller_;
    QLabel* current_;
    QLabel* available_;
    QLabel* lastChecked_;
    QPushButton* checkButton_;
};

}  // namespace dovovo
