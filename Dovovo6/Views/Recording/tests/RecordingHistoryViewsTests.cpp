#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "Dovovo6/Views/Properties/tests/PanelFixture.h"
#include "Dovovo6/Views/Recording/ControlPopover.h"
#include "Dovovo6/Views/Recording/RecordingHistoryViews.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Recording/V6Filenaming.h"

namespace dovovo {
namespace {

using paneltest::pumpUntil;

// A temporary home with its own trash and a few real media files made by ffmpeg.
class HistoryViews : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previous = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        ASSERT_TRUE(QDir().mkpath(dir.filePath("data/Trash/files")));
    }
    void TearDown() override {
        if (previous.isNull()) qunsetenv("XDG_DATA_HOME");
        else qputenv("XDG_DATA_HOME", previous);
    }
    QString movie(const QString& name, const QString& colour = "red") {
        const QString path = dir.filePath(name);
        EXPECT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=" + colour + ":size=320x180:rate=30",
                                               "-t", "0.5", "-c:v", "libx264", "-pix_fmt", "yuv420p", path}),
                  0);
        return path;
    }
    QString audio(const QString& name) {
        const QString path = dir.filePath(name);
        EXPECT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5",
                                               "-c:a", "aac", path}),
                  0);
        return path;
    }
    QString text(const QString& name) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a movie\n");
        return path;
    }
    Recording entry(const QString& path, int second, bool audioOnly = false) {
        return Recording::make(QUrl::fromLocalFile(path), audioOnly,
                               std::chrono::system_clock::time_point(std::chrono::seconds(1700000000 + second)));
    }
    RecordingControls controls() {
        return RecordingControls{nullptr, nullptr, history, &prefs, {}};
    }
    void load(std::vector<Recording> recordings) {
        RecordingHistory h;
        h.recordings = std::move(recordings);
        history->dispatch(RecordingHistoryAction(RecordingHistoryAction::ReplaceWith{h}));
    }
    QTemporaryDir dir;
    QByteArray previous;
    std::shared_ptr<RecordingHistoryStore> history = std::make_shared<RecordingHistoryStore>();
    qtr::UserDefaults defaults{std::filesystem::path(dir.filePath("defaults.json").toStdString())};
    Preferences prefs{defaults};
};

std::vector<QString> names(const RecordingHistoryPopup& popup) {
    std::vector<QString> out;
    for (int i = 0; i < popup.model()->rowCount(); ++i) out.push_back(popup.model()->index(i).data().toString());
    return out;
}

TEST_F(HistoryViews, NewestFirstWithTheCountAndTheCleanUps) {
    const QString a = movie("a.mp4"), b = text("b.mov"), c = text("c.mov");
    load({entry(a, 5), entry(b, 9), entry(c, 5), entry(dir.filePath("gone.mov"), 7)});
    RecordingHistoryPopup popup(controls(), RecordingFileActions{});
    EXPECT_EQ(popup.header()->text(), "Recording History (4)");
    // Equal dates keep the order they were added in.
    EXPECT_EQ(names(popup), (std::vector<QString>{"b.mov", "gone.mov", "a.mp4", "c.mov"}));
    EXPECT_EQ(popup.model()->index(1).data(RecordingHistoryModel::AvailableRole).toBool(), false);
    EXPECT_GE(popup.list()->minimumWidth(), 380);
    EXPECT_GE(popup.list()->minimumHeight(), 400);
    // A file that vanishes is missing at the next look.
    ASSERT_TRUE(QFile::remove(c));
    EXPECT_FALSE(popup.model()->index(3).data(RecordingHistoryModel::AvailableRole).toBool());
    popup.clearMissingButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return popup.header()->text() == "Recording History (2)"; }));
    EXPECT_EQ(names(popup), (std::vector<QString>{"b.mov", "a.mp4"}));
    popup.clearAllButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return popup.header()->text() == "Recording History (0)"; }));
    EXPECT_TRUE(QFile::exists(a));
}

