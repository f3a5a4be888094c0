#include "Dovovo6/Views/DebugViews/StoreView.h"

#include <algorithm>

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "QTRShared2/Views/Kit/Look.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"

namespace dovovo {

namespace {

// A text line: a label named as it reads.
QLabel* line(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    qtr::kit::name(label, text);
    return label;
}

void setLine(QLabel* label, const QString& text) {
    if (label->text() == text) return;
    label->setText(text);
    qtr::kit::name(label, text);
}

constexpr int numberWidth = 40;
constexpr int timeWidth = 100;
constexpr int columnSpacing = 10;

// Items left to right at their preferred widths (never wider than the line), going on to a
// new line when the next does not fit; each line's items centred on it, the last item at the
// trailing edge of its line.
class FlowRow final : public QLayout {
public:
    explicit FlowRow(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    ~FlowRow() override {
        while (auto* item = takeAt(0)) delete item;
    }
    void insertWidget(int index, QWidget* widget) {
        addChildWidget(widget);
        items_.insert(items_.begin() + std::clamp(index, 0, count()), new QWidgetItem(widget));
        invalidate();
    }
    void addItem(QLayoutItem* item) override { items_.push_back(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return index >= 0 && index < count() ? items_[index] : nullptr; }
    QLayoutItem* takeAt(int index) override {
        if (index < 0 || index >= count()) return nullptr;
        auto* item = items_[index];
        items_.erase(items_.begin() + index);
        return item;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override {
        int width = 0, height = 0, shown = 0;
        for (auto* item : items_) {
            if (item->isEmpty()) continue;
            width += item->sizeHint().width();
            height = std::max(height, item->sizeHint().height());
            ++shown;
        }
        return {width + std::max(0, shown - 1) * gap(), height};
    }
    QSize minimumSize() const override {
        int width = 0, height = 0;
        for (auto* item : items_) {
            if (item->isEmpty()) continue;
            width = std::max(width, item->minimumSize().width());
            height = std::max(height, item->sizeHint().height());
        }
        return {width, height};
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        place(rect, true);
    }

private:
    int gap() const { return spacing() >= 0 ? spacing() : 6; }
    // Lays the items out in RECT (moving them when APPLY); the height used.
    int place(const QRect& rect, bool apply) const {
        std::vector<QLayoutItem*> shown;
        for (auto* item : items_)
            if (!item->isEmpty()) shown.push_back(item);
        const int room = std::max(1, rect.width());
        auto widthOf = [room](QLayoutItem* item) { return std::min(item->sizeHint().width(), room); };
        int top = rect.y();
        std::size_t first = 0;
        while (first < shown.size()) {
            // The items of this line: at least one, then as many as fit.
            std::size_t end = first + 1;
            int used = widthOf(shown[first]);
            while (end < shown.size() && used + gap() + widthOf(shown[end]) <= room) used += gap() + widthOf(shown[end++]);
            int height = 0;
            for (std::size_t i = first; i < end; ++i) height = std::max(height, shown[i]->sizeHint().height());
            if (apply) {
                int x = rect.x();
                for (std::size_t i = first; i < end; ++i) {
                    const QSize size(widthOf(shown[i]), std::min(shown[i]->sizeHint().height(), height));
                    if (i + 1 == shown.size()) x = std::max(x, rect.x() + room - size.width());
                    shown[i]->setGeometry(QRect(QPoint(x, top + (height - size.height()) / 2), size));
                    x += size.width() + gap();
                }
            }
            top += height + (end < shown.size() ? gap() : 0);
            first = end;
        }
        return top - rect.y();
    }
    std::vector<QLayoutItem*> items_;
};

}  // namespace

// ---------------------------------------------------------------- chip

FilteredOutView::FilteredOutView(Exclusion exclude, std::function<void(const Exclusion&)> onDelete, QWidget* parent)
    : QFrame(parent), exclude_(std::move(exclude)) {
    setObjectName("FilteredOutView");
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Highlight));
    colours.setColor(QPalette::WindowText, colours.color(QPalette::HighlightedText));
    setPalette(colours);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    const QString text = QString::fromStdString(exclude_.text);
    remove_ = new QPushButton(this);
    remove_->setFlat(true);
    remove_->setIcon(qtr::SymbolRegistry::shared().icon("xmark"));
    remove_->setIconSize(QSize(12, 12));
    remove_->setFixedSize(18, 18);
    qtr::kit::name(remove_, "Remove exclusion " + text);
    row->addWidget(remove_);
    // Its full text when there is room; narrower (clipped) in a 300-point column.
    auto* label = line(text, this);
    label->setMinimumWidth(1);
    row->addWidget(label);
    row->addStretch(1);
    connect(remove_, &QPushButton::clicked, this, [this, onDelete = std::move(onDelete)] { onDelete(exclude_); });
}

// ---------------------------------------------------------------- exclusion editor

StoreExclusionEditor::StoreExclusionEditor(ExclusionList& exclusions, qtr::UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), exclusions_(exclusions), defaults_(defaults) {
    auto* row = new FlowRow(this);
    row_ = row;
    auto* label = new QLabel("Exclude:", this);
    field_ = new QLineEdit(this);
    field_->setFixedWidth(150);
    label->setBuddy(field_);
    qtr::kit::name(field_, "Exclude:");
    field_->setText(QString::fromStdString(defaults_.value<std::string>(tagKey, "")));
    common_ = new QPushButton("Add Common Exclusions", this);
    row->addWidget(label);
    row->addWidget(field_);
    row->addWidget(common_);
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& text) { defaults_.set(tagKey, text.toStdString()); });
    // The list adds nothing for an empty text or one it holds; the field keeps its text.
    connect(field_, &QLineEdit::returnPressed, this, [this] { exclusions_.add(field_->text().toStdString()); });
    connect(common_, &QPushButton::clicked, this, [this] {
        exclusions_.add(Exclusion{QUuid::createUuid(), commonExclusion, Exclusion::Mode::always()});
    });
    QPointer<StoreExclusionEditor> self(this);
    changes_ = exclusions_.changes().sink([self](const std::vector<Exclusion>&) {
        if (self) self->rebuildChips();
    });
    rebuildChips();
}

