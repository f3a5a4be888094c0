#include <chrono>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Dovovo6/Models2/RecordingHistory.h"

namespace dovovo {
namespace {

Json entry(double date) {
    Json o = Json::object();
    o["url"] = Json::parse(R"({"url":"file:///tmp/movie.mov","data":null})");
    o["date"] = date;
    o["isAudioOnly"] = false;
    return o;
}

Json historyWith(double middleDate) {
    Json list = Json::array({entry(0), entry(middleDate), entry(800000000)});
    Json o = Json::object();
    o["recordings"] = std::move(list);
    return o;
}

double secondsOf(const Recording& r) {
    return std::chrono::duration<double>(r.date.time_since_epoch()).count() - coding::kSecondsFrom1970To2001;
}

// A date the clock cannot hold is refused with the entry's place in the list, instead of
// wrapping round to another century; the dates the clock holds read back as they were.
TEST(RecordingHistoryDecoding, DateOutsideTheClockRefusesTheEntry) {
    struct Case {
        double date;
        bool decodes;
    };
    const Case cases[] = {
        {1e308, false},
        {-1e308, false},
        {1e10, false},   // the year 2317
        {-1.1e10, false},  // the year 1652
        {std::numeric_limits<double>::quiet_NaN(), false},
        {std::numeric_limits<double>::infinity(), false},
        {-std::numeric_limits<double>::infinity(), false},
        {0, true},
        {-978307200, true},  // 1970
        {7.5e9, true},       // the year 2238
        {-9.1e9, true},      // the year 1712
        {787654321.25, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        const auto json = historyWith(c.date);
        if (!c.decodes) {
            try {
                RecordingHistory::fromJSON(json);
                ADD_FAILURE() << "decoded";
            } catch (const ModelDecodingError& e) {
                EXPECT_EQ(e.path(), "recordings[1].date") << e.what();
            }
            continue;
        }
        const auto history = RecordingHistory::fromJSON(json);
        ASSERT_EQ(history.recordings.size(), 3u);
        EXPECT_NEAR(secondsOf(history.recordings[1]), c.date, 1e-6);
        EXPECT_NEAR(RecordingHistory::fromJSON(history.toJSON()).recordings[1].date.time_since_epoch().count(),
                    history.recordings[1].date.time_since_epoch().count(), 2048);
    }
}

// The audio-only flag of a loaded entry: an entry written before the flag existed is worked
// out after loading; a written flag (or null) is taken as it is; the whole file still loads.
TEST(RecordingHistoryDecoding, OnlyEntriesWithoutTheFlagAreUnresolved) {
    struct Case {
        const char* flag;  // JSON text of "isAudioOnly", or null: the key is absent
        bool isAudioOnly;
        bool requiresResolution;
    };
    const Case cases[] = {
        {nullptr, false, true},
        {"null", false, false},
        {"true", true, false},
        {"false", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag ? c.flag : "(absent)");
        Json e = entry(1000);
        if (c.flag) e["isAudioOnly"] = Json::parse(c.flag);
        else e.erase("isAudioOnly");
        Json file = Json::object();
        file["recordings"] = Json::array({e});
        const auto history = RecordingHistory::fromJSON(file);
        ASSERT_EQ(history.recordings.size(), 1u);
        EXPECT_EQ(history.recordings[0].isAudioOnly, c.isAudioOnly);
        EXPECT_EQ(history.recordings[0].requiresResoultion, c.requiresResolution);
        // Written back, every entry carries the flag.
        EXPECT_EQ(history.toJSON()["recordings"][0]["isAudioOnly"], Json(c.isAudioOnly));
    }
}

// What went wrong in a recording (an input that gave nothing) is kept with its entry; an
// entry without it, or with anything but text there, has none and is written without it.
TEST(RecordingHistoryDecoding, AProblemTextTravelsWithItsEntry) {
    struct Case {
        const char* problem;  // JSON text of "problem", or null: the key is absent
        std::string read;
    };
    const Case cases[] = {{nullptr, ""}, {R"("Nothing came from \u201CMic\u201D")", "Nothing came from \u201CMic\u201D"},
                          {"42", ""}, {"null", ""}, {R"(["a"])", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem ? c.problem : "(absent)");
        Json e = entry(1000);
        if (c.problem) e["problem"] = Json::parse(c.problem);
        Json file = Json::object();
        file["recordings"] = Json::array({e});
        const auto history = RecordingHistory::fromJSON(file);
        ASSERT_EQ(history.recordings.size(), 1u);
        EXPECT_EQ(history.recordings[0].problem, c.read);
        const auto written = history.toJSON()["recordings"][0];
        EXPECT_EQ(written.contains("problem"), !c.read.empty());
        EXPECT_EQ(RecordingHistory::fromJSON(history.toJSON()), history);
    }
}

TEST(RecordingHistoryDecoding, MissingDateOrRecordingsFailsTheFile) {
    Json e = entry(1000);
    e.erase("date");
    Json file = Json::object();
    file["recordings"] = Json::array({entry(5), e});
    EXPECT_THROW(RecordingHistory::fromJSON(file), ModelDecodingError);
    EXPECT_THROW(RecordingHistory::fromJSON(Json::object()), ModelDecodingError);
    // An empty bookmark is an entry without a location, never available.
    Json empty = entry(1);
    empty["url"] = Json::object();
    file["recordings"] = Json::array({empty});
    const auto history = RecordingHistory::fromJSON(file);
    ASSERT_EQ(history.recordings.size(), 1u);
    EXPECT_FALSE(history.recordings[0].fileURL().has_value());
    EXPECT_FALSE(history.recordings[0].fileIsAvailable());
}

TEST(RecordingHistory, TextFormCountsTheEntries) {
    RecordingHistory h;
    EXPECT_EQ(h.description(), "#0 recordings");
    EXPECT_EQ(h.toJSON().dump(), R"({"recordings":[]})");
    const auto date = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    for (int i = 0; i < 3; ++i) h.recordings.push_back(Recording::make(QUrl::fromLocalFile("/tmp/a.mov"), false, date));
    EXPECT_EQ(h.description(), "#3 recordings");
}

// A temporary home with its own trash, where history entries point at real files.
class HistoryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previousDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        ASSERT_TRUE(QDir().mkpath(dir.filePath("data/Trash/files")));
        ASSERT_TRUE(QDir().mkpath(dir.filePath("movies")));
    }
    void TearDown() override {
        if (previousDataHome.isNull()) qunsetenv("XDG_DATA_HOME");
        else qputenv("XDG_DATA_HOME", previousDataHome);
    }
    QUrl file(const QString& relative) {
        QFile f(dir.filePath(relative));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return QUrl::fromLocalFile(dir.filePath(relative));
    }
    Recording at(const QUrl& url, int seconds) {
        return Recording::make(url, false, std::chrono::system_clock::time_point(std::chrono::seconds(1700000000 + seconds)));
    }
    RecordingHistory run(RecordingHistory h, RecordingHistoryAction::Case action) {
        return recordingHistoryReducer(RecordingHistoryAction(std::move(action)), h);
    }
    QTemporaryDir dir;
    QByteArray previousDataHome;
};

TEST_F(HistoryFiles, AvailableOnlyWhenTheFileIsThereOutsideTheTrash) {
    const Recording present = at(file("movies/a.mov"), 0);
    const Recording trashed = at(file("data/Trash/files/b.mov"), 1);
    const Recording deleted = at(QUrl::fromLocalFile(dir.filePath("movies/gone.mov")), 2);
    Recording noURL;
    EXPECT_TRUE(present.fileIsAvailable());
    EXPECT_FALSE(trashed.fileIsAvailable());
    EXPECT_FALSE(deleted.fileIsAvailable());
    EXPECT_FALSE(noURL.fileIsAvailable());
    // Asked afresh: a file that vanishes is missing at the next question.
    ASSERT_TRUE(QFile::remove(present.fileURL()->toLocalFile()));
    EXPECT_FALSE(present.fileIsAvailable());
    // What is put in its place is not the recording, whatever a link there leads to.
    const QString place = present.fileURL()->toLocalFile();
    const QUrl other = file("movies/other.mov");
    for (const QString& target : {other.toLocalFile(), QStringLiteral("/dev/null"), dir.filePath("movies")}) {
        ASSERT_TRUE(QFile::link(target, place));
        EXPECT_FALSE(present.fileIsAvailable()) << target.toStdString();
        EXPECT_FALSE(present.fileIsThere()) << target.toStdString();
        ASSERT_TRUE(QFile::remove(place));
    }
    ASSERT_TRUE(QDir().mkpath(place));
    EXPECT_FALSE(present.fileIsAvailable()) << "a folder";
}

TEST_F(HistoryFiles, RemovingARecordingRemovesEveryEntryOfItsFile) {
    const QUrl a = file("movies/a.mov");
    const QUrl b = file("movies/b.mov");
    RecordingHistory h;
    h.recordings = {at(a, 0), at(b, 1), at(a, 2), Recording{}, at(b, 3), Recording{}};
    auto removed = run(h, RecordingHistoryAction::RemoveRecording{at(a, 99)});
    ASSERT_EQ(removed.recordings.size(), 4u);
    EXPECT_EQ(removed.recordings[0], at(b, 1));
    EXPECT_EQ(removed.recordings[2], at(b, 3));
    // Without a location: every entry without one.
    auto noURL = run(removed, RecordingHistoryAction::RemoveRecording{Recording{}});
    EXPECT_EQ(noURL.recordings, (std::vector<Recording>{at(b, 1), at(b, 3)}));
    // The same recording added twice is two entries; adding has no limit.
    auto twice = run(run(RecordingHistory{}, RecordingHistoryAction::AddRecording{at(a, 0)}),
                     RecordingHistoryAction::AddRecording{at(a, 0)});
    EXPECT_EQ(twice.recordings.size(), 2u);
}

TEST_F(HistoryFiles, ClearMissingKeepsTheAvailableInOrder) {
    const Recording one = at(file("movies/1.mov"), 0);
    const Recording two = at(file("movies/2.mov"), 1);
    const Recording trashed = at(file("data/Trash/files/t.mov"), 2);
    const Recording deleted = at(QUrl::fromLocalFile(dir.filePath("movies/gone.mov")), 3);
    RecordingHistory h;
    h.recordings = {two, trashed, Recording{}, deleted, one};
    EXPECT_EQ(run(h, RecordingHistoryAction::ClearMissing{}).recordings, (std::vector<Recording>{two, one}));
    EXPECT_TRUE(run(RecordingHistory{}, RecordingHistoryAction::ClearMissing{}).recordings.empty());
    EXPECT_EQ(run(h, RecordingHistoryAction::ClearAll{}), run(h, RecordingHistoryAction::ReplaceWith{RecordingHistory{}}));
    EXPECT_TRUE(run(h, RecordingHistoryAction::ClearAll{}).recordings.empty());
}

}  // namespace
}  // namespace dovovo
