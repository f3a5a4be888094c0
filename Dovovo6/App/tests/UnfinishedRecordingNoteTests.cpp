// The note of the recording under way puts into the history only the movie this recorder
// wrote: never what a link put in its place leads to, nor a folder, a device or another
// user's file there.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Dovovo6/App/UnfinishedRecordingNote.h"

namespace dovovo {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

class UnfinishedNote : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    fs::path at(const std::string& name) const { return fs::path(dir.path().toStdString()) / name; }
    UnfinishedRecordingNote note{
        {[this] { return at(""); }, [this] { return history; }, [this](const RecordingHistory&) { ++saves; }}};
    QTemporaryDir dir;
    std::shared_ptr<RecordingHistoryStore> history = std::make_shared<RecordingHistoryStore>();
    int saves = 0;
};

// The take's movie, noted while it was written, is replaced before the take ended by itself
// (the writer gave up): only what is still our own file is listed, and nothing is read
// through a link.
TEST_F(UnfinishedNote, OnlyTheMovieWeWroteEntersTheHistory) {
    const auto other = at("other.mov");
    write(other, "a movie of someone else's");
    fs::create_directory(at("folder"));
    struct Case {
        const char* name;
        std::function<void(const fs::path& movie)> replace;
        bool listed;
    };
    const auto replacedBy = [](std::function<void(const fs::path&)> make) {
        return [make](const fs::path& movie) {
            fs::remove(movie);
            make(movie);
        };
    };
    const std::vector<Case> cases = {
        {"as written", [](const fs::path&) {}, true},
        // What the finish makes: a regular movie beside it, renamed over it, after the note.
        {"the finished movie in its place",
         [](const fs::path& movie) {
             write(movie.string() + ".finishing", "the regular movie");
             fs::rename(movie.string() + ".finishing", movie);
         },
         true},
        {"a link to another file", replacedBy([&](const fs::path& m) { fs::create_symlink(other, m); }), false},
        {"a link to /dev/null", replacedBy([](const fs::path& m) { fs::create_symlink("/dev/null", m); }), false},
        {"a link to a folder", replacedBy([&](const fs::path& m) { fs::create_symlink(at("folder"), m); }), false},
        {"a folder", replacedBy([](const fs::path& m) { fs::create_directory(m); }), false},
        {"emptied", [](const fs::path& m) { fs::resize_file(m, 0); }, false},
        {"removed", [](const fs::path& m) { fs::remove(m); }, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto movie = at("Recording " + std::to_string(++n) + ".mov");
        write(movie, "the movie we wrote");
        note.note(movie.string());
        ASSERT_TRUE(fs::exists(note.file()));
        c.replace(movie);
        const auto before = history->getState().recordings.size();
        note.recordingEndedByItself();
        EXPECT_FALSE(fs::exists(note.file())) << "the note goes either way";
        const auto& listed = history->getState().recordings;
        ASSERT_EQ(listed.size(), before + (c.listed ? 1 : 0));
        if (c.listed) {
            EXPECT_EQ(listed.back().url.path(), movie.string());
        }
        EXPECT_EQ(fs::file_size(other), 25u) << "what a link led to is untouched";
    }
}

// Told from the name itself: another user's file, or a file older than the note moved over
// the movie, is not ours; our own file, or one made after the note (the finished movie),
// is.
TEST_F(UnfinishedNote, AFileIsOursByItsOwnerAndItsAge) {
    const auto movie = at("Recording.mov");
    write(movie, "the movie we wrote");
    const Recording noted{qtr::BookmarkedURL(QUrl::fromLocalFile(QString::fromStdString(movie.string()))),
                          std::chrono::system_clock::now()};
    EXPECT_EQ(UnfinishedRecordingNote::notTheNotedMovie(movie.string(), noted), std::nullopt);
    // A file that was there before the take, moved over the movie.
    const auto older = at("older.mov");
    write(older, "an older movie");
    Recording later = noted;
    later.date = std::chrono::system_clock::now() + std::chrono::hours(1);
    fs::rename(older, movie);
    EXPECT_EQ(UnfinishedRecordingNote::notTheNotedMovie(movie.string(), later),
              "a file older than the recording is in its place");
    EXPECT_EQ(UnfinishedRecordingNote::notTheNotedMovie(movie.string(), noted), std::nullopt) << "made after the note";
    if (::geteuid() != 0) GTEST_SKIP() << "another user's file needs root to be made";
    ASSERT_EQ(::chown(movie.c_str(), 65534, 65534), 0);
    EXPECT_EQ(UnfinishedRecordingNote::notTheNotedMovie(movie.string(), noted),
              "a file of another user is in its place");
}

}  // namespace
}  // namespace dovovo
