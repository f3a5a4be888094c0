#include "QTRVideo2/Capture2/WindowPicking/SCKitPickerView2.h"

#include <algorithm>

#include <QHideEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Capture2/V2Logging.h"
#include "platform/screencapture/CaptureBackend.h"

namespace qtr {

namespace {
constexpr int kRowSpacing = 8;
constexpr int kColumnSpacing = 8;

std::string describeList(const SCKitPickerView2::Candidates& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + list[i]->description();
    return out + "]";
}
}  // namespace

SCKitPickerView2::SCKitPickerView2(ScreenCaptureKind kind, std::function<void(const PickerResult&)> completionHandler,
                                   StreamsProvider streamsProvider, QWidget* underSearchBar,
                                   std::shared_ptr<rx::Scheduler> scheduler, QWidget* parent)
    : QWidget(parent),
      kind_(kind),
      enableMultipleSelection_(kind != ScreenCaptureKind::singleWindow),
      completionHandler_(std::move(completionHandler)),
      streamsProvider_(std::move(streamsProvider)),
      syncTiming_(std::make_unique<PickerRefreshObservable>(std::move(scheduler))) {
    auto* stack = new QVBoxLayout(this);
    search_ = new SearchBar("Search", this);
    stack->addWidget(search_);
    if (underSearchBar) {
        underSearchBar->setParent(this);
        stack->addWidget(underSearchBar, 0, Qt::AlignHCenter);
    }
    if (platform::sessionCaptureBackend() == platform::CaptureBackend::portal) {
        // The list below can hold no window of another application: said, not left empty.
        auto* notice = new QLabel(tr("This is a Wayland session: the desktop lists its windows to no application, so "
                                     "none are listed here. A window is chosen in the desktop's own dialog, which a "
                                     "window layer's \"Choose...\" opens."),
                                  this);
        notice->setObjectName("waylandNotice");
        notice->setWordWrap(true);
        stack->addWidget(notice);
    }
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(false);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_ = new QWidget;
    grid_->setAccessibleName("Candidates");
    scroll_->setWidget(grid_);
    stack->addWidget(scroll_, 1);
    confirm_ = new QPushButton("Confirm Selection", this);
    confirm_->setAccessibleName("Confirm Selection");
    confirm_->setDefault(true);
    stack->addWidget(confirm_, 0, Qt::AlignHCenter);

    connect(search_, &QLineEdit::textChanged, this, [this] {
        relayout();
        updateCaptures();
    });
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateCaptures(); });
    connect(confirm_, &QPushButton::clicked, this, [this] { confirmSelection(); });
    updateConfirm();
}

SCKitPickerView2::~SCKitPickerView2() {
    stop();
    *alive_ = false;
}

SCKitPickerView2::Candidates SCKitPickerView2::filteredStreams() const {
    const std::string term = search_->text().toStdString();
    Candidates out;
    for (const auto& s : streams_)
        if (s->matchesSearchTerm(term)) out.push_back(s);
    return out;
}

QString SCKitPickerView2::searchText() const { return search_->text(); }
void SCKitPickerView2::setSearchText(const QString& text) { search_->setText(text); }

void SCKitPickerView2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!loaded_) firstLoad();
    relayout();
    updateCaptures();
}

void SCKitPickerView2::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimising hides the window spontaneously; that is not the view going away.
    if (!event->spontaneous() && loaded_) stop();
}

void SCKitPickerView2::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
    updateCaptures();
}

void SCKitPickerView2::firstLoad() {
    loaded_ = true;
    QTR_LOG_INFO(V2Logging::picking(), "Getting initial list of things to stream...");
    std::weak_ptr<bool> alive = alive_;
    QPointer<SCKitPickerView2> self(this);
    counterSubscription_ = syncTiming_->refreshCounterPublisher().sink([alive, self](const std::int64_t&) {
        QTR_LOG_VERBOSE(V2Logging::picking(), "Refreshing streams for view...");
        mainQueue().post([alive, self] {
            if (alive.expired() || !self || self->stopped_) return;
            self->syncStreams();
        });
    });
    syncTiming_->syncSometimePlease();
}