std::vector<FilteredOutView*> StoreExclusionEditor::chips() const {
    std::vector<FilteredOutView*> shown;
    for (int i = 0; i < row_->count(); ++i)
        if (auto* chip = qobject_cast<FilteredOutView*>(row_->itemAt(i)->widget())) shown.push_back(chip);
    return shown;
}

void StoreExclusionEditor::rebuildChips() {
    for (int i = row_->count() - 1; i >= 0; --i) {
        auto* chip = qobject_cast<FilteredOutView*>(row_->itemAt(i)->widget());
        if (!chip) continue;
        delete row_->takeAt(i);
        chip->hide();
        chip->deleteLater();
    }
    // Between the field and the button, in list order.
    int at = row_->indexOf(common_);
    for (const auto& exclusion : exclusions_.exclusions()) {
        auto* chip = new FilteredOutView(
            exclusion,
            [this](const Exclusion& e) {
                // Removing rebuilds the chips, this one included: leave its click first.
                QMetaObject::invokeMethod(this, [this, e] { exclusions_.remove(e); }, Qt::QueuedConnection);
            },
            this);
        static_cast<FlowRow*>(row_)->insertWidget(at++, chip);
        chip->show();
    }
}

// ---------------------------------------------------------------- history

StoreStateHistory::StoreStateHistory(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    tapped_ = new QLabel(this);
    tapped_->setTextFormat(Qt::PlainText);
    tapped_->setWordWrap(true);
    tapped_->hide();
    tappedLine_ = new QFrame(this);
    tappedLine_->setFrameShape(QFrame::HLine);
    tappedLine_->hide();
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    grid_ = new QWidget(this);
    grid_->setMinimumWidth(240);  // with the scroll bar and margins the view fits a 300-point column
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->setRange(0, 0);
    body->addWidget(grid_, 1);
    body->addWidget(bar_);
    column->addWidget(tapped_);
    column->addWidget(tappedLine_);
    column->addLayout(body, 1);
    rowHeight_ = fontMetrics().height() + 4;
    connect(bar_, &QScrollBar::valueChanged, this, [this] { fill(); });
    setMinimumHeight(rowHeight_ * 4);
}

