#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/LoggingBridge/OSLogDestination.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "platform/log/SystemLog.h"

using namespace std::chrono_literals;
using qtr::Logging;
using qtr::LoggingBridge;
using qtr::log::Level;

namespace {

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        memory = std::make_shared<qtr::platform::MemorySystemLog>();
        qtr::platform::setSystemLog(memory);
        Logging::setEnabled(true);
    }
    void TearDown() override {
        qtr::platform::setSystemLog(nullptr);
        Logging::setEnabled(true);
    }
    std::vector<std::string> linesOf(const std::string& category) const {
        std::vector<std::string> out;
        for (const auto& e : memory->entriesFor(category)) out.push_back(e.line);
        return out;
    }
    std::shared_ptr<qtr::platform::MemorySystemLog> memory;
};

TEST_F(Registry, RacingFirstUseGivesOneLoggerPerIdentifier) {
    constexpr int kThreads = 32;
    const std::vector<std::string> ids = {"race.a", "race.b", "race.c", "Race.a"};
    std::vector<std::vector<qtr::LoggerPtr>> seen(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();  // spinners must not starve late starters
            for (const auto& id : ids) seen[t].push_back(t % 2 ? Logging::loggerWithID(id)
                                                               : LoggingBridge::cachedLoggerForID(id, true)->logger());
        });
    }
    for (auto& th : threads) th.join();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        std::set<qtr::log::Logger*> distinct;
        for (int t = 0; t < kThreads; ++t) distinct.insert(seen[t][i].get());
        EXPECT_EQ(distinct.size(), 1u) << ids[i];
        auto logger = seen[0][i];
        EXPECT_EQ(logger->identifier(), ids[i]);
        ASSERT_EQ(logger->destinations().size(), 1u) << ids[i];
        EXPECT_EQ(logger->destinations()[0]->identifier(), ids[i]);
        ASSERT_EQ(logger->filters().size(), 1u);
        EXPECT_EQ(logger->filters()[0]->debugDescription(), "Log filter for: " + ids[i]);
    }
    EXPECT_NE(seen[0][0], seen[0][3]) << "identifiers differing in case are two loggers";
}

TEST_F(Registry, NewLoggerIsSilentUntilEnabledAndDisabledLoggerEvaluatesNothing) {
    auto logger = Logging::loggerWithID("silent.cat");
    EXPECT_EQ(logger->outputLevel(), Level::error);
    EXPECT_FALSE(Logging::shared().isLoggingEnabled("silent.cat"));
    int evaluated = 0;
    auto costly = [&] { return ++evaluated; };
    QTR_LOG_ERROR(logger, "first {}", costly());
    EXPECT_EQ(evaluated, 0);
    EXPECT_TRUE(linesOf("silent.cat").empty());

    Logging::shared().setLoggingEnabled("silent.cat", true);
    QTR_LOG_ERROR(logger, "second {}", costly());
    QTR_LOG_WARNING(logger, "below level {}", costly());
    EXPECT_EQ(evaluated, 1);
    auto lines = linesOf("silent.cat");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("second 1"), std::string::npos);
    EXPECT_NE(lines[0].find("[silent.cat]"), std::string::npos) << "bridged lines name their category";

    Logging::setEnabled(false);  // the global switch silences every category...
    QTR_LOG_ERROR(logger, "third {}", costly());
    QTR_LOG_ERROR(Logging::defaultLogger(), "default still writes");  // ...not the default logger
    EXPECT_EQ(evaluated, 1);
    EXPECT_EQ(linesOf("silent.cat").size(), 1u);
    EXPECT_EQ(linesOf("default").size(), 1u);
}

TEST_F(Registry, LinesNameTheQueueTheyWereWrittenOnAsTheirThread) {
    auto logger = Logging::loggerWithID("threads.cat");
    Logging::shared().setLoggingEnabled(logger, true);
    qtr::SerialQueue queue("com.qtr.mixer");
    queue.sync([&] { QTR_LOG_ERROR(logger, "on the queue"); });
    auto lines = linesOf("threads.cat");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[com.qtr.mixer]"), std::string::npos) << lines[0];
}