void SCKitPickerView2::syncStreams() {
    syncTiming_->setBusy(true);
    struct Unbusy {
        PickerRefreshObservable& pacer;
        ~Unbusy() { pacer.setBusy(false); }
    } unbusy{*syncTiming_};
    if (!streamsProvider_) return;
    Candidates answer;
    try {
        answer = streamsProvider_();
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(V2Logging::picking(), "Could not sync streams: {}", e.what());
        return;
    }
    bool changed = false;
    for (auto& candidate : answer) {
        if (!candidate) continue;
        const auto id = candidate->uniqueID();
        const bool known = std::any_of(streams_.begin(), streams_.end(),
                                       [&](const auto& held) { return held->uniqueID() == id; });
        if (known) continue;  // the new object is dropped, never started
        streams_.push_back(candidate);
        makeCell(candidate);
        changed = true;
    }
    if (changed) {
        relayout();
        updateCaptures();
        emit streamsChanged();
    }
}

PickerStreamCell* SCKitPickerView2::makeCell(const std::shared_ptr<StreamForPickable>& stream) {
    PickerStreamCell* cell = nullptr;
    if (auto window = std::dynamic_pointer_cast<StreamForWindow>(stream)) cell = new WindowStreamView(window, grid_);
    else if (auto app = std::dynamic_pointer_cast<StreamForApplication>(stream)) cell = new ApplicationStreamView(app, grid_);
    if (!cell) return nullptr;
    cells_[stream.get()] = cell;
    std::weak_ptr<StreamForPickable> weak = stream;
    connect(cell, &PickerStreamCell::clicked, this, [this, weak] {
        auto s = weak.lock();
        if (!s) return;
        beforeLastClick_.clear();
        for (const auto& held : streams_) beforeLastClick_[held.get()] = held->selected();
        lastClicked_ = s.get();
        handleSelectionOfStream(*s);
    });
    connect(cell, &PickerStreamCell::doubleClicked, this, [this, weak] {
        auto s = weak.lock();
        if (!s) return;
        QTR_LOG_DEBUG(V2Logging::picking(), "Double tap on stream: {}", s->description());
        // The first click of the pair already ran the selection rule: undo it.
        if (lastClicked_ == s.get())
            for (const auto& held : streams_) {
                auto it = beforeLastClick_.find(held.get());
                if (it != beforeLastClick_.end()) held->setSelected(it->second);
            }
        lastClicked_ = nullptr;
        confirmSelection(s);
    });
    cell->hide();
    return cell;
}

void SCKitPickerView2::relayout() {
    const Size view = PickerWindowCaptureSystem::thumbnailViewSize();
    const int available = std::max(1, scroll_->viewport()->width());
    const auto shown = filteredStreams();
    int cellWidth = static_cast<int>(view.width) + 12, cellHeight = static_cast<int>(view.height) + 12;
    for (const auto& s : shown)
        if (auto* cell = cellFor(*s)) {
            const QSize hint = cell->sizeHint();
            cellWidth = std::max(cellWidth, hint.width());
            cellHeight = std::max(cellHeight, hint.height());
        }
    const int columns = std::max(1, (available + kColumnSpacing) / (cellWidth + kColumnSpacing));
    const int rows = (static_cast<int>(shown.size()) + columns - 1) / columns;
    const int usedWidth = columns * cellWidth + (columns - 1) * kColumnSpacing;
    const int left = std::max(0, (available - usedWidth) / 2);
    for (auto& [key, cell] : cells_) cell->hide();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        auto* cell = cellFor(*shown[i]);
        if (!cell) continue;
        const int row = static_cast<int>(i) / columns, column = static_cast<int>(i) % columns;
        cell->setGeometry(left + column * (cellWidth + kColumnSpacing), row * (cellHeight + kRowSpacing), cellWidth,
                          cellHeight);
        cell->show();
    }
    grid_->resize(available, std::max(1, rows * cellHeight + std::max(0, rows - 1) * kRowSpacing));
}