// Two recording folders, each with a "Recording.mp4": the rows name as much of the folder
// as tells them apart, and a row's menu is titled as the row reads; a name of its own, or
// two entries of one file, stay the bare file name.
TEST_F(HistoryViews, RowsOfOneNameFromTwoFoldersShowTheirFolders) {
    ASSERT_TRUE(QDir().mkpath(dir.filePath("home/Movies")) && QDir().mkpath(dir.filePath("home/Desktop/takes")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("a/Clips")) && QDir().mkpath(dir.filePath("b/Clips")));
    const QString movies = movie("home/Movies/Recording.mp4", "red");
    const QString takes = movie("home/Desktop/takes/Recording.mp4", "blue");
    const QString clipsA = dir.filePath("a/Clips/Take.mp4"), clipsB = dir.filePath("b/Clips/Take.mp4");
    const QString own = dir.filePath("home/Movies/Other.mp4"), twice = dir.filePath("home/Movies/Twice.mp4");
    load({entry(movies, 9), entry(takes, 8), entry(clipsA, 7), entry(clipsB, 6), entry(own, 5), entry(twice, 4),
          entry(twice, 3)});
    RecordingHistoryPopup popup(controls(), RecordingFileActions{});
    // (As text gtest prints.)
    const auto shown = [&] {
        std::vector<std::string> out;
        for (const QString& name : names(popup)) out.push_back(name.toStdString());
        return out;
    };
    const std::vector<std::string> expected{"Movies/Recording.mp4", "takes/Recording.mp4", "a/Clips/Take.mp4",
                                            "b/Clips/Take.mp4",     "Other.mp4",           "Twice.mp4",
                                            "Twice.mp4"};
    EXPECT_EQ(shown(), expected);
    for (int row = 0; row < static_cast<int>(expected.size()); ++row) {
        EXPECT_EQ(popup.model()->index(row).data(Qt::AccessibleTextRole).toString().toStdString(),
                  expected[static_cast<std::size_t>(row)]);
        std::unique_ptr<QMenu> menu(popup.actionMenu(row, nullptr));
        EXPECT_EQ(menu->title().toStdString(), expected[static_cast<std::size_t>(row)]);
    }
    // One of them gone from the history: the other is alone with its name again.
    load({entry(movies, 9), entry(own, 5)});
    ASSERT_TRUE(pumpUntil([&] { return popup.model()->rowCount() == 2; }));
    EXPECT_EQ(shown(), (std::vector<std::string>{"Recording.mp4", "Other.mp4"}));
    load({entry(movies, 9), entry(takes, 8)});
    ASSERT_TRUE(pumpUntil([&] { return names(popup).front() == "Movies/Recording.mp4"; }));
}

// A recording that went wrong in a way its movie does not show (a microphone that gave
// nothing) says so in its row, before the date, and in the row's tip.
TEST_F(HistoryViews, ARowSaysWhatWentWrongInItsRecording) {
    const QString a = movie("a.mp4"), b = movie("b.mp4");
    Recording silent = entry(a, 5);
    silent.problem = "No sound from \u201CUSB Microphone\u201D";
    load({silent, entry(b, 4)});
    RecordingHistoryPopup popup(controls(), RecordingFileActions{});
    ASSERT_EQ(names(popup), (std::vector<QString>{"a.mp4", "b.mp4"}));
    const auto index = [&](int row) { return popup.model()->index(row); };
    EXPECT_EQ(index(0).data(RecordingHistoryModel::ProblemRole).toString().toStdString(), silent.problem);
    EXPECT_TRUE(index(1).data(RecordingHistoryModel::ProblemRole).toString().isEmpty());
    EXPECT_EQ(index(0).data(Qt::ToolTipRole).toString(), a + "\n" + QString::fromStdString(silent.problem));
    EXPECT_EQ(index(1).data(Qt::ToolTipRole).toString(), b);
}

