#include "QTRVideo2/Capture2Views/ApplicationMetadata.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "QTRVideo2/Capture2/V2Logging.h"
#include "platform/desktop/DesktopEntry.h"

namespace qtr {

ApplicationMetadata ApplicationMetadata::from(const std::optional<std::string>& bundleID) {
    if (!bundleID) {
        QTR_LOG_INFO(V2Logging::ui(), "NO ICON: ApplicationMetadata.from(bundleID: nil)");
        return {"", std::string(), std::nullopt};
    }
    if (bundleID->empty()) {
        QTR_LOG_INFO(V2Logging::ui(), "NO ICON: ApplicationMetadata.from(bundleID: is empty)");
        return {"", std::string(), std::nullopt};
    }
    const auto path = platform::ApplicationDirectory::findApplication(*bundleID);
    if (!path) {
        QTR_LOG_WARNING(V2Logging::ui(), "Could not get URL for bundle ID: {} - so can't load app", *bundleID);
        return {*bundleID, std::nullopt, std::nullopt};
    }
    const auto entry = platform::DesktopEntry::load(*path);
    ApplicationMetadata meta{*bundleID, std::nullopt, std::nullopt};
    if (entry) {
        if (auto name = entry->localizedValue("Name")) meta.name = *name;
        if (auto iconName = entry->value("Icon")) {
            if (auto file = platform::ApplicationDirectory::findIcon(*iconName, 64)) {
                QIcon icon(QString::fromStdString(file->string()));
                if (!icon.isNull()) meta.icon = icon;
            }
            if (!meta.icon) {
                QIcon themed = QIcon::fromTheme(QString::fromStdString(*iconName));
                if (!themed.isNull()) meta.icon = themed;
            }
        }
    }
    if (!meta.icon) {
        QTR_LOG_INFO(V2Logging::ui(), "NO ICON: ApplicationMetadata. Bundle ID: {}. From app path: {}", *bundleID,
                     path->string());
    }
    return meta;
}

bool operator==(const ApplicationMetadata& a, const ApplicationMetadata& b) {
    if (a.bundleID != b.bundleID || a.name != b.name) return false;
    if (a.icon.has_value() != b.icon.has_value()) return false;
    return !a.icon || a.icon->cacheKey() == b.icon->cacheKey();
}

std::size_t ApplicationMetadata::hashValue() const {
    std::size_t h = std::hash<std::string>{}(bundleID);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(name.has_value());
    if (name) mix(std::hash<std::string>{}(*name));
    mix(icon.has_value());
    if (icon) mix(std::hash<qint64>{}(icon->cacheKey()));
    return h;
}

std::string ApplicationMetadata::displayName() const { return name ? *name : "Unknown App " + bundleID; }

ApplicationAndTitleView::ApplicationAndTitleView(ApplicationMetadata appMeta, Qt::Alignment textAlignment,
                                                 QWidget* parent)
    : ApplicationAndTitleView(std::move(appMeta), std::nullopt, textAlignment, parent) {}

ApplicationAndTitleView::ApplicationAndTitleView(ApplicationMetadata appMeta, std::optional<std::string> windowTitle,
                                                 Qt::Alignment textAlignment, QWidget* parent)
    : QWidget(parent), appMeta_(std::move(appMeta)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    if (appMeta_.icon) {
        icon_ = new QLabel(this);
        icon_->setFixedSize(32, 32);
        icon_->setAlignment(Qt::AlignCenter);
        icon_->setPixmap(appMeta_.icon->pixmap(QSize(32, 32), devicePixelRatioF()));
        row->addWidget(icon_, 0, Qt::AlignVCenter);
    }
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    name_ = new QLabel(QString::fromStdString(appMeta_.displayName()), this);
    name_->setAlignment(textAlignment);
    name_->setTextFormat(Qt::PlainText);
    name_->setAccessibleName("Application name");
    column->addWidget(name_);
    if (windowTitle) {
        title_ = new QLabel(this);
        title_->setAlignment(textAlignment);
        title_->setTextFormat(Qt::PlainText);
        QFont small = title_->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        title_->setFont(small);
        title_->setAccessibleName("Window title");
        column->addWidget(title_);
    }
    row->addLayout(column, 1);
}

QString ApplicationAndTitleView::nameText() const { return QString::fromStdString(appMeta_.displayName()); }
bool ApplicationAndTitleView::showsIcon() const { return icon_ != nullptr; }

namespace {
// The second line shows when the title and the name differ (both absent counts as equal).
std::optional<std::string> secondLine(const ApplicationMetadata& meta, const std::optional<std::string>& title) {
    if (title == meta.name) return std::nullopt;
    return title ? *title : std::string("Unknown");
}
}  // namespace

ApplicationWindowAndTitleView::ApplicationWindowAndTitleView(ApplicationMetadata appMeta,
                                                             std::optional<std::string> windowTitle,
                                                             Qt::Alignment textAlignment, QWidget* parent)
    : ApplicationAndTitleView(appMeta, secondLine(appMeta, windowTitle), textAlignment, parent),
      windowTitle_(std::move(windowTitle)) {
    elideTitle();
}

std::optional<QString> ApplicationWindowAndTitleView::titleText() const {
    auto line = secondLine(appMeta_, windowTitle_);
    if (!line) return std::nullopt;
    return QString::fromStdString(*line);
}

void ApplicationWindowAndTitleView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elideTitle();
}

void ApplicationWindowAndTitleView::elideTitle() {
    // Both lines end with an ellipsis where the row is narrower than they are, their starts
    // readable, the whole text in their tooltips, never cut at the row's edge.
    const int width = std::max(40, this->width() - (icon_ ? icon_->width() + 6 : 0));
    auto elide = [width](QLabel* line, const QString& full) {
        line->setText(QFontMetrics(line->font()).elidedText(full, Qt::ElideRight, width));
        line->setToolTip(full);
        line->setMinimumWidth(0);
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    };
    elide(name_, nameText());
    if (title_) elide(title_, titleText().value_or(QString()));
}

}  // namespace qtr
