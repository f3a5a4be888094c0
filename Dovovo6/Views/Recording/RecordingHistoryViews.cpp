#include "Dovovo6/Views/Recording/RecordingHistoryViews.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>

#include "Dovovo6/App/DesktopOpenAlerts.h"
#include "Dovovo6/Views/Recording/ControlPopover.h"
#include "Dovovo6/Views/Recording/RecordingButton.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Recording/V6Filenaming.h"
#include "QTRShared2/Extensions/FileManager.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Views/Kit/Alerts.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"
#include "platform/desktop/Trash.h"
#include "platform/desktop/XdgDirs.h"
#include "platform/media/MovieFirstFrame.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace dovovo {

namespace {

constexpr int kRowHeight = 40;
constexpr int kThumbWidth = 48;
constexpr int kThumbHeight = 30;
constexpr int kButtonSide = 22;

QString fileNameOf(const Recording& r) {
    const auto url = r.fileURL();
    if (!url || url->isEmpty()) return QStringLiteral("Unknown");
    const QString name = QFileInfo(url->toLocalFile()).fileName();
    return name.isEmpty() ? url->toString() : name;
}

QString pathOf(const Recording& r) {
    const auto url = r.fileURL();
    if (!url || !url->isLocalFile()) return {};
    return url->toLocalFile();
}

// Each row's name: the file's, and where two rows of different folders have one name, as
// much of its folder as tells it from the others ("Movies/Recording.mp4" beside
// "Desktop/Recording.mp4"; "a/Movies/..." beside "b/Movies/..." when those end alike).
std::vector<QString> rowNames(const std::vector<Recording>& rows) {
    std::vector<QString> names;
    std::map<QString, std::vector<std::size_t>> byName;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        names.push_back(fileNameOf(rows[i]));
        byName[names.back()].push_back(i);
    }
    for (const auto& [name, same] : byName) {
        if (same.size() < 2) continue;
        std::vector<QStringList> folders;
        for (std::size_t i : same) {
            const QString path = pathOf(rows[i]);
            folders.push_back(path.isEmpty() ? QStringList() : QFileInfo(path).absolutePath().split('/', Qt::SkipEmptyParts));
        }
        // The trailing folders of a row, `depth` of them.
        const auto tail = [](const QStringList& parts, qsizetype depth) {
            return parts.mid(std::max<qsizetype>(0, parts.size() - depth)).join('/');
        };
        for (std::size_t k = 0; k < same.size(); ++k) {
            const QStringList& mine = folders[k];
            if (mine.isEmpty()) continue;
            qsizetype depth = 1;
            for (; depth < mine.size(); ++depth) {
                bool apart = true;
                for (std::size_t o = 0; o < same.size() && apart; ++o)
                    if (o != k && folders[o] != mine && tail(folders[o], depth) == tail(mine, depth)) apart = false;
                if (apart) break;
            }
            // Two entries of one file stay as they are: no folder tells them apart.
            bool otherFolder = false;
            for (std::size_t o = 0; o < same.size(); ++o) otherFolder = otherFolder || folders[o] != mine;
            if (otherFolder) names[same[k]] = tail(mine, depth) + '/' + name;
        }
    }
    return names;
}

QString dateText(const Recording& r) {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(r.date.time_since_epoch()).count());
    const QLocale locale;
    return locale.toString(when.date(), QLocale::ShortFormat) + ", " + locale.toString(when.time(), QLocale::ShortFormat);
}

// Where the eye and the menu buttons of a row are drawn.
QRect eyeRect(const QRect& row) {
    return QRect(row.right() - 2 * kButtonSide - 10, row.center().y() - kButtonSide / 2, kButtonSide, kButtonSide);
}
QRect menuRect(const QRect& row) {
    return QRect(row.right() - kButtonSide - 4, row.center().y() - kButtonSide / 2, kButtonSide, kButtonSide);
}

// The row symbols, drawn once per name, size and colour.
QImage symbolImage(const char* name, int pixels, const QColor& colour) {
    static std::map<std::tuple<std::string, int, QRgb>, QImage> cache;
    const auto key = std::make_tuple(std::string(name), pixels, colour.rgba());
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    QImage image = qtr::SymbolRegistry::shared().image(name, pixels, colour);
    cache.emplace(key, image);
    return image;
}

class RecordingRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(std::max(option.rect.width(), 380), kRowHeight);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        o.text.clear();
        o.icon = QIcon();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        const QRect r = option.rect.adjusted(2, 2, -2, -2);
        // The file is looked at afresh on every draw: one that vanished is red now.
        const bool available = index.data(RecordingHistoryModel::AvailableRole).toBool();
        const QImage thumb = index.data(RecordingHistoryModel::ThumbnailRole).value<QImage>();
        const QRect thumbBox(r.left(), r.center().y() - kThumbHeight / 2, kThumbWidth, kThumbHeight);
        const QColor text = option.palette.color(QPalette::Text);
        if (!thumb.isNull()) {
            QSize fitted = thumb.size().scaled(thumbBox.size(), Qt::KeepAspectRatio);
            QRect target(QPoint(0, 0), fitted);
            target.moveCenter(thumbBox.center());
            p->drawImage(target, thumb);
        } else {
            const char* symbol = index.data(RecordingHistoryModel::AudioOnlyRole).toBool() ? "waveform" : "ellipsis";
            const QImage placeholder = symbolImage(symbol, kThumbHeight, text);
            QRect target(QPoint(0, 0), QSize(kThumbHeight, kThumbHeight));
            target.moveCenter(thumbBox.center());
            p->drawImage(target, placeholder);
        }
        const int textLeft = thumbBox.right() + 8;
        const int textRight = eyeRect(r).left() - 6;
        QFont nameFont = option.font;
        QFont dateFont = option.font;
        dateFont.setPointSizeF(dateFont.pointSizeF() * 0.85);
        const QColor nameColour = available ? text : tint::missing;
        QColor dateColour = available ? option.palette.color(QPalette::PlaceholderText) : tint::missing;
        const QFontMetrics nm(nameFont), dm(dateFont);
        const QRect nameRect(textLeft, r.top() + 1, std::max(0, textRight - textLeft), nm.height());
        const QString name = nm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideLeft, nameRect.width());
        p->setFont(nameFont);
        p->setPen(nameColour);
        p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);
        p->setFont(dateFont);
        p->setPen(dateColour);
        const QRect dateRect(textLeft, nameRect.bottom() + 1, std::max(0, textRight - textLeft), dm.height());
        // What went wrong in the recording (a microphone that gave nothing) comes before the
        // date, so that it is what stays when the line is cut to the row (the tip has it whole).
        const QString note = index.data(RecordingHistoryModel::ProblemRole).toString();
        const QString date = index.data(RecordingHistoryModel::DateTextRole).toString();
        p->drawText(dateRect, Qt::AlignLeft | Qt::AlignVCenter,
                    dm.elidedText(note.isEmpty() ? date : note + QString::fromUtf8(" \u00B7 ") + date, Qt::ElideRight,
                                  dateRect.width()));
        // The eye and the menu, dimmed while the file is not available.
        const QColor buttons = available ? text : option.palette.color(QPalette::Disabled, QPalette::Text);
        p->drawImage(eyeRect(r).adjusted(3, 3, -3, -3), symbolImage("eye", 16, buttons));
        p->drawImage(menuRect(r).adjusted(3, 3, -3, -3), symbolImage("ellipsis", 16, buttons));
    }
};

}  // namespace

RecordingFileActions RecordingFileActions::desktop() {
    RecordingFileActions a;
    // Each says so in an alert when the desktop cannot do it.
    a.open = [](const QString& path) { openFileOrSay(path); };
    a.openRecording = a.open;
    a.reveal = [](const QString& path) { revealItemOrSay(path); };
    a.revealFolder = [](const QString& folder) { openFolderOrSay(folder); };
    a.moveToTrash = [](const QString& path, QString& error) {
        std::string why;
        if (qtr::platform::moveToTrash(path.toStdString(), why)) return true;
        error = QString::fromStdString(why);
        if (!error.isEmpty()) error[0] = error[0].toUpper();
        if (!error.endsWith('.')) error += '.';
        return false;
    };
    a.alert = [](const QString& message, const QString& detail) {
        qtr::kit::Alert alert{.message = message, .informativeText = detail};
        auto* box = qtr::kit::makeAlert(nullptr, alert);
        box->setWindowTitle(message);
        box->open();
    };
    a.thumbnail = [](const QString& path, QString& error) -> std::optional<QImage> {
        std::string why;
        auto frame = qtr::platform::readFirstFrame(path.toStdString(), why, 256);
        if (!frame) {
            error = QString::fromStdString(why);
            return std::nullopt;
        }
        QImage image(frame->pixels.data(), frame->width, frame->height, frame->width * 4,
                     QImage::Format_ARGB32_Premultiplied);
        return image.copy();
    };
    return a;
}