// An empty history says so in the list's place; the list comes back with the first entry
// and gives way again when the history is cleared.
TEST_F(HistoryViews, AnEmptyHistoryShowsNoRecordingsYetInsteadOfABlankList) {
    RecordingHistoryPopup popup(controls(), RecordingFileActions{});
    popup.show();
    auto shownTexts = [&] {
        QStringList texts;
        for (auto* label : popup.findChildren<QLabel*>())
            if (label->isVisible() && label != popup.header()) texts << label->text();
        return texts;
    };
    EXPECT_TRUE(popup.emptyState()->isVisible());
    EXPECT_FALSE(popup.list()->isVisible());
    const QStringList empty = shownTexts();
    ASSERT_EQ(empty.size(), 2) << empty.join(" | ").toStdString();
    EXPECT_EQ(empty[0], "No Recordings Yet");
    EXPECT_FALSE(empty[1].isEmpty());
    // The empty state keeps the popup's size.
    EXPECT_GE(popup.emptyState()->parentWidget()->minimumSizeHint().width(), 380);
    EXPECT_GE(popup.emptyState()->parentWidget()->minimumSizeHint().height(), 400);

    load({entry(text("a.mov"), 1)});
    ASSERT_TRUE(pumpUntil([&] { return popup.list()->isVisible(); }));
    EXPECT_FALSE(popup.emptyState()->isVisible());
    EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join(" | ").toStdString();

    popup.clearAllButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return popup.emptyState()->isVisible(); }));
    EXPECT_FALSE(popup.list()->isVisible());
}

// A movie replaced by a link (to another movie, to /dev/null, to a folder): its row is not
// available, and nothing is opened, trimmed, trashed or read through the link; opening the
// row says the movie is no longer there.
TEST_F(HistoryViews, NothingIsOpenedOrTrashedThroughALinkInTheMoviesPlace) {
    const QString other = movie("other.mp4");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder")));
    for (const QString& target : {other, QStringLiteral("/dev/null"), dir.filePath("folder")}) {
        SCOPED_TRACE(target.toStdString());
        const QString take = dir.filePath("Recording.mp4");
        QFile::remove(take);
        ASSERT_TRUE(QFile::link(target, take));
        load({entry(take, 1)});
        QStringList done, alerts;
        RecordingFileActions actions;
        actions.open = [&](const QString& path) { done << "open " + path; };
        actions.openRecording = [&](const QString& path) { done << "openRecording " + path; };
        actions.trim = [&](const QString& path) { done << "trim " + path; };
        actions.preview = [&](const QString& path) { done << "preview " + path; };
        actions.moveToTrash = [&](const QString& path, QString&) {
            done << "trash " + path;
            return true;
        };
        actions.thumbnail = [&](const QString& path, QString&) -> std::optional<QImage> {
            done << "thumbnail " + path;
            return std::nullopt;
        };
        actions.alert = [&](const QString& message, const QString&) { alerts << message; };
        RecordingHistoryPopup popup(controls(), actions);
        EXPECT_FALSE(popup.model()->index(0).data(RecordingHistoryModel::AvailableRole).toBool());
        popup.model()->index(0).data(RecordingHistoryModel::ThumbnailRole);
        popup.model()->waitForThumbnails();
        std::unique_ptr<QMenu> menu(popup.actionMenu(0, nullptr));
        for (QAction* action : menu->actions()) {
            if (action->text() == "Open" || action->text() == "Move to Trash") {
                EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
            }
        }
        popup.openRow(0);
        popup.trashRow(0);
        popup.trimRow(0);
        popup.previewRow(0);
        EXPECT_TRUE(done.isEmpty()) << done.join(", ").toStdString();
        EXPECT_EQ(alerts, QStringList{"\"Recording.mp4\" is no longer there"});
        EXPECT_EQ(history->getState().recordings.size(), 1u);
    }
    EXPECT_TRUE(QFileInfo(other).isFile());
}

