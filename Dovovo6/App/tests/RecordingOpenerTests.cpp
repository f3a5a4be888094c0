#include <gtest/gtest.h>

#include "Dovovo6/App/RecordingOpener.h"
#include "QTRShared2/Runtime/MainQueue.h"

using namespace dovovo;
using namespace std::chrono_literals;

namespace {

// A desktop that records what it is asked; reading the movie fails `failures` times first.
struct FakeDesktop {
    int failures = 0;
    bool audioOnly = false;
    std::optional<std::string> videoApp, audioApp;
    bool installed = true;
    int reads = 0;
    std::vector<double> pauses;
    std::vector<std::string> calls;

    RecordingOpener::Services services() {
        RecordingOpener::Services s;
        s.isAudioOnly = [this](const std::filesystem::path&, std::string& error) -> std::optional<bool> {
            ++reads;
            if (reads <= failures) {
                error = "moov atom not found";
                return std::nullopt;
            }
            return audioOnly;
        };
        s.chosenApplication = [this](bool audio) { return audio ? audioApp : videoApp; };
        s.openWithDefault = [this](const std::filesystem::path& f) { calls.push_back("default " + f.string()); };
        s.revealInFileManager = [this](const std::filesystem::path& f) { calls.push_back("reveal " + f.string()); };
        s.isInstalled = [this](const std::string&) { return installed; };
        s.openWith = [this](const std::filesystem::path& f, const std::string& id) {
            calls.push_back("open " + f.string() + " with " + id);
        };
        s.pause = [this](double seconds) -> qtr::Task<void> {
            pauses.push_back(seconds);
            co_return;
        };
        return s;
    }
};

class RecordingOpenerTest : public ::testing::Test {
protected:
    std::shared_ptr<qtr::TestMainQueue> main = std::make_shared<qtr::TestMainQueue>();
    void SetUp() override { qtr::setMainQueue(main); }
    void TearDown() override { qtr::setMainQueue(nullptr); }

    void run(RecordingOpener& opener, int retry, double delay) {
        bool done = false;
        // The coroutine's state travels in its parameters: a capturing lambda's captures live
        // in the closure, which is gone by the time the spawned task runs.
        qtr::spawn(qtr::mainQueue(),
                   [](RecordingOpener& target, int retries, double seconds, bool& finished) -> qtr::Task<void> {
                       co_await target.openRecording("/videos/Recording.mov", retries, seconds);
                       finished = true;
                   }(opener, retry, delay, done));
        ASSERT_TRUE(main->runUntil([&] { return done; }, 10s));
    }
};

TEST_F(RecordingOpenerTest, RetriesUntilTheMovieCanBeReadThenOpensItOnce) {
    struct Case {
        int failures, retry;
        std::vector<double> pauses;
        bool opened;
    };
    for (const auto& c : std::vector<Case>{{0, 5, {}, true},                       // readable at once: no pause
                                           {2, 5, {2.0, 2.0}, true},               // third attempt
                                           {9, 5, {2.0, 2.0, 2.0, 2.0, 2.0, 2.0}, false},  // six attempts, six pauses
                                           {9, 0, {2.0}, false},                   // one attempt, one pause
                                           {9, -3, {2.0}, false}}) {               // negative: as 0
        FakeDesktop desktop;
        desktop.failures = c.failures;
        RecordingOpener opener(desktop.services());
        run(opener, c.retry, 2.0);
        EXPECT_EQ(desktop.pauses, c.pauses) << c.failures << "/" << c.retry;
        EXPECT_EQ(desktop.calls.size(), c.opened ? 1u : 0u) << c.failures << "/" << c.retry;
    }
}

TEST_F(RecordingOpenerTest, TheChoiceForTheKindOfFileDecidesHowItOpens) {
    struct Case {
        bool audioOnly;
        std::optional<std::string> videoApp, audioApp;
        bool installed;
        std::vector<std::string> calls;
    };
    const std::string file = "/videos/Recording.mov";
    for (const auto& c : std::vector<Case>{
             {false, std::nullopt, "org.example.Audio", true, {"default " + file}},
             {false, "org.example.Video", "org.example.Audio", true, {"open " + file + " with org.example.Video"}},
             {true, "org.example.Video", "org.example.Audio", true, {"open " + file + " with org.example.Audio"}},
             {true, "org.example.Video", "COM.APPLE.FINDER", true, {"reveal " + file}},
             {false, "com.apple.finder", std::nullopt, false, {"reveal " + file}},
             {false, "org.example.Gone", std::nullopt, false, {}},  // not installed: nothing happens
         }) {
        FakeDesktop desktop;
        desktop.audioOnly = c.audioOnly;
        desktop.videoApp = c.videoApp;
        desktop.audioApp = c.audioApp;
        desktop.installed = c.installed;
        RecordingOpener opener(desktop.services());
        run(opener, 5, 2.0);
        EXPECT_EQ(desktop.calls, c.calls) << c.videoApp.value_or("-") << " " << c.audioOnly;
    }
}

}  // namespace