// ---- Model ----

namespace {
// The decoders of every history list. It lives as long as the process and is never waited
// for: a model going away (a popup opened again) must not hold the main thread for a
// decode still running, which ends on its own and finds its model gone.
QThreadPool* thumbnailPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        // Decoding yields to everything else, the drawing of the list on the main thread
        // first: on a busy machine two decoders at normal priority took turns from it.
        p->setThreadPriority(QThread::IdlePriority);
        return p;
    }();
    return pool;
}
}  // namespace

RecordingHistoryModel::RecordingHistoryModel(RecordingFileActions actions, QObject* parent)
    : QAbstractListModel(parent), actions_(std::move(actions)), pool_(thumbnailPool()) {}

// The work already queued sees the new generation and returns without decoding.
RecordingHistoryModel::~RecordingHistoryModel() { ++*generation_; }

void RecordingHistoryModel::setHistory(const RecordingHistory& history) {
    std::vector<Recording> sorted = history.recordings;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Recording& a, const Recording& b) { return a.date > b.date; });
    if (sorted == rows_) return;
    beginResetModel();
    rows_ = std::move(sorted);
    rowsOf_.clear();
    dateTexts_.assign(rows_.size(), QString());
    names_ = rowNames(rows_);
    for (std::size_t i = 0; i < rows_.size(); ++i) rowsOf_[rows_[i].id()].push_back(static_cast<int>(i));
    endResetModel();
}

int RecordingHistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RecordingHistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(rows_.size())) return {};
    const Recording& r = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return names_[static_cast<std::size_t>(index.row())];
        case Qt::AccessibleDescriptionRole:
        case DateTextRole: {
            // Formatted once per row: every draw of a row asks again.
            QString& text = dateTexts_[static_cast<std::size_t>(index.row())];
            if (text.isNull()) text = dateText(r);
            return text;
        }
        case Qt::ToolTipRole:
            return r.problem.empty() ? pathOf(r) : pathOf(r) + "\n" + QString::fromStdString(r.problem);
        case RecordingRole: return QVariant::fromValue(r);
        case AvailableRole: return available(r);
        case AudioOnlyRole: return r.isAudioOnly;
        case ProblemRole: return QString::fromStdString(r.problem);
        case ThumbnailRole: {
            if (r.isAudioOnly || !r.fileURL()) return QImage();
            auto found = thumbnails_.find(r.id());
            if (found == thumbnails_.end()) {
                requestThumbnail(index.row());
                return QImage();
            }
            return found->second ? *found->second : QImage();
        }
        default: return {};
    }
}