// A failed move to the trash names the file and the reason, and keeps the entry; a
// successful one removes every entry of the file.
TEST_F(HistoryViews, TrashFailureAlertsAndKeepsTheEntry) {
    const QString a = movie("a.mp4");
    load({entry(a, 1), entry(a, 2)});
    QString alerted;
    RecordingFileActions actions;
    bool failNext = true;
    actions.moveToTrash = [&](const QString& path, QString& error) {
        if (failNext) {
            error = "Permission denied";
            return false;
        }
        return QFile::rename(path, dir.filePath("data/Trash/files/a.mp4"));
    };
    actions.alert = [&](const QString& message, const QString& detail) { alerted = message + " | " + detail; };
    RecordingHistoryPopup popup(controls(), actions);
    popup.trashRow(0);
    ASSERT_TRUE(pumpUntil([&] { return popup.pendingTrashes() == 0; }));
    EXPECT_TRUE(alerted.contains("a.mp4")) << alerted.toStdString();
    EXPECT_TRUE(alerted.contains("Permission denied"));
    EXPECT_EQ(history->getState().recordings.size(), 2u);
    failNext = false;
    popup.trashRow(0);
    ASSERT_TRUE(pumpUntil([&] { return history->getState().recordings.empty(); }));
}

// The desktop's trash: one whose folders cannot take the file (here a file where a folder
// should be) fails at once, off the main thread, with the alert naming the file and the
// reason, and the entry stays; once the trash is sound the file goes there with its
// .trashinfo and the entry goes.
TEST_F(HistoryViews, TheDesktopTrashThatCannotTakeTheFileSaysSo) {
    const QString a = movie("a.mp4");
    load({entry(a, 1)});
    ASSERT_TRUE(QDir().mkpath(dir.filePath("data/Trash/files")));
    {
        QFile in(dir.filePath("data/Trash/info"));
        ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    }
    QStringList alerts;
    RecordingFileActions actions = RecordingFileActions::desktop();
    actions.alert = [&](const QString& message, const QString& detail) { alerts << message + " | " + detail; };
    RecordingHistoryPopup popup(controls(), actions);
    popup.trashRow(0);
    ASSERT_TRUE(pumpUntil([&] { return !alerts.isEmpty(); }));
    EXPECT_TRUE(alerts[0].startsWith("Could not move \"a.mp4\" to the Trash | ")) << alerts[0].toStdString();
    EXPECT_TRUE(alerts[0].contains(dir.filePath("data/Trash/info") + " is not a folder")) << alerts[0].toStdString();
    EXPECT_TRUE(QFile::exists(a));
    EXPECT_EQ(history->getState().recordings.size(), 1u);

    ASSERT_TRUE(QFile::remove(dir.filePath("data/Trash/info")));
    popup.trashRow(0);
    ASSERT_TRUE(pumpUntil([&] { return history->getState().recordings.empty(); }));
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_TRUE(QFile::exists(dir.filePath("data/Trash/files/a.mp4")));
    EXPECT_TRUE(QFile::exists(dir.filePath("data/Trash/info/a.mp4.trashinfo")));
}

// The movie goes to the trash with its own captions and audit log, each with a record of
// where it came from, so that putting them back puts them beside the movie again; another
// movie's files stay. Nothing of the old movie is left for the next take of that name to be
// shown with, while "Rec 2"'s captions still keep that name from it.
TEST_F(HistoryViews, TheMovieTakesItsCaptionsAndAuditLogToTheTrash) {
    const QString a = movie("Rec.mp4");
    const QStringList companions{text("Rec_captions.srt"), text("Rec_captions_2.srt"), text("Rec.txt")};
    const QStringList others{text("Rec 2_captions.srt"), text("Rec.final_captions.srt")};
    load({entry(a, 1)});
    QStringList alerts;
    RecordingFileActions actions = RecordingFileActions::desktop();
    actions.alert = [&](const QString& message, const QString& detail) { alerts << message + " | " + detail; };
    RecordingHistoryPopup popup(controls(), actions);
    popup.trashRow(0);
    ASSERT_TRUE(pumpUntil([&] { return history->getState().recordings.empty() && popup.pendingTrashes() == 0; }));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("\n").toStdString();
    for (const QString& file : QStringList{a} + companions) {
        const QString name = QFileInfo(file).fileName();
        EXPECT_FALSE(QFile::exists(file)) << name.toStdString();
        EXPECT_TRUE(QFile::exists(dir.filePath("data/Trash/files/" + name))) << name.toStdString();
        QFile info(dir.filePath("data/Trash/info/" + name + ".trashinfo"));
        ASSERT_TRUE(info.open(QIODevice::ReadOnly)) << name.toStdString();
        QString from;
        for (const QByteArray& line : info.readAll().split('\n'))
            if (line.startsWith("Path=")) from = QUrl::fromPercentEncoding(line.mid(5));
        EXPECT_EQ(from, file);
    }
    for (const QString& file : others) EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    EXPECT_EQ(V6Filenaming::uniqueRecordingPath(dir.path().toStdString(), "Rec", "mp4"), dir.filePath("Rec.mp4").toStdString());
    movie("Rec.mp4");
    EXPECT_EQ(V6Filenaming::uniqueRecordingPath(dir.path().toStdString(), "Rec", "mp4"), dir.filePath("Rec 3.mp4").toStdString());
}

