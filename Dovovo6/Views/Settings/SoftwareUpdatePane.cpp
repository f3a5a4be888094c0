#include "Dovovo6/Views/Settings/SoftwareUpdatePane.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

#include "Dovovo6/Views/Properties/VerticalProps.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {

SoftwareUpdatePane::SoftwareUpdatePane(Preferences& prefs, ControllerFactory factory, Check check,
                                       qtr::BundleInfo bundle, QWidget* parent)
    : QWidget(parent), preferences_(prefs), factory_(std::move(factory)), check_(std::move(check)),
      bundle_(std::move(bundle)) {
    setObjectName("SoftwareUpdateView");
    controller_ = factory_ ? factory_() : qtr::QTRUpdateController::make();
    auto* column = new QVBoxLayout(this);
    auto* form = new VerticalProps(this);
    form->setObjectName("updateForm");
    current_ = new QLabel("1.0.0", this);
    available_ = new QLabel("...", this);
    lastChecked_ = new QLabel("...", this);
    for (auto* l : {current_, available_, lastChecked_}) l->setTextFormat(Qt::PlainText);
    current_->setAccessibleName("Current Version:");
    available_->setAccessibleName("Latest Available Version:");
    lastChecked_->setAccessibleName("Last Checked:");
    form->addRow(tr("Current Version:"), current_);
    form->addRow(tr("Latest Available Version:"), available_);
    form->addRow(tr("Last Checked:"), lastChecked_);
    form->addRow(defaultsSwitch(qtr::QTRUpdateController::kAutomaticChecksKey, tr("Update Automatically")));
    form->addRow(defaultsSwitch(qtr::QTRUpdateController::kSendProfileKey, tr("Send anonymous system profile")));
    form->addRow(defaultsSwitch(kCheckForBetaUpdatesKey, tr("Check for Beta updates")));
    checkButton_ = new QPushButton(tr("Check For Update"), this);
    checkButton_->setAccessibleName("Check For Update");
    form->addRow(checkButton_);
    column->addWidget(form);
    column->addStretch(1);
    connect(checkButton_, &QPushButton::clicked, this, [this] {
        if (!check_) return;
        check_(preferences_.userDefaults().object(kCheckForBetaUpdatesKey).value_or(true).is_boolean()
                   ? preferences_.userDefaults().object(kCheckForBetaUpdatesKey).value_or(true).get<bool>()
                   : true);
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QWidget* SoftwareUpdatePane::defaultsSwitch(const char* key, const QString& title) {
    auto* box = new QCheckBox(title, this);
    box->setAccessibleName(title);
    auto& defaults = preferences_.userDefaults();
    const auto stored = defaults.object(key);
    box->setChecked(!(stored && stored->is_boolean()) || stored->get<bool>());
    const std::string k = key;
    connect(box, &QCheckBox::clicked, this, [&defaults, k](bool on) { defaults.set(k, on); });
    return box;
}

QString SoftwareUpdatePane::versionText(const std::string& display, const std::string& number) {
    return "Version: " + QString::fromStdString(display) + ", build: " + QString::fromStdString(number);
}

QString SoftwareUpdatePane::lastCheckedText(const std::shared_ptr<qtr::QTRUpdateController>& controller) {
    const auto when = controller ? controller->lastUpdated() : std::nullopt;
    if (!when) return tr("Never");
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when->time_since_epoch()).count();
    const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds);
    const QLocale locale;
    return locale.toString(at.date(), QLocale::LongFormat) + " " + locale.toString(at.time(), "HH:mm:ss");
}

void SoftwareUpdatePane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    appeared();
}

void SoftwareUpdatePane::appeared() {
    current_->setText(versionText(bundle_.shortVersion.value_or("1.0.0"), bundle_.version.value_or("<unknown>")));
    if (!controller_) return;
    QPointer<SoftwareUpdatePane> self(this);
    std::weak_ptr<qtr::QTRUpdateController> weak = controller_;
    controller_->checkForAnAvailableUpdateNoUI([self, weak](bool found, std::optional<qtr::platform::UpdateItem> item) {
        auto controller = weak.lock();
        const bool failed = controller && !controller->lastCheckError().empty();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, found, item, failed, controller] {
                if (!self || failed) return;  // a failed query leaves "..."
                if (!found) self->available_->setText(tr("No updates available"));
                else
                    self->available_->setText(versionText(item && !item->shortVersion.empty() ? item->shortVersion : "??",
                                                          item && !item->version.empty() ? item->version : "..."));
                self->lastChecked_->setText(lastCheckedText(controller));
            },
            Qt::QueuedConnection);
    });
    lastChecked_->setText(lastCheckedText(controller_));
}

}  // namespace dovovo