TEST_F(Registry, Shared2AndLoggerWithIDShareOneObjectAndCanBeReplaced) {
    auto viaRegistry = Logging::loggerWithID("geometry");
    EXPECT_EQ(qtr::Shared2::geometry(), viaRegistry);
    auto first = qtr::Shared2::bookmarks();
    EXPECT_EQ(Logging::loggerWithID("bookmarks"), first);
    EXPECT_EQ(qtr::Shared2::deallocing()->identifier(), "dealloc");
    auto replacement = std::make_shared<qtr::log::Logger>("bookmarks-replacement");
    qtr::Shared2::setBookmarks(replacement);
    EXPECT_EQ(qtr::Shared2::bookmarks(), replacement);
    qtr::Shared2::setBookmarks(first);
    qtr::Shared2::accessAllLoggers();
    const auto keys = LoggingBridge::loggerKeys();
    for (const char* id : {"app", "audio", "appAudio", "audioDaemon", "audioSwitching", "audioProperties",
                           "audioCapture", "dealloc", "general", "geometry", "bookmarks", "analytics", "http",
                           "timing", "rendering", "permissions"}) {
        EXPECT_NE(std::find(keys.begin(), keys.end(), id), keys.end()) << id;
    }
}

TEST_F(Registry, KnownLoggersLevelsAndTheEnableTable) {
    LoggingBridge::setupKnownLoggers(true);
    for (const char* id : {kLoggingAudio, kLoggingAudioProperties, kLoggingDebug, kLoggingAppAudioCapture,
                           kLoggingDeallocDebugging}) {
        auto wrapper = LoggingBridge::cachedLoggerForID(id, false);
        ASSERT_TRUE(wrapper) << id;
        EXPECT_EQ(LoggingBridge::cachedLoggerForID(id, true)->logger()->outputLevel(), Level::info) << id;
        EXPECT_FALSE(Logging::shared().isLoggingEnabled(id)) << "the table is not touched";
    }
    LoggingBridge::setupKnownLoggers(false);
    EXPECT_EQ(LoggingBridge::cachedLoggerForID("", true)->logger()->outputLevel(), Level::error);
    LoggingBridge::setLogLevel("made.by.level", Level::debug);
    EXPECT_EQ(Logging::loggerWithID("made.by.level")->outputLevel(), Level::debug);

    // Renaming a wrapper changes nothing in the cache.
    auto wrapper = LoggingBridge::audio();
    wrapper->setName("renamed");
    EXPECT_EQ(LoggingBridge::audio()->logger()->identifier(), "audio");

    Logging::shared().setLoggingEnabled("audio", true);
    Logging::shared().setLoggingEnabled(std::string("debug"), true);
    Logging::shared().disableAllLoggers();
    for (const auto& [id, on] : Logging::shared().enableTable()) EXPECT_FALSE(on) << id;
    EXPECT_TRUE(Logging::enabled()) << "the global switch is left alone";
    Logging::shared().setLoggingEnabled("audio", true);
    EXPECT_TRUE(Logging::shared().isLoggingEnabled("audio"));
    Logging::loggerWithID("after.disable");
    EXPECT_FALSE(Logging::shared().isLoggingEnabled("after.disable"));
}

TEST_F(Registry, IterateLoggersReportsAFailingVisitorAndGoesOn) {
    std::vector<std::string> nslog;
    qtr::platform::setNSLogSinkForTesting([&](std::string_view s) { nslog.emplace_back(s); });
    Logging::loggerWithID("iter.a");
    Logging::loggerWithID("iter.b");
    int visited = 0;
    Logging::shared().iterateLoggers([&](const qtr::LoggerPtr& logger, bool) {
        ++visited;
        // The visitor may change the table while the walk holds its lock.
        Logging::shared().setLoggingEnabled(logger, true);
        if (logger->identifier() == "iter.a") throw std::runtime_error("boom");
    });
    qtr::platform::setNSLogSinkForTesting(nullptr);
    EXPECT_EQ(static_cast<std::size_t>(visited), LoggingBridge::loggerKeys().size());
    ASSERT_EQ(nslog.size(), 1u);
    EXPECT_EQ(nslog[0], "Error iterating loggers: boom");
    EXPECT_TRUE(Logging::shared().isLoggingEnabled("iter.b"));
}