QAction* item(QMenu* menu, const QString& title) {
    for (auto* a : menu->actions())
        if (a->text() == title) return a;
    ADD_FAILURE() << "no item " << title.toStdString();
    return nullptr;
}

// A menu opened on a row keeps acting on that row's file when the rows shift under it (a
// recording that ends or a trimmed copy comes first while the menu is open).
TEST_F(HistoryViews, AnOpenMenuActsOnItsRecordingWhenTheRowsShift) {
    const QString older = text("older.mov"), chosen = text("chosen.mov"), newer = text("newer.mov");
    load({entry(older, 1), entry(chosen, 2)});
    QStringList done;
    RecordingFileActions actions;
    actions.open = [&](const QString& path) { done << "open " + QFileInfo(path).fileName(); };
    actions.reveal = [&](const QString& path) { done << "reveal " + QFileInfo(path).fileName(); };
    actions.trim = [&](const QString& path) { done << "trim " + QFileInfo(path).fileName(); };
    actions.moveToTrash = [&](const QString& path, QString&) {
        done << "trash " + QFileInfo(path).fileName();
        return true;
    };
    RecordingHistoryPopup popup(controls(), actions);
    ASSERT_EQ(names(popup), (std::vector<QString>{"chosen.mov", "older.mov"}));
    auto* menu = popup.actionMenu(0, &popup);
    history->dispatch(RecordingHistoryAction(RecordingHistoryAction::AddRecording{entry(newer, 3)}));
    ASSERT_TRUE(pumpUntil([&] { return names(popup).front() == "newer.mov"; }));
    for (const char* title : {"Show in File Manager", "Open", "Trim and create new media", "Move to Trash"})
        item(menu, title)->trigger();
    ASSERT_TRUE(pumpUntil([&] { return popup.pendingTrashes() == 0; }));
    EXPECT_EQ(done, (QStringList{"reveal chosen.mov", "open chosen.mov", "trim chosen.mov", "trash chosen.mov"}));
    // Only the chosen file's entry left the history.
    ASSERT_TRUE(pumpUntil([&] { return names(popup) == std::vector<QString>{"newer.mov", "older.mov"}; }));
}