QString StoreStateHistory::timeText(std::chrono::system_clock::time_point time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    // The locale's clock time with seconds, without the zone.
    static const QString format = [] {
        QString f = QLocale().timeFormat(QLocale::LongFormat);
        f.remove('t');
        return f.trimmed();
    }();
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms).time(), format);
}

void StoreStateHistory::setRows(std::vector<Row> rows) {
    rows_ = std::move(rows);
    fill();
}

QLabel* StoreStateHistory::actionLabel(int visibleRow) const {
    if (visibleRow < 0 || visibleRow >= static_cast<int>(labels_.size())) return nullptr;
    return labels_[visibleRow].action->isVisible() || !isVisible() ? labels_[visibleRow].action : nullptr;
}

void StoreStateHistory::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutRows();
}

void StoreStateHistory::wheelEvent(QWheelEvent* event) {
    const int steps = event->angleDelta().y() / 120;
    bar_->setValue(bar_->value() - steps * 3);
    event->accept();
}

bool StoreStateHistory::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        for (const auto& row : labels_)
            if (watched == row.action && !row.action->text().isEmpty()) {
                tapped_->setText(row.action->text());
                qtr::kit::name(tapped_, row.action->text());
                tapped_->show();
                tappedLine_->show();
                return true;
            }
    }
    if (event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void StoreStateHistory::layoutRows() {
    const int wanted = std::max(1, grid_->height() / rowHeight_ + 1);
    while (static_cast<int>(labels_.size()) < wanted) {
        RowLabels row{new QLabel(grid_), new QLabel(grid_), new QLabel(grid_)};
        for (auto* l : {row.num, row.time, row.action}) {
            l->setTextFormat(Qt::PlainText);
            l->installEventFilter(this);
        }
        row.action->setCursor(Qt::PointingHandCursor);
        labels_.push_back(row);
    }
    while (static_cast<int>(labels_.size()) > wanted) {
        for (auto* l : {labels_.back().num, labels_.back().time, labels_.back().action}) delete l;
        labels_.pop_back();
    }
    const int actionX = numberWidth + columnSpacing + timeWidth + columnSpacing;
    for (int i = 0; i < static_cast<int>(labels_.size()); ++i) {
        const int y = i * rowHeight_;
        labels_[i].num->setGeometry(0, y, numberWidth, rowHeight_ - 4);
        labels_[i].time->setGeometry(numberWidth + columnSpacing, y, timeWidth, rowHeight_ - 4);
        labels_[i].action->setGeometry(actionX, y, std::max(10, grid_->width() - actionX), rowHeight_ - 4);
    }
    fill();
}

void StoreStateHistory::fill() {
    const int visible = std::max(1, grid_->height() / rowHeight_);
    bar_->setRange(0, std::max(0, static_cast<int>(rows_.size()) - visible));
    bar_->setPageStep(visible);
    const int first = bar_->value();
    for (int i = 0; i < static_cast<int>(labels_.size()); ++i) {
        const auto index = static_cast<std::size_t>(first + i);
        const bool shown = index < rows_.size();
        auto& row = labels_[i];
        if (shown) {
            setLine(row.num, QString::number(rows_[index].num));
            setLine(row.time, timeText(rows_[index].time));
            setLine(row.action, rows_[index].action);
        }
        for (auto* l : {row.num, row.time, row.action}) l->setVisible(shown);
    }
}

// ---------------------------------------------------------------- store view

StoreView::StoreView(qtr::rx::Publisher<std::shared_ptr<Dovovo6Store>> stores, qtr::UserDefaults* defaults,
                     QWidget* parent)
    : QWidget(parent), defaults_(defaults ? *defaults : qtr::UserDefaults::standard()) {
    setObjectName("StoreView");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    auto* header = new QHBoxLayout;
    header_ = line("Store (0)", this);
    auto* searchLabel = new QLabel("Search:", this);
    search_ = new QLineEdit(this);
    searchLabel->setBuddy(search_);
    qtr::kit::name(search_, "Search:");
    search_->setText(QString::fromStdString(defaults_.value<std::string>(searchKey, "")));
    resize_ = new QPushButton("Resize", this);
    search_->setMinimumWidth(40);
    header->addWidget(header_);
    header->addWidget(searchLabel);
    header->addWidget(search_, 1);
    header->addWidget(resize_);
    column->addLayout(header);
    editorSlot_ = new QWidget(this);
    auto* slot = new QVBoxLayout(editorSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(editorSlot_);
    history_ = new StoreStateHistory(this);
    column->addWidget(history_, 1);

    redraw_.setSingleShot(true);
    redraw_.setInterval(100);
    connect(&redraw_, &QTimer::timeout, this, [this] { redrawNow(); });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        defaults_.set(searchKey, text.toStdString());
        redrawNow();
    });
    connect(resize_, &QPushButton::clicked, this, [this] { resizeWindow(); });

    // A store given later (the window opened before start-up made it) begins the log then.
    std::weak_ptr<bool> alive = alive_;
    stores_ = stores.sink([this, alive](const std::shared_ptr<Dovovo6Store>& store) {
        if (alive.expired() || log_ || !store) return;
        QMetaObject::invokeMethod(this, [this, alive, store] {
            if (!alive.expired() && !log_) begin(store);
        });
    });
    redrawNow();
}