TEST_F(Registry, NamedPublishersDropWithoutSubscribersAndForwardTheLatestPerInterval) {
    auto main = std::make_shared<qtr::TestMainQueue>();
    qtr::setMainQueue(main);
    Logging::sendLog("mixer.in", "lost", "f", "file.cpp", 1);  // nobody listens
    std::vector<qtr::LogRecord> got;
    auto sub = Logging::receiveThrottled("mixer.in", 100ms, [&](const qtr::LogRecord& r) { got.push_back(r); });
    auto target = Logging::loggerWithID("forward.target");
    Logging::shared().setLoggingEnabled(target, true);
    Logging::receiveThrottledFrom("mixer.in", 100ms, target, Level::error);
    Logging::receiveThrottledFrom("mixer.in", 100ms, target, Level::error);
    for (int i = 1; i <= 5; ++i) Logging::sendLog("mixer.in", "underrun " + std::to_string(i), "fetch", "mix.cpp", i);
    main->runUntil([&] { return got.size() >= 2 && memory->entriesFor("forward.target").size() >= 4; }, 3000ms);
    main->runFor(50ms);  // nothing more comes
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, "mixer.in:underrun 1");
    EXPECT_EQ(got[1].message, "mixer.in:underrun 5");
    EXPECT_EQ(got[1].function, "fetch");
    EXPECT_EQ(got[1].line, 5);
    const auto lines = linesOf("forward.target");
    EXPECT_EQ(lines.size(), 4u) << "two forwarders write every forwarded record twice";
    qtr::setMainQueue(nullptr);
}

TEST_F(Registry, SystemLogDestinationTypesAndFixedOptions) {
    using qtr::platform::LogType;
    const std::pair<Level, LogType> table[] = {
        {Level::verbose, LogType::debug},      {Level::debug, LogType::debug},
        {Level::info, LogType::info},          {Level::notice, LogType::defaultType},
        {Level::warning, LogType::error},      {Level::error, LogType::error},
        {Level::severe, LogType::defaultType}, {Level::alert, LogType::defaultType},
        {Level::emergency, LogType::defaultType}};
    auto logger = std::make_shared<qtr::log::Logger>("types", Level::verbose);
    auto destination = std::make_shared<qtr::OSLogDestination>("types");
    destination->setOutputLevel(Level::verbose);
    logger->addDestination(destination);
    for (const auto& [level, type] : table) {
        logger->logln(level, "fn", "a/b.cpp", 7, [] { return std::string("100% %s %n {}"); });
        auto entries = memory->entriesFor("types");
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().type, type) << qtr::log::levelName(level);
        EXPECT_EQ(entries.back().subsystem, std::string(qtr::OSLogDestination::subsystem()));
        EXPECT_NE(entries.back().line.find("100% %s %n {}"), std::string::npos) << "verbatim";
    }
    auto options = destination->showOptions();
    options.date = false;
    destination->setShowOptions(options);
    EXPECT_TRUE(destination->showOptions().date);
    qtr::NSLogDestination plain("plain");
    options.date = true;
    plain.setShowOptions(options);
    EXPECT_FALSE(plain.showOptions().date);

    // A type the system log does not keep is not even composed.
    auto picky = std::make_shared<qtr::platform::MemorySystemLog>(LogType::info);
    qtr::platform::setSystemLog(picky);
    logger->logln(Level::debug, "fn", "f", 1, [] { return std::string("dropped"); });
    logger->logln(Level::info, "fn", "f", 1, [] { return std::string("kept"); });
    ASSERT_EQ(picky->entries().size(), 1u);
    EXPECT_NE(picky->entries()[0].line.find("kept"), std::string::npos);
}

}  // namespace