void RecordingHistoryModel::requestThumbnail(int row) const {
    const Recording& r = rows_[static_cast<std::size_t>(row)];
    const std::size_t id = r.id();
    thumbnails_[id] = std::nullopt;  // asked for; empty until it arrives
    // What lies in the movie's place when it is no file of its own is not read as the
    // movie (a link leads elsewhere).
    if (!actions_.thumbnail || !r.fileIsThere()) return;
    const QString path = pathOf(r);
    const QString shown = r.fileURL()->toString();
    auto make = actions_.thumbnail;
    std::weak_ptr<int> generation = generation_;
    const int asked = *generation_;
    QPointer<RecordingHistoryModel> self(const_cast<RecordingHistoryModel*>(this));
    pool_->start([make, path, shown, id, generation, asked, self] {
        {
            auto g = generation.lock();
            if (!g || *g != asked) return;
        }
        QString error;
        std::optional<QImage> image = path.isEmpty() ? std::nullopt : make(path, error);
        if (!image) {
            if (path.isEmpty()) error = QStringLiteral("not a local file");
            std::printf("Error getting thumbnail for %s: %s\n", shown.toUtf8().constData(), error.toUtf8().constData());
            std::fflush(stdout);
            return;
        }
        // Scaled on the worker to what the row draws (twice over, for dense screens).
        QImage picture = image->scaled(QSize(kThumbWidth * 2, kThumbHeight * 2), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        qtr::mainQueue().post([self, id, picture] {
            if (!self) return;
            self->thumbnails_[id] = picture;
            ++self->thumbnailsMade_;
            // The rows of this file, looked up rather than found by hashing every entry.
            const auto rows = self->rowsOf_.find(id);
            if (rows == self->rowsOf_.end()) return;
            for (const int i : rows->second) {
                const QModelIndex at = self->index(i);
                emit self->dataChanged(at, at, {ThumbnailRole});
                emit self->thumbnailReady(i);
            }
        });
    });
}

void RecordingHistoryModel::waitForThumbnails() { pool_->waitForDone(); }

bool RecordingHistoryModel::available(const Recording& r) const {
    // The file is looked at on every call; the trash folders (from the mount table) are
    // read again at most every two seconds, since rows are drawn many times a second.
    const auto url = r.fileURL();
    if (!url || !r.fileIsThere()) return false;
    if (!trashRead_.isValid() || trashRead_.elapsed() > 2000) {
        trashPrefixes_.clear();
        for (const auto& folder : qtr::platform::XdgDirs::trashFolders())
            trashPrefixes_ << QUrl::fromLocalFile(QString::fromStdString(folder.string()) + "/").toString(QUrl::FullyEncoded);
        trashRead_.start();
    }
    const QString text = url->toString(QUrl::FullyEncoded);
    for (const auto& prefix : trashPrefixes_)
        if (text.startsWith(prefix)) return false;
    return true;
}

// ---- Popup ----

RecordingHistoryPopup::RecordingHistoryPopup(RecordingControls controls, RecordingFileActions actions, QWidget* parent)
    : QWidget(parent), controls_(std::move(controls)), actions_(std::move(actions)) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(12, 10, 12, 10);
    auto* headerRow = new QHBoxLayout;
    header_ = new QLabel(this);
    header_->setObjectName("historyHeader");
    headerRow->addWidget(header_);
    headerRow->addStretch(1);
    clearMissing_ = new QPushButton(tr("Clear Missing"), this);
    clearAll_ = new QPushButton(tr("Clear All"), this);
    for (auto* b : {clearMissing_, clearAll_}) {
        QFont f = b->font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        b->setFont(f);
        headerRow->addWidget(b);
    }
    v->addLayout(headerRow);
    model_ = new RecordingHistoryModel(actions_, this);
    list_ = new QListView(this);
    list_->setObjectName("recordingHistoryList");
    list_->setAccessibleName("Recording History");
    list_->setModel(model_);
    list_->setItemDelegate(new RecordingRowDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setMinimumSize(380, 400);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);
    // Without recordings the list's place holds a line on how they get there.
    emptyState_ = new QWidget(this);
    emptyState_->setObjectName("recordingHistoryEmpty");
    auto* empty = new QVBoxLayout(emptyState_);
    empty->setContentsMargins(24, 0, 24, 0);
    empty->addStretch(1);
    auto* emptyTitle = new QLabel(tr("No Recordings Yet"), emptyState_);
    QFont titleFont = emptyTitle->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    emptyTitle->setFont(titleFont);
    emptyTitle->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyTitle);
    auto* emptyLine = new QLabel(tr("Each recording appears here when you stop it, newest first."), emptyState_);
    emptyLine->setAlignment(Qt::AlignCenter);
    emptyLine->setWordWrap(true);
    emptyLine->setForegroundRole(QPalette::PlaceholderText);
    empty->addSpacing(6);
    empty->addWidget(emptyLine);
    empty->addStretch(1);
    pages_ = new QStackedWidget(this);
    pages_->addWidget(list_);
    pages_->addWidget(emptyState_);
    v->addWidget(pages_, 1);
    v->addSpacing(10);
    openFolder_ = new QPushButton(tr("Open Recordings Folder"), this);
    v->addWidget(openFolder_, 0, Qt::AlignHCenter);

    connect(clearMissing_, &QPushButton::clicked, this, [this] {
        if (controls_.history) controls_.history->dispatch(RecordingHistoryAction(RecordingHistoryAction::ClearMissing{}));
    });
    connect(clearAll_, &QPushButton::clicked, this, [this] {
        if (controls_.history) controls_.history->dispatch(RecordingHistoryAction(RecordingHistoryAction::ClearAll{}));
    });
    connect(openFolder_, &QPushButton::clicked, this, &RecordingHistoryPopup::openRecordingsFolder);
    connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) { openRow(index.row()); });
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = list_->indexAt(at);
        if (!index.isValid()) return;
        auto* menu = actionMenu(index.row(), this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list_->viewport()->mapToGlobal(at));
    });
    if (controls_.history) {
        history_ = controls_.history->historyObservable();
        subscriptions_.insert(history_->objectDidChange.sink([this](const auto&) { refresh(); }));
    }
    refresh();
}

