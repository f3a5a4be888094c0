#include "Dovovo6/Views/Properties/ApplicationsPickerView.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QString>

#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Pickers/LayerSourcePicker.h"
#include "Dovovo6/Views/Properties/InfoPill.h"
#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "Dovovo6/Views/Properties/WindowSourceRow.h"
#include "QTRShared2/Extensions/ImageOps.h"
#include "platform/screencapture/CaptureBackend.h"
#include "platform/screencapture/wayland/PortalCapture.h"
#include "platform/screencapture/wayland/PortalWindows.h"
#include "platform/screencapture/wayland/ScreenCastTokens.h"

namespace dovovo {

namespace {

std::u32string sortKey(const qtr::ApplicationMetadata& app) {
    const QString name = QString::fromStdString(app.name.value_or(""));
    return name.normalized(QString::NormalizationForm_C).toLower().toStdU32String();
}

QToolButton* symbolButton(const std::string& symbol, const QString& fallback, const QString& help, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setToolTip(help);
    b->setIconSize(QSize(16, 16));
    if (auto image = qtr::ImageOps::sfSymbol(symbol, 16, std::nullopt)) {
        b->setIcon(QIcon(QPixmap::fromImage(*image)));
    } else {
        b->setText(fallback);
    }
    return b;
}

}  // namespace

std::vector<qtr::ApplicationMetadata> sortedApplications(std::vector<qtr::ApplicationMetadata> apps) {
    std::stable_sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return sortKey(a) < sortKey(b); });
    return apps;
}

bool removeApplication(Dovovo6Store& store, const QUuid& layerID, const std::string& appID) {
    return panels::dispatchCodeOnSpec(
        store, layerID, "dispatchCodeOnSpec, action: Remove App",
        [appID](InputSpecificationState& s) {
            auto ids = sckit::appIDs(s);
            std::erase(ids, appID);
            s.setParameter("appIDs", coding::joinList(ids));
        },
        "Remove App");
}

ApplicationsPickerView::ApplicationsPickerView(Dovovo6Store& store, const QUuid& layerID, bool centered, Adder add,
                                               QWidget* parent)
    : QWidget(parent), store_(store), layerID_(layerID), centered_(centered), adder_(std::move(add)) {
    setObjectName("applicationsPicker");
    if (!adder_) adder_ = [](Dovovo6Store& s, const QUuid& p, const QUuid& l) { addApplicationsToLayer(s, p, l); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    add_ = symbolButton("plus.circle", QStringLiteral("+"), tr("Add/remove applications to record"), this);
    add_->setObjectName("addApplication");
    add_->setAccessibleName(QStringLiteral("Add Application"));
    top->addWidget(add_);
    column->addLayout(top);
    list_ = new QWidget(this);
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(list_);
    connect(add_, &QToolButton::clicked, this, [this] { addApplications(); });
    followStore(store_, this, subscriptions_, alive_, [this] { refresh(); });
    if (qtr::platform::sessionCaptureBackend() == qtr::platform::CaptureBackend::portal) {
        // The desktop's choice is kept in the tokens' file (replaced whole on each change:
        // its folder is watched).
        auto* watcher = new QFileSystemWatcher(this);
        const QString folder = QFileInfo(QString::fromStdString(qtr::platform::ScreenCastTokens().path())).absolutePath();
        QDir().mkpath(folder);
        watcher->addPath(folder);
        connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this] { refresh(); });
    }
    refresh();
}

std::optional<std::string> ApplicationsPickerView::portalWindowTitle(const InputSpecificationState& state) const {
    if (qtr::platform::sessionCaptureBackend() != qtr::platform::CaptureBackend::portal) return std::nullopt;
    const auto screen = sckit::decodeScreen(state);
    if (!screen) return std::nullopt;
    const auto key = qtr::platform::PortalCapture::sourceKey(qtr::platform::CaptureFilter::applications(screen->displayID(), {}));
    for (const auto& record : qtr::platform::ScreenCastTokens().records(key))
        if (record.key == key && record.token) return record.title.empty() ? std::string(qtr::platform::kPortalWindowTitle) : record.title;
    return std::nullopt;
}

