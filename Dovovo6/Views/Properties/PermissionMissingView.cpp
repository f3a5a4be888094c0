#include "Dovovo6/Views/Properties/PermissionMissingView.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "Dovovo6/Views/Properties/ViewMetrics.h"
#include "QTRShared2/AskPermissions/Trust.h"
#include "platform/permissions/PermissionProbes.h"

namespace dovovo {

DesktopSettings DesktopSettings::system() {
    DesktopSettings s;
    s.available = [] {
        for (const char* program : {"gnome-control-center", "systemsettings", "systemsettings5"})
            if (!qtr::platform::findExecutable(program).empty()) return true;
        return false;
    };
    s.openPermission = [](qtr::AskPermissionTarget target) { qtr::openPreferences(target); };
    s.openSound = [] { qtr::Trust::openSoundSettings(); };
    return s;
}

QString PermissionMissingView::permissionName(qtr::AskPermissionTarget target) {
    switch (target) {
        case qtr::AskPermissionTarget::microphone: return QStringLiteral("Microphone");
        case qtr::AskPermissionTarget::camera: return QStringLiteral("Camera");
        case qtr::AskPermissionTarget::screen: return QStringLiteral("Screen Recording");
        case qtr::AskPermissionTarget::accessibility: return QStringLiteral("Accessibility");
        case qtr::AskPermissionTarget::applescript: return QStringLiteral("AppleScript");
    }
    return {};
}

QString PermissionMissingView::whatToCheck(qtr::AskPermissionTarget target) {
    switch (target) {
        case qtr::AskPermissionTarget::camera:
            return tr("Check that the camera is connected and that your user may open it (the video group owns "
                      "/dev/video*).");
        case qtr::AskPermissionTarget::microphone:
            return tr("Check that the sound server is running and that the microphone is neither muted nor disabled "
                      "in the sound settings.");
        case qtr::AskPermissionTarget::accessibility:
            return tr("Check that your user may read the input devices (XInput2).");
        default:
            return tr("Check the desktop's privacy settings.");
    }
}

PermissionMissingView::PermissionMissingView(qtr::AskPermissionTarget target, bool showSubtext, const QString& subtext,
                                             bool horizontal, DesktopSettings settings, QWidget* parent)
    : QWidget(parent), target_(target), settings_(std::move(settings)) {
    setObjectName("permissionMissing");
    setToolTip(subtext);
    QBoxLayout* parts = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout) : new QVBoxLayout;
    // The box sits in the sections' inset; its rows 8 in from its edge.
    setContentsMargins(metrics::sectionPadding());
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(8, 4, 8, 4);
    outer->addLayout(parts, 1);
    title_ = new QLabel(permissionName(target) + tr(" permission not granted"), this);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    title_->setWordWrap(true);  // "Microphone permission not granted" is wider than the narrowest panel
    parts->addWidget(title_);
    if (showSubtext) {
        auto* sub = new QLabel(subtext + QStringLiteral(" ") + whatToCheck(target), this);
        sub->setWordWrap(true);
        parts->addWidget(sub);
    }
    if (horizontal) parts->addStretch(1);
    grant_ = new QPushButton(tr("Grant"), this);
    grant_->setAccessibleName(permissionName(target) + QStringLiteral(" Grant"));
    grant_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    parts->addWidget(grant_, 0, horizontal ? Qt::Alignment() : Qt::AlignLeft);
    problem_ = new QLabel(this);
    problem_->setWordWrap(true);
    problem_->hide();
    parts->addWidget(problem_);
    if (!horizontal) outer->addStretch(0);
    connect(grant_, &QPushButton::clicked, this, [this] {
        // A click that cannot open anything says so, with what to look at instead.
        if (!settings_.available || !settings_.available()) {
            problem_->setText(tr("No desktop settings program (GNOME Settings or KDE System Settings) is installed. ") +
                              whatToCheck(target_));
            problem_->show();
            return;
        }
        problem_->hide();
        if (settings_.openPermission) settings_.openPermission(target_);
    });
}

void PermissionMissingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(contentsRect()).adjusted(1, 1, -1, -1), 4, 4);
    QColor fill(Qt::yellow);
    fill.setAlphaF(0.2f);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(Qt::yellow, 2));
    painter.drawPath(shape);
}

}  // namespace dovovo