// A row whose file is removed while its menu is open: every item does nothing but say so.
TEST_F(HistoryViews, AMenuWhoseFileWentDoesNothingButSaySo) {
    const QString doomed = text("doomed.mov"), other = text("other.mov");
    load({entry(other, 1), entry(doomed, 2)});
    QStringList done, alerts;
    RecordingFileActions actions;
    actions.open = [&](const QString& path) { done << path; };
    actions.reveal = [&](const QString& path) { done << path; };
    actions.trim = [&](const QString& path) { done << path; };
    actions.moveToTrash = [&](const QString& path, QString&) {
        done << path;
        return true;
    };
    actions.alert = [&](const QString& message, const QString& detail) { alerts << message + " | " + detail; };
    RecordingHistoryPopup popup(controls(), actions);
    auto* menu = popup.actionMenu(0, &popup);
    ASSERT_TRUE(item(menu, "Move to Trash")->isEnabled());
    ASSERT_TRUE(QFile::remove(doomed));
    const QStringList titles{"Show in File Manager", "Open", "Trim and create new media", "Move to Trash"};
    for (const auto& title : titles) item(menu, title)->trigger();
    EXPECT_EQ(popup.pendingTrashes(), 0);
    EXPECT_TRUE(done.isEmpty()) << done.join(", ").toStdString();
    ASSERT_EQ(alerts.size(), titles.size());
    for (const auto& a : alerts) {
        EXPECT_TRUE(a.startsWith("\"doomed.mov\" is no longer there | ")) << a.toStdString();
        EXPECT_TRUE(a.contains(doomed)) << a.toStdString();
    }
    EXPECT_EQ(history->getState().recordings.size(), 2u);
}

TEST_F(HistoryViews, MissingRowsOfferOnlyShowInFileManager) {
    const QString a = movie("a.mp4");
    load({entry(dir.filePath("gone.mov"), 1), entry(a, 0)});
    int previews = 0;
    RecordingFileActions actions;
    actions.preview = [&](const QString&) { ++previews; };
    RecordingHistoryPopup popup(controls(), actions);
    auto* missing = popup.actionMenu(0, &popup);
    auto* present = popup.actionMenu(1, &popup);
    std::vector<std::pair<QString, bool>> m, p;
    for (auto* a : missing->actions())
        if (!a->isSeparator()) m.emplace_back(a->text(), a->isEnabled());
    for (auto* a : present->actions())
        if (!a->isSeparator()) p.emplace_back(a->text(), a->isEnabled());
    const std::vector<std::pair<QString, bool>> expectMissing{
        {"Show in File Manager", true}, {"Open", false}, {"Trim and create new media", false}, {"Move to Trash", false}};
    EXPECT_EQ(m, expectMissing);
    for (const auto& [title, enabled] : p) EXPECT_TRUE(enabled) << title.toStdString();
    popup.previewRow(0);
    popup.previewRow(1);
    EXPECT_EQ(previews, 1);
}

// The thumbnail is the movie's first picture, made off the main thread.
TEST_F(HistoryViews, ThumbnailIsTheFirstFrame) {
    const QString a = movie("red.mp4", "red");
    load({entry(a, 0), entry(audio("tone.m4a"), 1, true)});
    RecordingHistoryPopup popup(controls(), RecordingFileActions::desktop());
    popup.model()->index(1).data(RecordingHistoryModel::ThumbnailRole);  // asks for it
    ASSERT_TRUE(pumpUntil([&] { return popup.model()->thumbnailsMade() == 1; }));
    const QImage picture = popup.model()->index(1).data(RecordingHistoryModel::ThumbnailRole).value<QImage>();
    ASSERT_FALSE(picture.isNull());
    const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);
    // Audio only: no file is opened for a picture.
    EXPECT_TRUE(popup.model()->index(0).data(RecordingHistoryModel::ThumbnailRole).value<QImage>().isNull());
    popup.model()->waitForThumbnails();
    EXPECT_EQ(popup.model()->thumbnailsMade(), 1);
}