ApplicationsPickerView::~ApplicationsPickerView() {
    *alive_ = false;
    subscriptions_.cancelAll();
}

QToolButton* ApplicationsPickerView::removeButton(const std::string& appID) const {
    for (auto* b : list_->findChildren<QToolButton*>("removeApplication"))
        if (b->property("appID").toString().toStdString() == appID) return b;
    return nullptr;
}

void ApplicationsPickerView::addApplications() {
    const auto found = panels::findLayer(store_.getState(), layerID_);
    if (found) adder_(store_, found->preset.id, found->layer.id);
}

void ApplicationsPickerView::refresh() {
    const auto found = panels::findLayer(store_.getState(), layerID_);
    setVisible(found.has_value());
    if (!found) return;
    const auto ids = sckit::appIDs(found->layer.state());
    const auto portalWindow = ids.empty() ? portalWindowTitle(found->layer.state()) : std::nullopt;
    if (built_ && ids == storedIDs_ && portalWindow == shownPortalWindow_) return;
    built_ = true;
    storedIDs_ = ids;
    shownPortalWindow_ = portalWindow;
    while (auto* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    emptyNotice_ = nullptr;
    addApplications_ = nullptr;
    portalWindowRow_ = nullptr;
    std::vector<qtr::ApplicationMetadata> apps;
    for (const auto& id : ids) apps.push_back(qtr::ApplicationMetadata::from(id));
    apps = sortedApplications(std::move(apps));
    shownIDs_.clear();
    for (const auto& app : apps) {
        shownIDs_.push_back(app.bundleID);
        auto* row = new QWidget(list_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(new qtr::ApplicationAndTitleView(app, Qt::AlignLeading, row));
        h->addStretch(1);
        auto* remove = symbolButton("minus.circle", QStringLiteral("-"),
                                    tr("Remove this application from the list of applications to record"), row);
        remove->setObjectName("removeApplication");
        remove->setProperty("appID", QString::fromStdString(app.bundleID));
        remove->setAccessibleName(QStringLiteral("Remove ") + QString::fromStdString(app.displayName()));
        const auto id = app.bundleID;
        connect(remove, &QToolButton::clicked, this, [this, id] { removeApplication(store_, layerID_, id); });
        h->addWidget(remove);
        rows_->addWidget(row);
    }
    if (!apps.empty()) return;
    if (portalWindow) {
        // On a Wayland session the layer records the one window chosen in the desktop's
        // chooser, named as the portal names it.
        auto* title = new QLabel(QString::fromStdString(*portalWindow), list_);
        title->setAlignment(centered_ ? Qt::AlignHCenter : Qt::AlignLeading);
        title->setToolTip(tr("The window the desktop shares for this layer; \"Add Applications...\" chooses another in the desktop's own dialog"));
        portalWindowRow_ = title;
        portalWindowRow_->setObjectName("portalWindow");
        portalWindowRow_->setAccessibleName(QString::fromStdString(*portalWindow));
        rows_->addWidget(portalWindowRow_);
    } else {
        emptyNotice_ = new InfoPill(
            {.text = tr("No applications chosen yet"), .alignment = centered_ ? Qt::AlignHCenter : Qt::AlignLeading},
            list_);
        rows_->addWidget(emptyNotice_);
    }
    auto* buttonRow = new QWidget(list_);
    auto* h = new QHBoxLayout(buttonRow);
    h->setContentsMargins(0, 0, 0, 0);
    if (centered_) h->addStretch(1);
    addApplications_ = new QPushButton(tr("Add Applications..."), buttonRow);
    addApplications_->setObjectName("addApplications");
    addApplications_->setAccessibleName(QStringLiteral("Add Applications..."));
    connect(addApplications_, &QPushButton::clicked, this, [this] { addApplications(); });
    h->addWidget(addApplications_);
    h->addStretch(1);
    rows_->addWidget(buttonRow);
    auto* divider = new QFrame(list_);
    divider->setFrameShape(QFrame::HLine);
    rows_->addWidget(divider);
}

}  // namespace dovovo
