#include "Dovovo6/Views/Simple/LabelAlignment.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace dovovo {

void WidestLabelKey::reduce(double& value, double nextValue) {
    double m = value <= nextValue ? nextValue : value;
    if (m < 10) m = 10;
    if (value < m) value = m;
}

double WidestLabelKey::combine(const std::vector<double>& reports) {
    if (reports.empty()) return defaultValue;
    double value = reports.front();
    for (std::size_t i = 1; i < reports.size(); ++i) reduce(value, reports[i]);
    return value;
}

GroupingOfLabels::GroupingOfLabels(QObject* parent) : QObject(parent) {}

void GroupingOfLabels::add(LabelProperty* label) {
    labels_.emplace_back(label);
    labelsChanged();
}

// The reports are gathered on a later turn of the main loop, never inside the layout pass
// that measured them.
void GroupingOfLabels::labelsChanged() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        pending_ = false;
        std::erase_if(labels_, [](const QPointer<LabelProperty>& l) { return l.isNull(); });
        std::vector<double> reports;
        for (const auto& l : labels_)
            if (l->isVisibleTo(l->window())) reports.push_back(l->reportedWidth());
        const double combined = WidestLabelKey::combine(reports);
        if (combined > maxLabelWidth_) {
            maxLabelWidth_ = combined;
            emit maxLabelWidthChanged(maxLabelWidth_);
        }
    });
}

LabelProperty::LabelProperty(GroupingOfLabels* group, QWidget* label, QWidget* parent)
    : QWidget(parent), group_(group), label_(label) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->addStretch(1);
    label_->installEventFilter(this);
    if (group_) {
        connect(group_, &GroupingOfLabels::maxLabelWidthChanged, this, [this] { apply(); });
        group_->add(this);
    }
    apply();
}

LabelProperty* LabelProperty::text(GroupingOfLabels* group, const QString& text, QWidget* parent) {
    return new LabelProperty(group, new QLabel(text), parent);
}

double LabelProperty::reportedWidth() const {
    return std::max<double>(label_->sizeHint().width(), widestWidth());
}

void LabelProperty::apply() { setMinimumWidth(static_cast<int>(std::ceil(widestWidth()))); }

bool LabelProperty::event(QEvent* event) {
    // A label whose size hint changed asks this widget for a new layout.
    if ((event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest) && group_) group_->labelsChanged();
    return QWidget::event(event);
}

bool LabelProperty::eventFilter(QObject* watched, QEvent* event) {
    if (watched == label_ && group_ &&
        (event->type() == QEvent::LayoutRequest || event->type() == QEvent::FontChange ||
         event->type() == QEvent::Show))
        group_->labelsChanged();
    return QWidget::eventFilter(watched, event);
}

IndentedHeadingView2::IndentedHeadingView2(const QString& heading, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    heading_ = new QLabel(heading, this);
    QFont bold = heading_->font();
    bold.setBold(true);
    heading_->setFont(bold);
    heading_->setAccessibleName(heading);
    column->addWidget(heading_, 0, Qt::AlignLeft);
    auto* indent = new QHBoxLayout;
    indent->setContentsMargins(20, 0, 0, 0);
    indent->addWidget(content_, 1);
    column->addLayout(indent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

}  // namespace dovovo
