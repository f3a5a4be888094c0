#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Writing/TrimModel.h"

namespace qtr {
namespace {

namespace fs = std::filesystem;
using platform::MediaTime;

class TrimModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtr::setMainQueue(main_);
        char pattern[] = "/tmp/trim-model-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override {
        main_->runUntilIdle();
        qtr::setMainQueue(nullptr);
        fs::remove_all(dir_);
    }
    std::shared_ptr<TestMainQueue> main_ = std::make_shared<TestMainQueue>();
    fs::path dir_;
};

TEST_F(TrimModelTest, LabelsAndEnablementFollowThePoints) {
    TrimModel m;
    EXPECT_EQ(m.exportButtonLabel(), "Export Trimmed Video");
    EXPECT_FALSE(m.exportEnabled());
    m.setInPoint(MediaTime::fromSeconds(5));
    m.setOutPoint(MediaTime::fromSeconds(5));  // start equal to end
    EXPECT_TRUE(m.haveSetTrimAtAll());
    EXPECT_FALSE(m.haveValidStartAndEnd());
    EXPECT_EQ(m.exportButtonLabel(), "Export Trimmed Video");
    EXPECT_FALSE(m.exportEnabled());
    m.setOutPoint(MediaTime::fromSeconds(3723.9));  // 1 h 2 min 3.9 s
    EXPECT_EQ(m.exportButtonLabel(), "Export Trimmed Video - 00:05 to 01:02:03");
    EXPECT_TRUE(m.exportEnabled());
    m.setSettingTrim(true);  // the trim bar is open
    EXPECT_FALSE(m.exportEnabled());
    m.setSettingTrim(false);
    m.setInPoint(MediaTime::invalid());
    EXPECT_FALSE(m.exportEnabled());
}

TEST_F(TrimModelTest, NewNamesGoBesideTheSourceAndAreNumberedWhenTaken) {
    const std::string source = (dir_ / "Recording.mov").string();
    const auto in = MediaTime::fromSeconds(5), out = MediaTime::fromSeconds(90);
    const std::string first = TrimModel::newURL(source, in, out);
    EXPECT_EQ(first, (dir_ / "Recording_00_05-01_30.mov").string());
    std::ofstream(first) << "x";
    EXPECT_EQ(TrimModel::newURL(source, in, out), (dir_ / "Recording_00_05-01_30_1.mov").string());
    std::ofstream((dir_ / "Recording_00_05-01_30_1.mov").string()) << "x";
    EXPECT_EQ(TrimModel::newURL(source, in, out), (dir_ / "Recording_00_05-01_30_2.mov").string());
    EXPECT_EQ(TrimModel::newURL(source, MediaTime::invalid(), out), (dir_ / "Recording_00_00-01_30.mov").string());
}

// A source whose trimmed name the system cannot look up (here too long for a file name)
// gets that name back at once; the search for a free name went on for ever.
TEST_F(TrimModelTest, ANameTheSystemCannotLookUpEndsTheSearch) {
    const std::string source = (dir_ / (std::string(240, 'r') + ".mov")).string();
    auto named = std::async(std::launch::async, [&] {
        return TrimModel::newURL(source, MediaTime::fromSeconds(5), MediaTime::fromSeconds(90));
    });
    if (named.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: the search for a free trimmed name did not end\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    EXPECT_EQ(named.get(), (dir_ / (std::string(240, 'r') + "_00_05-01_30.mov")).string());
}

TEST_F(TrimModelTest, FailureNoAssetAndBusyAreNeverSuccess) {
    TrimModel m;
    m.setInPoint(MediaTime::fromSeconds(0));
    m.setOutPoint(MediaTime::fromSeconds(1));
    std::vector<TrimModel::Result> results;
    auto record = [&](TrimModel::Result r) { results.push_back(r); };

    m.trimVideo("", (dir_ / "a.mov").string(), record);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, TrimModel::Outcome::noAsset);

    // A source that is not a movie: the export runs and fails; a second press while it
    // runs is refused as busy.
    const std::string bad = (dir_ / "bad.mov").string();
    std::ofstream(bad) << "not a movie";
    m.trimVideo(bad, (dir_ / "b.mov").string(), record);
    EXPECT_TRUE(m.performingTrim());
    m.trimVideo(bad, (dir_ / "c.mov").string(), record);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].outcome, TrimModel::Outcome::busy);
    ASSERT_TRUE(main_->runUntil([&] { return results.size() == 3; }, std::chrono::seconds(20)));
    EXPECT_EQ(results[2].outcome, TrimModel::Outcome::failed);
    EXPECT_EQ(results[2].trimError, VideoTrimmer::ErrorKind::cannotExport);
    EXPECT_FALSE(m.performingTrim());
    EXPECT_EQ(m.failure(),
              "The movie could not be trimmed: the movie cannot be opened: it is damaged or is not a movie.");
    EXPECT_FALSE(fs::exists(dir_ / "b.mov"));

    // After a failure the same points export again (not blocked by it).
    m.trimVideo(bad, (dir_ / "d.mov").string(), record);
    EXPECT_TRUE(m.performingTrim());
    ASSERT_TRUE(main_->runUntil([&] { return results.size() == 4; }, std::chrono::seconds(20)));
    EXPECT_EQ(results[3].outcome, TrimModel::Outcome::failed);
}

}  // namespace
}  // namespace qtr

namespace qtr {
namespace {

// A failed export says why as a person reads it, whatever failed: the movie gone, its folder
// gone, a part past its end; never the trimmer's own names for the failure.
TEST_F(TrimModelTest, AFailureIsSaidInAPersonsWords) {
    const std::string movie = (dir_ / "Recording.mov").string();
    const std::string make =
        "ffmpeg -v error -f lavfi -i testsrc2=s=160x120:r=30 -t 2 -c:v libx264 -pix_fmt yuv420p '" + movie + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const struct {
        const char* name;
        std::string source, destination;
        double in, out;
        std::string said;
    } cases[] = {
        {"the movie was removed", (dir_ / "Gone.mov").string(), (dir_ / "a.mov").string(), 0, 1,
         "The movie could not be trimmed: the movie cannot be opened: it is no longer there."},
        {"its folder is gone", movie, (dir_ / "gone" / "b.mov").string(), 0, 1,
         "The movie could not be trimmed: nothing can be written in " + (dir_ / "gone").string() +
             ": it is no longer there."},
        {"a part past its end", movie, (dir_ / "c.mov").string(), 5, 6,
         "The movie could not be trimmed: the range starts at or after the end of the movie."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrimModel m;
        m.setInPoint(MediaTime::fromSeconds(c.in));
        m.setOutPoint(MediaTime::fromSeconds(c.out));
        std::optional<TrimModel::Result> result;
        m.trimVideo(c.source, c.destination, [&](TrimModel::Result r) { result = r; });
        ASSERT_TRUE(main_->runUntil([&] { return result.has_value(); }, std::chrono::seconds(20)));
        EXPECT_EQ(result->outcome, TrimModel::Outcome::failed);
        EXPECT_EQ(result->failure, c.said);
        EXPECT_EQ(m.failure(), c.said);
    }
    EXPECT_EQ(TrimModel::failureText(
                  VideoTrimmer::TrimError(VideoTrimmer::ErrorKind::cancelled, movie, "the export was cancelled")),
              "The trim was stopped; nothing was written.");
}

}  // namespace
}  // namespace qtr