void SCKitPickerView2::updateCaptures() {
    if (stopped_ || !isVisible()) return;
    const QRect inView(QPoint(0, scroll_->verticalScrollBar()->value()), scroll_->viewport()->size());
    for (const auto& s : streams_) {
        auto* cell = cellFor(*s);
        const bool visible = cell && cell->isVisibleTo(grid_) && cell->geometry().intersects(inView);
        if (visible && !s->isRegistered()) {
            std::weak_ptr<StreamForPickable> weak = s;
            s->startThumbnailCapture([weak](std::optional<std::string> error) {
                auto held = weak.lock();
                if (error && held)
                    QTR_LOG_ERROR(V2Logging::picking(), "Could not start capture for stream: {}, error: {}",
                                  held->description(), *error);
            });
        } else if (!visible && s->hasStream()) {
            s->cleanupStreamAndStop();
        }
    }
}

std::vector<PickerStreamCell*> SCKitPickerView2::visibleCells() const {
    std::vector<PickerStreamCell*> out;
    const QRect inView(QPoint(0, scroll_->verticalScrollBar()->value()), scroll_->viewport()->size());
    for (const auto& s : streams_)
        if (auto* cell = cellFor(*s); cell && cell->isVisibleTo(grid_) && cell->geometry().intersects(inView))
            out.push_back(cell);
    return out;
}

PickerStreamCell* SCKitPickerView2::cellFor(const StreamForPickable& stream) const {
    auto it = cells_.find(&stream);
    return it == cells_.end() ? nullptr : it->second;
}

void SCKitPickerView2::handleSelectionOfStream(StreamForPickable& stream) {
    if (!enableMultipleSelection_) {
        for (const auto& s : streams_)
            if (s->selected()) {
                QTR_LOG_DEBUG(V2Logging::picking(), "Deselecting {}", s->description());
                s->setSelected(false);
            }
    }
    stream.setSelected(!stream.selected());
    QTR_LOG_DEBUG(V2Logging::picking(), "Selecting {}. Its state is now: {}", stream.description(),
                  stream.selected() ? "true" : "false");
    updateConfirm();
    emit streamsChanged();
}

void SCKitPickerView2::confirmSelection(const std::shared_ptr<StreamForPickable>& stream) {
    handleSelectionOfStream(*stream);
    confirmSelection();
}

void SCKitPickerView2::confirmSelection() {
    auto result = makePickResultFromSelected();
    if (!result) return;  // nothing selected: the press does nothing
    if (completionHandler_) completionHandler_(*result);
}

std::optional<PickerResult> SCKitPickerView2::makePickResultFromSelected() const {
    Candidates selected;
    for (const auto& s : streams_)
        if (s->selected()) selected.push_back(s);
    QTR_LOG_DEBUG(V2Logging::picking(), "Making pick result from selected: {}. Kind: {}", describeList(selected),
                  description(kind_));
    if (kind_ == ScreenCaptureKind::applications) {
        PickerResult r;
        r.kind = ScreenCaptureKind::applications;
        for (const auto& s : selected) {
            auto one = s->makePickerResult();
            if (!one.applicationIds.empty()) r.applicationIds.push_back(one.applicationIds.front());
        }
        return r;
    }
    if (kind_ == ScreenCaptureKind::singleWindow && !selected.empty() &&
        std::dynamic_pointer_cast<StreamForWindow>(selected.front()))
        return selected.front()->makePickerResult();
    return std::nullopt;
}

void SCKitPickerView2::updateConfirm() {
    const bool any = std::any_of(streams_.begin(), streams_.end(), [](const auto& s) { return s->selected(); });
    confirm_->setEnabled(any);
}

void SCKitPickerView2::stop() {
    if (stopped_) return;
    stopped_ = true;
    QTR_LOG_INFO(V2Logging::picking(), "Picker view .onDisappear()");
    for (const auto& s : streams_) s->cleanupStreamAndStop();
    counterSubscription_.cancel();
    syncTiming_->stop();
}

}  // namespace qtr
