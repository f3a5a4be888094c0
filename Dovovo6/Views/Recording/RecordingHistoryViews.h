// The recording history as the user sees it: the "Recordings" button (a drop target for
// movie files) whose popover lists the finished recordings newest first, each row with its
// thumbnail, name and date (red while its file is missing or in the trash; what went wrong
// in the recording, such as a microphone that gave nothing, before the date), a preview eye
// and a menu of file actions; a header with the count and the two clean-up buttons; a
// button showing the recording folder; without recordings, "No Recordings Yet" in the list's
// place. The views change the history only through its
// actions. Main thread; thumbnails are decoded on worker threads.
//
//   auto* button = new RecordingHistoryButton(controls, RecordingFileActions::desktop(), true);
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QStringList>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/RecordingHistory.h"
#include "Dovovo6/Views/Recording/RecordingControls.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

class QMenu;
class QStackedWidget;
class QThreadPool;

namespace dovovo {

class ControlPopover;

// What the rows do with files; each defaults to the desktop's service.
struct DOVOVO6_EXPORT RecordingFileActions {
    // With the default application for the file type.
    std::function<void(const QString& path)> open;
    // A double click: as the preferences say (the application delegate), retrying a movie
    // that cannot be read yet.
    std::function<void(const QString& path)> openRecording;
    // Shows the file (or a folder) in the file manager.
    std::function<void(const QString& path)> reveal;
    std::function<void(const QString& folder)> revealFolder;
    // False with the reason when the file could not be moved to the trash. Called for the
    // movie, then for each of its companion files (V6Filenaming::companionFiles).
    std::function<bool(const QString& path, QString& error)> moveToTrash;
    std::function<void(const QString& path)> trim;
    std::function<void(const QString& path)> preview;
    std::function<void(const QString& message, const QString& detail)> alert;
    // The picture of a movie's first frame; none when it cannot be made (worker thread).
    std::function<std::optional<QImage>(const QString& path, QString& error)> thumbnail;

    static RecordingFileActions desktop();
};

// The rows' model: the history newest first (a stable sort, so entries of one date keep
// the order they were added in), thumbnails made on demand.
class DOVOVO6_EXPORT RecordingHistoryModel : public QAbstractListModel {
    Q_OBJECT
public:
    // ProblemRole: what went wrong in the recording that its movie does not show (empty: nothing).
    enum Role { RecordingRole = Qt::UserRole + 1, AvailableRole, ThumbnailRole, DateTextRole, AudioOnlyRole, ProblemRole };
    RecordingHistoryModel(RecordingFileActions actions, QObject* parent = nullptr);
    ~RecordingHistoryModel() override;

    void setHistory(const RecordingHistory& history);
    const std::vector<Recording>& rows() const { return rows_; }
    // The row's name as shown: its file's, with as much of its folder as tells it from a row
    // of another folder with the same file name.
    QString rowName(int row) const { return names_.at(static_cast<std::size_t>(row)); }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // How many thumbnails have been made (and are held).
    int thumbnailsMade() const { return thumbnailsMade_; }
    // Waits for the thumbnail work queued so far (tests, the benchmark).
    void waitForThumbnails();

signals:
    void thumbnailReady(int row);

private:
    void requestThumbnail(int row) const;
    bool available(const Recording& r) const;
    mutable QElapsedTimer trashRead_;
    mutable QStringList trashPrefixes_;
    RecordingFileActions actions_;
    std::vector<Recording> rows_;
    // The rows of each file (by its identity), made with the rows.
    std::unordered_map<std::size_t, std::vector<int>> rowsOf_;
    std::vector<QString> names_;
    // Each row's date as shown, made when first asked for.
    mutable std::vector<QString> dateTexts_;
    // By the entry's identity (its file): the picture, or none after a failure.
    mutable std::map<std::size_t, std::optional<QImage>> thumbnails_;
    int thumbnailsMade_ = 0;
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
    QThreadPool* pool_;
};

// The popover's content.
class DOVOVO6_EXPORT RecordingHistoryPopup : public QWidget {
    Q_OBJECT
public:
    RecordingHistoryPopup(RecordingControls controls, RecordingFileActions actions, QWidget* parent = nullptr);
    ~RecordingHistoryPopup() override;