RecordingHistoryPopup::~RecordingHistoryPopup() { subscriptions_.cancelAll(); }

void RecordingHistoryPopup::refresh() {
    const RecordingHistory history = history_ ? history_->current() : RecordingHistory{};
    header_->setText(QString("Recording History (%1)").arg(static_cast<long long>(history.recordings.size())));
    model_->setHistory(history);
    pages_->setCurrentWidget(history.recordings.empty() ? emptyState_ : static_cast<QWidget*>(list_));
    list_->viewport()->update();
}

std::optional<Recording> RecordingHistoryPopup::recordingAt(int row) const {
    if (row < 0 || row >= static_cast<int>(model_->rows().size())) return std::nullopt;
    return model_->rows()[static_cast<std::size_t>(row)];
}

QMenu* RecordingHistoryPopup::actionMenu(int row, QWidget* parent) {
    auto* menu = new QMenu(parent);
    const auto r = recordingAt(row);
    const bool available = r && r->fileIsAvailable();
    menu->setTitle(r ? qtr::kit::escapedAmpersands(model_->rowName(row)) : QString());
    auto* reveal = menu->addAction(tr("Show in File Manager"));
    menu->addSeparator();
    auto* open = menu->addAction(tr("Open"));
    auto* trim = menu->addAction(tr("Trim and create new media"));
    auto* trash = menu->addAction(tr("Move to Trash"));
    for (auto* a : {open, trim, trash}) a->setEnabled(available);
    if (!r) return menu;
    // The recording itself, not its row: the rows may have moved by the time an item is chosen.
    const Recording chosen = *r;
    connect(reveal, &QAction::triggered, this, [this, chosen] { this->reveal(chosen); });
    connect(open, &QAction::triggered, this, [this, chosen] { openFile(chosen); });
    connect(trim, &QAction::triggered, this, [this, chosen] { this->trim(chosen); });
    connect(trash, &QAction::triggered, this, [this, chosen] { this->trash(chosen); });
    return menu;
}

bool RecordingHistoryPopup::fileIsThere(const Recording& recording, bool inPlace) {
    const QString path = pathOf(recording);
    if (!path.isEmpty() && (inPlace ? recording.fileIsAvailable() : QFileInfo::exists(path))) return true;
    if (actions_.alert)
        actions_.alert(QString("\"%1\" is no longer there").arg(fileNameOf(recording)),
                       path.isEmpty()
                           ? QStringLiteral("The recording has no file.")
                           : QString("%1 was moved, renamed, replaced, deleted or put in the Trash.").arg(path));
    return false;
}

void RecordingHistoryPopup::openRow(int row) {
    const auto r = recordingAt(row);
    if (!r || pathOf(*r).isEmpty() || !actions_.openRecording) return;
    // What lies in the movie's place when it is no file of its own (a link, a folder) is not
    // opened: the person is told the movie is no longer there.
    const QFileInfo there(pathOf(*r));
    if (!r->fileIsThere() && (there.isSymLink() || there.exists())) {
        fileIsThere(*r, true);
        return;
    }
    actions_.openRecording(pathOf(*r));
}

void RecordingHistoryPopup::revealRow(int row) {
    if (const auto r = recordingAt(row)) reveal(*r);
}

