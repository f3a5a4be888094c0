#include "Dovovo6/Views/Properties/SymbolPicker.h"

#include <algorithm>
#include <map>
#include <set>

#include <QAbstractListModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "QTRShared2/Views/Symbols/SymbolRegistry.h"

namespace dovovo {

const std::vector<std::string>& shapeSymbolNames() {
    static const std::vector<std::string> names = {
        "drop.fill", "moon.fill", "cloud.fill", "play.fill", "stop.fill", "circle.fill", "placeholdertext.fill",
        "square.fill", "squareshape.fill", "app.fill", "rectangle.fill", "capsule.fill", "oval.fill",
        "triangle.fill", "diamond.fill", "octagon.fill", "hexagon.fill", "pentagon.fill", "seal.fill",
        "heart.fill", "star.fill", "rhombus.fill", "bolt.fill", "message.fill", "pano.fill", "cone.fill",
        "burst.fill", "capsule.portrait.fill", "oval.portrait.fill", "suit.diamond.fill", "light.panel.fill",
        "rectangle.roundedtop.fill", "rectangle.roundedbottom.fill", "arrowtriangle.left.fill",
        "arrowtriangle.right.fill", "arrowtriangle.up.fill", "arrowtriangle.down.fill"};
    return names;
}

std::vector<std::string> SymbolPicker::filteredSymbols(const std::vector<std::string>& allowed) {
    const std::set<std::string> wanted(allowed.begin(), allowed.end());
    const auto& registry = qtr::SymbolRegistry::shared();
    std::vector<std::string> out;
    for (const auto& name : registry.names())
        if (wanted.contains(name) && !registry.isPlaceholder(name)) out.push_back(name);
    std::stable_sort(out.begin(), out.end());
    return out;
}

namespace {
constexpr int kImageSide = 64;
constexpr int kPadding = 6;
constexpr int kRoleName = Qt::UserRole + 1;
}  // namespace

// The shown names; a picture is drawn the first time the view asks for it.
class SymbolPickerModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    void setNames(std::vector<std::string> names) {
        beginResetModel();
        names_ = std::move(names);
        endResetModel();
    }
    const std::vector<std::string>& names() const { return names_; }
    int drawn() const { return int(pictures_.size()); }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(names_.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(names_.size())) return {};
        const auto& name = names_[std::size_t(index.row())];
        switch (role) {
            case Qt::DisplayRole:
            case Qt::AccessibleTextRole:
            case Qt::ToolTipRole:
                return QString::fromStdString(name);
            case kRoleName:
                return QString::fromStdString(name);
            case Qt::DecorationRole: {
                auto it = pictures_.find(name);
                if (it == pictures_.end()) {
                    const QColor ink = QApplication::palette().color(QPalette::WindowText);
                    it = pictures_.emplace(name, QPixmap::fromImage(qtr::SymbolRegistry::shared().image(name, kImageSide, ink)))
                             .first;
                }
                return it->second;
            }
            default:
                return {};
        }
    }

private:
    std::vector<std::string> names_;
    mutable std::map<std::string, QPixmap> pictures_;
};

namespace {

// A cell: the picture in a rounded frame (the highlight's accent outline, otherwise a thin
// separator line), its name below on two lines at most.
class CellDelegate : public QStyledItemDelegate {
public:
    CellDelegate(const std::optional<std::string>* selected, QObject* parent)
        : QStyledItemDelegate(parent), selected_(selected) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {SymbolPicker::kCellWidth, kImageSide + 2 * kPadding + 2 * option.fontMetrics.height() + 4};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect cell = option.rect;
        const int side = kImageSide + 2 * kPadding;
        const QRect box(cell.x() + (cell.width() - side) / 2, cell.y(), side, side);
        const QPixmap picture = index.data(Qt::DecorationRole).value<QPixmap>();
        painter->drawPixmap(box.adjusted(kPadding, kPadding, -kPadding, -kPadding), picture);
        const bool highlighted = *selected_ && QString::fromStdString(**selected_) == index.data(kRoleName).toString();
        const QPalette& palette = option.palette;
        QPen pen(highlighted ? palette.color(QPalette::Highlight) : palette.color(QPalette::Mid), highlighted ? 3 : 1);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(box).adjusted(5, 5, -5, -5), 10, 10);
        painter->setPen(palette.color(QPalette::WindowText));
        const QRect text(cell.x(), box.bottom() + 2, cell.width(), 2 * option.fontMetrics.height());
        painter->drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

private:
    const std::optional<std::string>* selected_;
};

}  // namespace

SymbolPicker::SymbolPicker(std::vector<std::string> symbolNames, std::function<void(const std::string&)> onPick,
                           std::function<void()> onCancel, std::optional<std::string> selected, QWidget* parent)
    : QWidget(parent),
      symbolNames_(std::move(symbolNames)),
      onPick_(std::move(onPick)),
      onCancel_(std::move(onCancel)),
      selected_(std::move(selected)) {
    setObjectName("SymbolPicker");
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(tr("Filter:"), this);
    filter_ = new QLineEdit(this);
    filter_->setAccessibleName(tr("Filter:"));
    label->setBuddy(filter_);
    row->addWidget(label);
    row->addWidget(filter_, 1);
    column->addLayout(row);

    model_ = new SymbolPickerModel(this);
    model_->setNames(symbolNames_);
    grid_ = new QListView(this);
    grid_->setAccessibleName(tr("Symbols"));
    grid_->setViewMode(QListView::IconMode);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setMovement(QListView::Static);
    grid_->setUniformItemSizes(true);
    grid_->setSpacing(5);  // 10 points between columns
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid_->setItemDelegate(new CellDelegate(&selected_, grid_));
    grid_->setModel(model_);
    grid_->setMinimumSize(480, 380);
    grid_->setMaximumSize(800, 700);
    column->addWidget(grid_, 1);

    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        const std::string needle = text.toStdString();
        std::vector<std::string> shown;
        for (const auto& name : symbolNames_)
            if (needle.empty() || name.find(needle) != std::string::npos) shown.push_back(name);
        model_->setNames(std::move(shown));
    });
    connect(grid_, &QListView::clicked, this,
            [this](const QModelIndex& index) { select(index.data(kRoleName).toString().toStdString()); });
    // A double click anywhere on a cell picks it (the view's own signal wants the press that
    // began it on the same cell).
    grid_->viewport()->installEventFilter(this);
}

SymbolPicker::~SymbolPicker() = default;

std::vector<std::string> SymbolPicker::shownNames() const { return model_->names(); }

int SymbolPicker::picturesDrawn() const { return model_->drawn(); }

void SymbolPicker::select(const std::string& name) {
    selected_ = name;
    grid_->viewport()->update();
}

bool SymbolPicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto index = grid_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (index.isValid()) {
            const auto name = index.data(kRoleName).toString().toStdString();
            select(name);
            if (onPick_) onPick_(name);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SymbolPicker::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (onCancel_) onCancel_();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace dovovo
