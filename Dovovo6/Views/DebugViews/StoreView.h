// The "Store State" window's content: the application store's action log.
//
//   header     "Store (N)" (every kept entry, also those an exclusion hides), "Search:", "Resize"
//   exclusions "Exclude:" (Return adds its text), one chip per exclusion whose button
//              "Remove exclusion <text>" removes it, "Add Common Exclusions"
//   history    the action text last clicked, then the rows of the log's filtered history:
//              number, time, action text, newest first
//
// The search text persists under "storeSearchString", the exclusion being typed under
// "exclusionTag". The log begins when the view has a store: at once when the store
// publisher gives one, else when it later does (the header shows "Store (0)" meanwhile).
// The rows are a fixed set of labels filled from the scroll position, so a full log of
// 1000 entries costs only the rows on screen; the actions of 100 ms redraw once. Main thread.
//
//   auto* view = new StoreView(context.optionalStorePublisher, &qtr::UserDefaults::standard());
#pragma once

#include <memory>
#include <vector>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/StoreLog/StoreStateLoggingBin.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

namespace dovovo {

// One exclusion as a chip: its text and a button that asks for its removal.
class DOVOVO6_EXPORT FilteredOutView : public QFrame {
    Q_OBJECT
public:
    FilteredOutView(Exclusion exclude, std::function<void(const Exclusion&)> onDelete, QWidget* parent = nullptr);
    QPushButton* removeButton() const { return remove_; }

private:
    Exclusion exclude_;
    QPushButton* remove_ = nullptr;
};

// The "Exclude:" field, the chips and "Add Common Exclusions", in that order on one line when
// they fit; in a narrower column they go on to further lines (each control at its own width,
// the button at the trailing edge of its line) rather than being cut.
class DOVOVO6_EXPORT StoreExclusionEditor : public QWidget {
    Q_OBJECT
public:
    StoreExclusionEditor(ExclusionList& exclusions, qtr::UserDefaults& defaults, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    QPushButton* addCommonButton() const { return common_; }
    // The chips shown, in list order.
    std::vector<FilteredOutView*> chips() const;
    static constexpr const char* tagKey = "exclusionTag";
    static constexpr const char* commonExclusion = "lastSeenFrameSize";

private:
    void rebuildChips();
    ExclusionList& exclusions_;
    qtr::UserDefaults& defaults_;
    QLineEdit* field_ = nullptr;
    QLayout* row_ = nullptr;
    QPushButton* common_ = nullptr;
    qtr::rx::Cancellable changes_;
};

// The rows of the filtered history, drawn by a fixed set of labels.
class DOVOVO6_EXPORT StoreStateHistory : public QWidget {
    Q_OBJECT
public:
    explicit StoreStateHistory(QWidget* parent = nullptr);

    // The rows to show, newest first (a copy of what the log's filter kept).
    struct Row {
        std::uint64_t num = 0;
        std::chrono::system_clock::time_point time;
        QString action;
    };
    void setRows(std::vector<Row> rows);
    const std::vector<Row>& rows() const { return rows_; }
    // The action text clicked last; empty before any click.
    QString tappedText() const { return tapped_->text(); }
    // The row labels of the first visible row (tests).
    QLabel* actionLabel(int visibleRow) const;
    QScrollBar* scrollBar() const { return bar_; }
    static QString timeText(std::chrono::system_clock::time_point time);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutRows();
    void fill();
    std::vector<Row> rows_;
    QLabel* tapped_ = nullptr;
    QFrame* tappedLine_ = nullptr;
    QWidget* grid_ = nullptr;
    QScrollBar* bar_ = nullptr;
    struct RowLabels {
        QLabel* num;
        QLabel* time;
        QLabel* action;
    };
    std::vector<RowLabels> labels_;
    int rowHeight_ = 18;
};

class DOVOVO6_EXPORT StoreView : public QWidget {
    Q_OBJECT
public:
    // `stores`: the application store, now and each later one (the first begins the log).
    explicit StoreView(qtr::rx::Publisher<std::shared_ptr<Dovovo6Store>> stores, qtr::UserDefaults* defaults = nullptr,
                       QWidget* parent = nullptr);
    ~StoreView() override;

    static constexpr const char* searchKey = "storeSearchString";
    static constexpr std::size_t keepAtMost = 1000;

    const std::shared_ptr<StoreStateLoggingBin>& log() const { return log_; }
    QString headerText() const { return header_->text(); }
    QLineEdit* searchField() const { return search_; }
    QPushButton* resizeButton() const { return resize_; }
    StoreExclusionEditor* exclusionEditor() const { return editor_; }
    StoreStateHistory* history() const { return history_; }
    // Draws what is pending now (the view does it on its own at most 100 ms after a change).
    void redrawNow();

    // The frame (title bar included) Resize gives a window on a screen whose free area is
    // `available`: x 0, the free area's top, 300 wide, 38 shorter than the free area.
    static QRect resizedFrame(const QRect& available);
    // Moves and sizes the hosting window; nothing without a window or screen.
    void resizeWindow();

private:
    void begin(const std::shared_ptr<Dovovo6Store>& store);
    void scheduleRedraw();
    qtr::UserDefaults& defaults_;
    std::shared_ptr<StoreStateLoggingBin> log_;
    QLabel* header_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* resize_ = nullptr;
    QWidget* editorSlot_ = nullptr;
    StoreExclusionEditor* editor_ = nullptr;
    StoreStateHistory* history_ = nullptr;
    QTimer redraw_;
    qtr::rx::Cancellable stores_;
    qtr::rx::Cancellable historyChanges_;
    qtr::rx::Cancellable exclusionChanges_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