void RecordingHistoryPopup::trashRow(int row) {
    const auto r = recordingAt(row);
    if (r && r->fileIsAvailable()) trash(*r);
}

void RecordingHistoryPopup::trimRow(int row) {
    const auto r = recordingAt(row);
    if (r && r->fileIsAvailable()) trim(*r);
}

void RecordingHistoryPopup::openFile(const Recording& recording) {
    if (!actions_.open || !fileIsThere(recording, true)) return;
    actions_.open(pathOf(recording));
}

void RecordingHistoryPopup::reveal(const Recording& recording) {
    if (pathOf(recording).isEmpty() || !actions_.reveal || !fileIsThere(recording, false)) return;
    actions_.reveal(pathOf(recording));
}

void RecordingHistoryPopup::trim(const Recording& recording) {
    if (!actions_.trim || !fileIsThere(recording, true)) return;
    actions_.trim(pathOf(recording));
}

void RecordingHistoryPopup::trash(const Recording& recording) {
    if (!actions_.moveToTrash || !fileIsThere(recording, true)) return;
    const QString path = pathOf(recording);
    // A second request while the first is on its way would only fail on the moved file.
    if (!trashing_->insert(path).second) return;
    // The trash is a file system like any other: a slow or stuck one must not hold the window.
    QPointer<RecordingHistoryPopup> self(this);
    auto move = actions_.moveToTrash;
    auto alert = actions_.alert;
    auto history = controls_.history;
    auto trashing = trashing_;
    QThreadPool::globalInstance()->start([move, alert, history, trashing, path, recording, self] {
        QString error;
        // The movie's captions and audit log go with it (each with its own record of where it
        // came from, so the trash puts each back beside the movie): left behind, they would be
        // shown with the next movie of that name.
        const auto companions = V6Filenaming::companionFiles(path.toStdString());
        const bool moved = move(path, error);
        QStringList stayed;
        if (moved)
            for (const auto& companion : companions) {
                const QString file = QString::fromStdString(companion);
                QString why;
                if (!move(file, why)) stayed << QFileInfo(file).fileName() + ": " + (why.isEmpty() ? QString("not moved.") : why);
            }
        qtr::mainQueue().post([moved, error, stayed, alert, history, trashing, path, recording, self] {
            trashing->erase(path);
            if (!moved) {
                // The entry stays; the user learns which file and why.
                if (alert)
                    alert(QString("Could not move \"%1\" to the Trash").arg(QFileInfo(path).fileName()),
                          error.isEmpty() ? QStringLiteral("The file could not be moved.") : error);
                return;
            }
            if (!stayed.isEmpty() && alert)
                alert(QString("Some files of \"%1\" stayed in its folder").arg(QFileInfo(path).fileName()),
                      "The movie is in the Trash; these files beside it could not be moved there:\n" + stayed.join("\n"));
            if (history) history->dispatch(RecordingHistoryAction(RecordingHistoryAction::RemoveRecording{recording}));
        });
    });
}

void RecordingHistoryPopup::previewRow(int row) {
    const auto r = recordingAt(row);
    if (!r || !r->fileIsAvailable() || !actions_.preview) return;
    actions_.preview(pathOf(*r));
}

void RecordingHistoryPopup::openRecordingsFolder() {
    if (!controls_.preferences) return;
    const QString folder = QString::fromStdString(controls_.preferences->recordingOutputFolderPath());
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        if (actions_.alert)
            actions_.alert(QString("The recordings folder \"%1\" does not exist").arg(folder),
                           QStringLiteral("Choose another folder for recordings in the settings."));
        return;
    }
    if (actions_.revealFolder) actions_.revealFolder(QDir(folder).absolutePath());
}

