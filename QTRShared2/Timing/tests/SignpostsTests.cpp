#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "QTRShared2/Timing/Signposts.h"

namespace {

struct Recorded : qtr::SignpostSink {
    std::mutex m;
    std::vector<std::string> calls;
    bool enabled() const override { return true; }
    void event(const char* n) override { add("event ", n, 0); }
    void begin(const char* n, std::uint64_t id) override { add("begin ", n, id); }
    void end(const char* n, std::uint64_t id) override { add("end ", n, id); }
    void add(const char* kind, const char* n, std::uint64_t id) {
        std::lock_guard l(m);
        calls.push_back(std::string(kind) + n + (id ? "#" + std::to_string(id) : ""));
    }
};

TEST(Signposts, NothingRecordsByDefaultAndIntervalsAreSafeToEnd) {
    qtr::setSignpostSink(nullptr);
    EXPECT_FALSE(qtr::signpostSink().enabled());
    qtr::QTR_OSSignposting::emitEvent("Ran out of audio data");
    auto interval = qtr::QTR_OSSignposting::makeIdentifier().beginInterval("Store Samples");
    interval.endInterval();
    qtr::QTR_SignpostInterval_Mock mock;
    mock.endInterval();
}

TEST(Signposts, IntervalsUnderTwoIdentifiersOverlapAndWorkRunsOnceBetweenBeginAndEnd) {
    auto sink = std::make_shared<Recorded>();
    qtr::setSignpostSink(sink);
    const auto a = qtr::QTR_OSSignposting::makeIdentifier();
    const auto b = qtr::QTR_OSSignposting::makeIdentifier();
    EXPECT_NE(a.id, b.id);
    auto first = a.beginInterval("Render Audio Sample");
    int runs = 0;
    b.withIntervalSignpost("Render Audio Sample", [&] {
        ++runs;
        std::lock_guard l(sink->m);
        sink->calls.push_back("work");
    });
    first.endInterval();
    first.endInterval();  // a second end is ignored
    qtr::QTR_OSSignposting::emitEvent("Ran out of audio data");
    qtr::setSignpostSink(nullptr);
    EXPECT_EQ(runs, 1);
    const std::string ia = std::to_string(a.id), ib = std::to_string(b.id);
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"begin Render Audio Sample#" + ia, "begin Render Audio Sample#" + ib,
                                                    "work", "end Render Audio Sample#" + ib,
                                                    "end Render Audio Sample#" + ia, "event Ran out of audio data"}));
}

TEST(Signposts, TraceEventWriterProducesParsableEvents) {
    const auto path = std::filesystem::temp_directory_path() / ("qtr-trace-" + std::to_string(::getpid()) + ".json");
    {
        auto sink = qtr::makeTraceEventSignpostSink(path.string());
        ASSERT_TRUE(sink);
        qtr::setSignpostSink(sink);
        qtr::QTR_OSSignposting::makeIdentifier().withIntervalSignpost("Fetch Samples", [] {});
        qtr::QTR_OSSignposting::emitEvent("Ran out of audio data");
        qtr::setSignpostSink(nullptr);
    }
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    // The writer leaves the array open (the format allows it); close it to parse.
    while (!text.empty() && (text.back() == '\n' || text.back() == ',')) text.pop_back();
    auto events = nlohmann::json::parse(text + "]");
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["ph"], "b");
    EXPECT_EQ(events[1]["ph"], "e");
    EXPECT_EQ(events[0]["id"], events[1]["id"]);
    EXPECT_EQ(events[2]["ph"], "i");
    EXPECT_EQ(events[2]["name"], "Ran out of audio data");
    EXPECT_EQ(events[0]["cat"], "SCKitAudio");
}

}  // namespace
