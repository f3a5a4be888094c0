// The picker's content: a search field, optional content under it, a scrolling grid of
// live thumbnail cells and "Confirm Selection".
//
//   auto* view = new qtr::SCKitPickerView2(qtr::ScreenCaptureKind::singleWindow,
//       [](const qtr::PickerResult& r) { ... },             // the pick
//       [&] { return asPickables(system.initPickerForSingleWindow()); },
//       nullptr);                                            // nothing under the search field
//
// The candidate list is read when the view is first shown and again on every refresh of
// its pacer (at most every 2 s, never while a read runs); new candidates (by uniqueID) are
// appended, none is ever removed while the view lives. Only cells in view capture: a cell
// scrolled away or filtered out by the search stops its candidate's capture, and starts a
// new one when it comes back. Selection lives in the candidates: the window picker keeps
// one selected, the application picker toggles. A click selects, a double click picks.
// "Confirm Selection" is disabled while nothing is selected. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRVideo2/Capture2/PickerResult.h"
#include "QTRVideo2/Capture2/WindowPicking/PickerRefreshObservable.h"
#include "QTRVideo2/Capture2/WindowPicking/PickerWindowCaptureSystem.h"
#include "QTRVideo2/QTRVideo2Export.h"

class QPushButton;
class QScrollArea;

namespace qtr {

class QTR_VIDEO2_EXPORT SCKitPickerView2 : public QWidget {
    Q_OBJECT
public:
    using Candidates = std::vector<std::shared_ptr<StreamForPickable>>;
    // May throw: the error is logged and the candidates stay as they were.
    using StreamsProvider = std::function<Candidates()>;

    // `underSearchBar` (may be null) is shown under the search field. `scheduler` paces the
    // refreshes (the main queue when null).
    SCKitPickerView2(ScreenCaptureKind kind, std::function<void(const PickerResult&)> completionHandler,
                     StreamsProvider streamsProvider, QWidget* underSearchBar,
                     std::shared_ptr<rx::Scheduler> scheduler = nullptr, QWidget* parent = nullptr);
    ~SCKitPickerView2() override;

    ScreenCaptureKind kind() const { return kind_; }
    bool enableMultipleSelection() const { return enableMultipleSelection_; }
    const Candidates& streams() const { return streams_; }
    // The candidates the search lets through, in list order.
    Candidates filteredStreams() const;
    QString searchText() const;
    void setSearchText(const QString& text);
    PickerRefreshObservable& syncTiming() { return *syncTiming_; }

    // Reads the provider and appends the candidates not yet known.
    void syncStreams();
    // The selection rule for one click on `stream`.
    void handleSelectionOfStream(StreamForPickable& stream);
    // A double click: the rule for `stream`, then confirm.
    void confirmSelection(const std::shared_ptr<StreamForPickable>& stream);
    // Hands the selection's result to the completion handler (nothing for the window picker
    // with no window selected).
    void confirmSelection();
    std::optional<PickerResult> makePickResultFromSelected() const;
    // Cleans up every candidate's capture and stops the pacer; done once when the view goes
    // off screen.
    void stop();

    // The cell of a candidate (null when it has none).
    PickerStreamCell* cellFor(const StreamForPickable& stream) const;
    // Cells that are shown and in view now.
    std::vector<PickerStreamCell*> visibleCells() const;
    QPushButton* confirmButton() const { return confirm_; }

signals:
    // After a sync changed the list, and after a selection changed.
    void streamsChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    void updateCaptures();
    void updateConfirm();
    void firstLoad();
    PickerStreamCell* makeCell(const std::shared_ptr<StreamForPickable>& stream);

    ScreenCaptureKind kind_;
    bool enableMultipleSelection_;
    std::function<void(const PickerResult&)> completionHandler_;
    StreamsProvider streamsProvider_;
    std::unique_ptr<PickerRefreshObservable> syncTiming_;
    Candidates streams_;
    std::map<const StreamForPickable*, PickerStreamCell*> cells_;
    // The selection before the last single click, so a double click picks what the user
    // saw rather than what the first click of the pair toggled.
    std::map<const StreamForPickable*, bool> beforeLastClick_;
    const StreamForPickable* lastClicked_ = nullptr;
    SearchBar* search_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* grid_ = nullptr;
    QPushButton* confirm_ = nullptr;
    bool loaded_ = false;
    bool stopped_ = false;
    rx::Cancellable counterSubscription_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qtr