bool RecordingHistoryPopup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && (key->modifiers() & Qt::ControlModifier)) {
            previewRow(list_->currentIndex().row());
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            openRow(list_->currentIndex().row());
            return true;
        }
    }
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        const QModelIndex index = list_->indexAt(at);
        if (index.isValid() && mouse->button() == Qt::LeftButton) {
            const QRect row = list_->visualRect(index).adjusted(2, 2, -2, -2);
            if (eyeRect(row).contains(at)) {
                previewRow(index.row());
                return true;
            }
            if (menuRect(row).contains(at)) {
                const auto r = recordingAt(index.row());
                if (!r || !r->fileIsAvailable()) return true;  // the whole menu is disabled then
                auto* menu = actionMenu(index.row(), this);
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(list_->viewport()->mapToGlobal(menuRect(row).bottomLeft()));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Button ----

RecordingHistoryButton::RecordingHistoryButton(RecordingControls controls, RecordingFileActions actions, bool showLabel,
                                               QWidget* parent)
    : QToolButton(parent), controls_(std::move(controls)), actions_(std::move(actions)) {
    setObjectName("historyButton");
    setAutoRaise(true);
    setAcceptDrops(true);
    setIcon(qtr::SymbolRegistry::shared().icon("chart.bar.doc.horizontal"));
    setToolButtonStyle(showLabel ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    setText(showLabel ? tr("Recordings") : QString());
    setAccessibleName(tr("Recordings"));
    setToolTip(tr("Show previous recordings"));
    popover_ = new ControlPopover(this);
    connect(this, &QToolButton::clicked, this, &RecordingHistoryButton::openPopup);
}

RecordingHistoryButton::~RecordingHistoryButton() = default;

RecordingHistoryPopup* RecordingHistoryButton::popup() const {
    return qobject_cast<RecordingHistoryPopup*>(popover_->content());
}

void RecordingHistoryButton::openPopup() {
    if (popover_->isOpen()) return;
    // A fresh popup each time, with nothing selected.
    popover_->setContent(new RecordingHistoryPopup(controls_, actions_));
    popover_->open();
}

bool RecordingHistoryButton::receive(const QList<QUrl>& urls) {
    QStringList texts;
    for (const auto& u : urls) texts << u.toString();
    std::printf("Receive: [%s]\n", texts.join(", ").toUtf8().constData());
    std::fflush(stdout);
    bool taken = false;
    // The files of this drop still being checked, and those that are no media (by their place
    // in the drop): once every check is done, one alert names what was refused.
    struct DropChecks {
        int left = 0;
        std::map<int, QString> refused;
    };
    auto drop = std::make_shared<DropChecks>();
    auto alert = actions_.alert;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        const QFileInfo info(url.toLocalFile());
        // Folders and what is not there are not recordings. A link dropped here stands for
        // the file it leads to, which is what the row names.
        if (!info.isFile() || qtr::FileManager::isURLInTrash(url)) continue;
        const QString path = info.isSymLink() ? info.canonicalFilePath() : info.filePath();
        taken = true;
        ++*pending_;
        const int place = drop->left++;
        std::weak_ptr<int> pending = pending_;
        auto history = controls_.history;
        QThreadPool::globalInstance()->start([path, url, history, pending, drop, alert, place] {
            std::string error;
            const auto audioOnly = mediaFileIsAudioOnly(path.toStdString(), error);
            qtr::mainQueue().post([path, url, audioOnly, history, pending, drop, alert, place] {
                if (auto p = pending.lock()) --*p;
                if (!audioOnly) drop->refused[place] = QFileInfo(url.toLocalFile()).fileName();
                if (--drop->left == 0 && !drop->refused.empty() && alert) {
                    QStringList refused;
                    for (const auto& [_, name] : drop->refused) refused << name;
                    const QString names = QStringLiteral("\"%1\"").arg(refused.join(QStringLiteral("\", \"")));
                    if (drop->refused.size() == 1)
                        alert(QString("%1 was not added to the recordings").arg(names),
                              QStringLiteral("It does not open as a movie or a sound file."));
                    else
                        alert(QString("%1 files were not added to the recordings").arg(drop->refused.size()),
                              QString("%1 do not open as movies or sound files.").arg(names));
                }
                if (!audioOnly || !history) return;
                Recording r = Recording::make(QUrl::fromLocalFile(path), *audioOnly);
                if (!r.fileIsAvailable()) return;
                history->dispatch(RecordingHistoryAction(RecordingHistoryAction::AddRecording{r}));
            });
        });
    }
    return taken;
}

void RecordingHistoryButton::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
    else event->ignore();
}

void RecordingHistoryButton::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
    else event->ignore();
}

void RecordingHistoryButton::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    if (receive(event->mimeData()->urls())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    }
}

}  // namespace dovovo
