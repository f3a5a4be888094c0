#include <memory>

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
#include "Dovovo6/Views/Recording/RecordingHistoryViews.h"
#include "Dovovo6/Views/Settings/Preferences.h"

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
    EXPECT_TRUE(alerted.contains("a.mp4")) << alerted.toStdString();
    EXPECT_TRUE(alerted.contains("Permission denied"));
    EXPECT_EQ(history->getState().recordings.size(), 2u);
    failNext = false;
    popup.trashRow(0);
    EXPECT_TRUE(history->getState().recordings.empty());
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