// Releases a FIFO's reader, should one have opened it, once the test is over or `bound` has
// passed: a test of code that wrongly opens it then fails instead of hanging.
class FifoRelease {
public:
    FifoRelease(QString path, std::chrono::seconds bound) : path_(std::move(path)) {
        thread_ = std::thread([this, bound] {
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, bound, [this] { return over_; })) return;
            // Too late: a reader is stuck in open(); a writer that comes and goes lets it go.
            while (!over_) {
                const int fd = ::open(path_.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    released_ = true;
                    ::close(fd);
                }
                wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return over_; });
            }
        });
    }
    ~FifoRelease() { end(); }
    void end() {
        {
            std::lock_guard lock(mutex_);
            over_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    // Whether a reader had to be let go.
    bool released() const { return released_; }

private:
    QString path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool over_ = false;
    std::atomic<bool> released_{false};
    std::thread thread_;
};

// A history entry naming a FIFO: no thumbnail is read from it (it is no file of its own),
// nothing opens it, and the Recordings window opens a second time (the first one's list
// going away) at once.
TEST_F(HistoryViews, AFifoInTheHistoryHoldsNoThreadAndNoSecondOpen) {
    const QString fifo = dir.filePath("pipe.mp4");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    FifoRelease release(fifo, std::chrono::seconds(15));
    load({entry(fifo, 1)});
    auto answers = std::make_shared<std::atomic<int>>(0);
    RecordingFileActions actions = RecordingFileActions::desktop();
    actions.thumbnail = [real = actions.thumbnail, answers](const QString& path, QString& error) {
        ++*answers;
        return real(path, error);
    };
    RecordingHistoryButton button(controls(), actions, true);
    button.show();  // the popover opens against a shown button only
    ASSERT_TRUE(pumpUntil([&] { return button.isVisible(); }));
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        button.click();
        ASSERT_TRUE(pumpUntil([&] { return button.popover()->isOpen() && button.popup(); }));
        button.popup()->model()->index(0).data(RecordingHistoryModel::ThumbnailRole);  // asks for it
        button.popup()->model()->waitForThumbnails();
        EXPECT_EQ(answers->load(), 0) << "a FIFO is not read as the movie";
        button.popover()->close();
        ASSERT_TRUE(pumpUntil([&] { return !button.popover()->isOpen(); }));
    }
    release.end();
    EXPECT_FALSE(release.released());
}

// A thumbnail whose decoding is still running when the Recordings window is opened again:
// the first window's list goes away without waiting for it, and its late answer is dropped.
TEST_F(HistoryViews, ASecondOpenDoesNotWaitForADecodeStillRunning) {
    load({entry(text("slow.mov"), 1)});
    struct Gate {
        std::mutex mutex;
        std::condition_variable wake;
        bool entered = false, open = false, timedOut = false;
    };
    auto gate = std::make_shared<Gate>();
    RecordingFileActions actions;
    actions.thumbnail = [gate](const QString&, QString& error) -> std::optional<QImage> {
        std::unique_lock lock(gate->mutex);
        gate->entered = true;
        gate->wake.notify_all();
        // Let go after a while in any case, so that a window that waits fails the test instead of hanging.
        gate->timedOut = !gate->wake.wait_for(lock, std::chrono::seconds(15), [&] { return gate->open; });
        error = "slow";
        return std::nullopt;
    };
    RecordingHistoryButton button(controls(), actions, true);
    button.show();
    ASSERT_TRUE(pumpUntil([&] { return button.isVisible(); }));
    button.click();
    ASSERT_TRUE(pumpUntil([&] { return button.popover()->isOpen() && button.popup(); }));
    button.popup()->model()->index(0).data(RecordingHistoryModel::ThumbnailRole);
    {
        std::unique_lock lock(gate->mutex);
        ASSERT_TRUE(gate->wake.wait_for(lock, std::chrono::seconds(10), [&] { return gate->entered; }));
    }
    button.popover()->close();
    ASSERT_TRUE(pumpUntil([&] { return !button.popover()->isOpen(); }));
    button.click();
    ASSERT_TRUE(pumpUntil([&] { return button.popover()->isOpen() && button.popup(); }));
    {
        std::lock_guard lock(gate->mutex);
        EXPECT_FALSE(gate->timedOut) << "the second open waited for the first window's decode";
        gate->open = true;
    }
    gate->wake.notify_all();
    EXPECT_EQ(button.popup()->model()->rowCount(), 1);
}