StoreView::~StoreView() = default;

void StoreView::begin(const std::shared_ptr<Dovovo6Store>& store) {
    log_ = StoreStateLoggingBin::make(*store, keepAtMost, &defaults_);
    editor_ = new StoreExclusionEditor(log_->exclusions(), defaults_, editorSlot_);
    editorSlot_->layout()->addWidget(editor_);
    std::weak_ptr<bool> alive = alive_;
    historyChanges_ = log_->historyChanged().sink([this, alive](std::size_t) {
        if (!alive.expired()) scheduleRedraw();
    });
    exclusionChanges_ = log_->exclusions().changes().sink([this, alive](const std::vector<Exclusion>&) {
        if (!alive.expired()) redrawNow();
    });
    redrawNow();
}

void StoreView::scheduleRedraw() {
    if (!redraw_.isActive()) redraw_.start();
}

void StoreView::redrawNow() {
    redraw_.stop();
    if (!log_) {
        setLine(header_, "Store (0)");
        history_->setRows({});
        return;
    }
    setLine(header_, QString("Store (%1)").arg(log_->history().size()));
    std::vector<StoreStateHistory::Row> rows;
    const auto kept = log_->filteredHistory(search_->text().toStdString(), log_->exclusions());
    rows.reserve(kept.size());
    for (const auto& entry : kept)
        rows.push_back({entry.get().num, entry.get().timestamp, QString::fromStdString(entry.get().action)});
    history_->setRows(std::move(rows));
}

QRect StoreView::resizedFrame(const QRect& available) {
    return QRect(0, available.top(), 300, std::max(1, available.height() - 38));
}

void StoreView::resizeWindow() {
    QWidget* host = window();
    if (!host || !host->isWindow()) return;
    QScreen* screen = host->screen();
    if (!screen) return;
    const QRect frame = resizedFrame(screen->availableGeometry());
    // The frame includes the title bar and borders the window manager adds.
    const QRect outer = host->frameGeometry(), inner = host->geometry();
    const int extraW = outer.width() - inner.width(), extraH = outer.height() - inner.height();
    host->move(frame.topLeft());
    host->resize(std::max(1, frame.width() - extraW), std::max(1, frame.height() - extraH));
}

}  // namespace dovovo