    QLabel* header() const { return header_; }
    QListView* list() const { return list_; }
    // Shown in the list's place while the history is empty: "No Recordings Yet" and a line
    // on how recordings get there.
    QWidget* emptyState() const { return emptyState_; }
    RecordingHistoryModel* model() const { return model_; }
    QPushButton* clearMissingButton() const { return clearMissing_; }
    QPushButton* clearAllButton() const { return clearAll_; }
    QPushButton* openFolderButton() const { return openFolder_; }
    // The actions of a row, in menu order (shared by its context and action menus). They act
    // on the row's recording as it was when the menu opened: rows that move while it is open
    // (a recording ends, a trimmed copy is added) do not change which file they reach.
    QMenu* actionMenu(int row, QWidget* parent);
    // Follows the history now (it also does on the next turn after every change).
    void refresh();
    // The actions of the row now at `row` (a double click, the keys, the eye).
    void openRow(int row);
    void revealRow(int row);
    void trashRow(int row);
    void trimRow(int row);
    void previewRow(int row);
    // The menus' actions on one recording; one whose file is gone does nothing but say so.
    void openFile(const Recording& recording);
    void reveal(const Recording& recording);
    // Off the main thread, the movie with its companion files; the entry goes once the movie
    // is in the trash, and a failure names the file and the reason while the entry stays (a
    // companion that stayed behind is named too).
    void trash(const Recording& recording);
    void trim(const Recording& recording);
    void openRecordingsFolder();
    // Moves to the trash still running (tests).
    int pendingTrashes() const { return static_cast<int>(trashing_->size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<Recording> recordingAt(int row) const;
    // True while the file is still where the recording says (and, with `inPlace`, not in the
    // trash); otherwise the user is told it is gone.
    bool fileIsThere(const Recording& recording, bool inPlace);
    RecordingControls controls_;
    RecordingFileActions actions_;
    std::shared_ptr<ObservableValue<RecordingHistory>> history_;
    qtr::rx::CancellableSet subscriptions_;
    QLabel* header_ = nullptr;
    QListView* list_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* emptyState_ = nullptr;
    RecordingHistoryModel* model_ = nullptr;
    QPushButton* clearMissing_ = nullptr;
    QPushButton* clearAll_ = nullptr;
    QPushButton* openFolder_ = nullptr;
    // The files being moved to the trash (shared with the workers' answers).
    std::shared_ptr<std::set<QString>> trashing_ = std::make_shared<std::set<QString>>();
};

// The toolbar's "Recordings" button: opens a fresh popup each time; files dropped on it join
// the history when they open as media with an audio or a video track.
class DOVOVO6_EXPORT RecordingHistoryButton : public QToolButton {
    Q_OBJECT
public:
    RecordingHistoryButton(RecordingControls controls, RecordingFileActions actions, bool showLabel,
                           QWidget* parent = nullptr);
    ~RecordingHistoryButton() override;

    ControlPopover* popover() const { return popover_; }
    RecordingHistoryPopup* popup() const;
    // What a drop of these URLs does: prints "Receive: " with the list, then adds each file
    // that opens as media and is available (off the main thread, in the order the checks end);
    // the files that do not open as media are named in one alert once the checks are done.
    // True when at least one URL named a regular file outside the trash.
    bool receive(const QList<QUrl>& urls);
    // Checks still running (tests).
    int pendingChecks() const { return *pending_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void openPopup();
    RecordingControls controls_;
    RecordingFileActions actions_;
    ControlPopover* popover_ = nullptr;
    std::shared_ptr<int> pending_ = std::make_shared<int>(0);
};

}  // namespace dovovo