// Dropped files join when they open as media with a track; others, folders and trashed
// files do not.
TEST_F(HistoryViews, DropAddsOnlyMediaFiles) {
    const QString m = movie("m.mp4"), s = audio("s.m4a"), fake = text("fake.mov");
    const QString trashed = movie("t.mp4");
    ASSERT_TRUE(QFile::rename(trashed, dir.filePath("data/Trash/files/t.mp4")));
    RecordingHistoryButton button(controls(), RecordingFileActions{}, true);
    EXPECT_EQ(button.toolTip(), "Show previous recordings");
    testing::internal::CaptureStdout();
    const bool taken = button.receive({QUrl::fromLocalFile(m), QUrl::fromLocalFile(s), QUrl::fromLocalFile(fake),
                                       QUrl::fromLocalFile(dir.path()), QUrl::fromLocalFile(dir.filePath("data/Trash/files/t.mp4"))});
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(taken);
    EXPECT_EQ(printed.rfind("Receive: ", 0), 0u) << printed;
    // The last check's answer adds its file and ends the wait in one step on the main queue.
    ASSERT_TRUE(pumpUntil([&] { return button.pendingChecks() == 0; }));
    const auto recordings = history->getState().recordings;
    ASSERT_EQ(recordings.size(), 2u);
    std::map<QString, bool> added;
    for (const auto& r : recordings) added[QFileInfo(r.fileURL()->toLocalFile()).fileName()] = r.isAudioOnly;
    EXPECT_EQ(added, (std::map<QString, bool>{{"m.mp4", false}, {"s.m4a", true}}));
    // Only what is not a file: ignored.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(button.receive({QUrl::fromLocalFile(dir.path())}));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Receive: "), std::string::npos);
}

// Files of a drop that are no media are refused in the open: one alert, once every check of
// the drop is done, names them; a drop of media alone says nothing.
TEST_F(HistoryViews, DroppedFilesThatAreNoMediaAreNamedInOneAlert) {
    const QString m = movie("m.mp4"), notes = text("notes.txt"), fake = text("fake.mov");
    struct Case {
        QList<QUrl> dropped;
        std::vector<std::string> alerts;  // "message | detail"
        size_t added;
    };
    const std::vector<Case> cases = {
        {{QUrl::fromLocalFile(notes)},
         {"\"notes.txt\" was not added to the recordings | It does not open as a movie or a sound file."},
         0},
        {{QUrl::fromLocalFile(m), QUrl::fromLocalFile(notes), QUrl::fromLocalFile(fake)},
         {"2 files were not added to the recordings | \"notes.txt\", \"fake.mov\" do not open as movies or sound files."},
         1},
        {{QUrl::fromLocalFile(m)}, {}, 1},
    };
    for (const auto& c : cases) {
        load({});
        std::vector<std::string> alerts;
        RecordingFileActions actions;
        actions.alert = [&](const QString& message, const QString& detail) { alerts.push_back((message + " | " + detail).toStdString()); };
        RecordingHistoryButton button(controls(), actions, true);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(button.receive(c.dropped));
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(pumpUntil([&] { return button.pendingChecks() == 0; }));
        // The names in the order dropped, whichever check ends first.
        EXPECT_EQ(alerts, c.alerts);
        EXPECT_EQ(history->getState().recordings.size(), c.added);
    }
}

TEST_F(HistoryViews, OpenRecordingsFolderNamesAMissingFolder) {
    QString alerted, revealed;
    RecordingFileActions actions;
    actions.alert = [&](const QString& message, const QString&) { alerted = message; };
    actions.revealFolder = [&](const QString& folder) { revealed = folder; };
    prefs.setRecordingOutputFolderPath(dir.filePath("nowhere").toStdString());
    RecordingHistoryPopup popup(controls(), actions);
    popup.openFolderButton()->click();
    EXPECT_TRUE(alerted.contains(dir.filePath("nowhere"))) << alerted.toStdString();
    EXPECT_TRUE(revealed.isEmpty());
    prefs.setRecordingOutputFolderPath(dir.path().toStdString());
    popup.openFolderButton()->click();
    EXPECT_EQ(revealed, QDir(dir.path()).absolutePath());
}

}  // namespace
}  // namespace dovovo
