#include "QTRVideo2/AreaSelection/StepperField.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>

namespace qtr {

namespace {
constexpr int kRowSpacing = 8;
}  // namespace

// ---- StepperField ----

QString StepperField::text(double value) {
    if (!std::isfinite(value)) return {};
    return QLocale().toString(value, 'f', 0);
}

StepperField::StepperField(const QString& title, Binding<double> value, bool alignToControl, double minWidth,
                           double maxWidth, StepperRange range, std::function<void(bool)> onFocusChange,
                           QWidget* parent)
    : QWidget(parent), value_(std::move(value)), alignToControl_(alignToControl), range_(range),
      onFocusChange_(std::move(onFocusChange)) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(kRowSpacing);
    // The label keeps its ideal size: never truncated, never wrapped.
    label_ = new QLabel(title, this);
    label_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row_->addWidget(label_, 0, Qt::AlignVCenter);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Enter Value"));
    field_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    field_->setMinimumWidth(static_cast<int>(std::min(minWidth, maxWidth)));
    field_->setMaximumWidth(static_cast<int>(maxWidth));
    field_->installEventFilter(this);
    row_->addWidget(field_, 0, Qt::AlignVCenter);
    connect(field_, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        double v = QLocale().toDouble(field_->text(), &ok);
        if (!ok) v = field_->text().toDouble(&ok);
        if (ok && std::isfinite(v) && value_.set) value_.set(v);
        refresh();
    });
    refresh();
}

void StepperField::refresh() {
    if (!field_->hasFocus() && value_.get) field_->setText(text(value_.get()));
}

int StepperField::controlOffset() const {
    const QMargins m = row_->contentsMargins();
    return m.left() + label_->sizeHint().width() + row_->spacing();
}

bool StepperField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && onFocusChange_) {
        if (event->type() == QEvent::FocusIn) onFocusChange_(true);
        if (event->type() == QEvent::FocusOut) onFocusChange_(false);
    }
    return false;
}

// ---- StepperColumnLayout ----

StepperColumnLayout::StepperColumnLayout(QWidget* parent) : QLayout(parent) {}

StepperColumnLayout::~StepperColumnLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void StepperColumnLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* StepperColumnLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* StepperColumnLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

int StepperColumnLayout::offsetOf(QLayoutItem* item) {
    auto* stepper = dynamic_cast<StepperField*>(item->widget());
    return stepper && stepper->alignToControl() ? -stepper->controlOffset() : 0;
}

QSize StepperColumnLayout::sizeHint() const {
    // The shared edge lies as far in as the deepest hanging label reaches.
    int guide = 0, right = 0, height = 0, shown = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        guide = std::max(guide, -offsetOf(item));
    }
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        right = std::max(right, guide + offsetOf(item) + s.width());
        height += s.height();
        ++shown;
    }
    const QMargins m = contentsMargins();
    const int gaps = shown > 1 ? (shown - 1) * std::max(0, spacing()) : 0;
    return QSize(right + m.left() + m.right(), height + gaps + m.top() + m.bottom());
}

void StepperColumnLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect r = rect.marginsRemoved(contentsMargins());
    int guide = 0;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) guide = std::max(guide, -offsetOf(item));
    int y = r.top();
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const QSize s = item->sizeHint();
        item->setGeometry(QRect(QPoint(r.left() + guide + offsetOf(item), y), s));
        y += s.height() + std::max(0, spacing());
    }
}

}  // namespace qtr
