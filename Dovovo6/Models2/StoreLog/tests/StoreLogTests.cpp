#include <gtest/gtest.h>

#include <filesystem>

#include "Dovovo6/Models2/Reducers/tests/AppStoreFixture.h"
#include "Dovovo6/Models2/StoreLog/StoreStateLoggingBin.h"

using namespace dovovo;
using namespace dovovo::testing;

namespace {

class StoreLogTest : public AppStoreFixture {
protected:
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("store-log-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json");
    std::unique_ptr<qtr::UserDefaults> defaults;
    void SetUp() override {
        AppStoreFixture::SetUp();
        std::filesystem::remove(file);
        defaults = std::make_unique<qtr::UserDefaults>(file);
    }
    void TearDown() override {
        defaults.reset();
        std::filesystem::remove(file);
        AppStoreFixture::TearDown();
    }
    void resize(double width) {
        main.onMain([&] { store->dispatch(UIAction(UIAction::SetViewCanvasSize{{width, 720}})); });
    }
    void storeExclusionsData(const std::string& json) {
        defaults->set(ExclusionList::defaultsKey,
                      nlohmann::json{{"data", QByteArray::fromStdString(json).toBase64().toStdString()}});
    }
};

TEST_F(StoreLogTest, KeepsTheNewestEntriesWithTheStateAfterEachAction) {
    auto bin = StoreStateLoggingBin::make(*store, 3, defaults.get());
    for (double width : {100, 200, 300, 400, 500}) resize(width);
    ASSERT_EQ(bin->history().size(), 3u);
    std::vector<double> widths;
    for (const auto& entry : bin->history()) widths.push_back(entry.state.ui.currentViewCanvasSizeInPoints.width);
    EXPECT_EQ(widths, (std::vector<double>{500, 400, 300}));
    // Numbers rise by one per recorded entry, newest first.
    EXPECT_EQ(bin->history()[0].num, bin->history()[1].num + 1);
    EXPECT_EQ(bin->history()[1].num, bin->history()[2].num + 1);
    EXPECT_FALSE(bin->history()[0].action.empty());
    EXPECT_EQ(bin->history()[0].action, "UIAction(setViewCanvasSize(points: (500.0, 720.0)))");
}

TEST_F(StoreLogTest, ExcludedActionsUseNoSequenceNumberAndTheSequenceIsSharedByBins) {
    auto first = StoreStateLoggingBin::make(*store, 10, defaults.get());
    resize(100);
    const auto before = first->history().front().num;
    first->exclusions().add(first->history().front().action.substr(0, 6));  // matches every resize
    resize(200);
    EXPECT_EQ(first->history().size(), 1u);
    first->exclusions().remove(first->exclusions().exclusions().front());
    auto second = StoreStateLoggingBin::make(*store, 10, defaults.get());
    resize(300);  // recorded by both bins: two numbers
    ASSERT_EQ(first->history().size(), 2u);
    ASSERT_EQ(second->history().size(), 1u);
    const auto a = first->history().front().num, b = second->history().front().num;
    EXPECT_EQ(std::min(a, b), before + 1);
    EXPECT_EQ(std::max(a, b), before + 2);
}

TEST_F(StoreLogTest, ABinThatIsGoneLeavesTheStoreWorking) {
    auto bin = StoreStateLoggingBin::make(*store, 10, defaults.get());
    bin.reset();
    resize(640);
    EXPECT_EQ(store->getState().ui.currentViewCanvasSizeInPoints.width, 640);
}

TEST_F(StoreLogTest, ExclusionsMatchIgnoringCaseAndSurviveInTheDefaults) {
    {
        ExclusionList list(defaults.get());
        EXPECT_FALSE(list.isExcluded("anything"));
        list.add("LastSeenFrameSize");
        list.add("LastSeenFrameSize");  // equal text: once
        list.add("");                   // empty: not added
        list.add(Exclusion{QUuid::createUuid(), "drag", Exclusion::Mode{5}});
        EXPECT_EQ(list.exclusions().size(), 2u);
        EXPECT_TRUE(list.isExcluded("setLastSeenFRAMESIZE: 1920x1080"));
        EXPECT_TRUE(list.isExcluded("endDrag"));  // a count mode excludes like always
        EXPECT_FALSE(list.isExcluded("frame size"));
    }
    ExclusionList reloaded(defaults.get());
    ASSERT_EQ(reloaded.exclusions().size(), 2u);
    EXPECT_EQ(reloaded.exclusions()[1].mode.ifMoreThan, 5);
    reloaded.remove(Exclusion{QUuid::createUuid(), "drag", Exclusion::Mode{5}});  // another id: nothing
    EXPECT_EQ(ExclusionList(defaults.get()).exclusions().size(), 2u);
    reloaded.remove(reloaded.exclusions()[0]);
    ASSERT_EQ(ExclusionList(defaults.get()).exclusions().size(), 1u);
    EXPECT_EQ(ExclusionList(defaults.get()).exclusions()[0].text, "drag");
}

TEST_F(StoreLogTest, AnUndecodableStoredListGivesAnEmptyListAndIsLeftAlone) {
    const std::string id = "\"id\":\"0C4E7D3C-3F7A-4D55-9E55-29E4B0A3C0DE\"";
    for (const std::string& json : std::vector<std::string>{
             "not json",
             "{\"a\":1}",
             "[{" + id + ",\"text\":\"x\"}]",                                        // no mode
             "[{" + id + ",\"text\":\"x\",\"mode\":{}}]",                            // no known key
             "[{" + id + ",\"text\":\"x\",\"mode\":{\"always\":{},\"ifMoreThan\":{\"_0\":1}}}]",  // two
             "[{" + id + ",\"text\":\"x\",\"mode\":{\"ifMoreThan\":{\"_0\":\"1\"}}}]",  // count as text
             "[{" + id + ",\"text\":7,\"mode\":{\"always\":{}}}]",
         }) {
        storeExclusionsData(json);
        const auto stored = defaults->object(ExclusionList::defaultsKey);
        EXPECT_TRUE(ExclusionList(defaults.get()).exclusions().empty()) << json;
        EXPECT_EQ(defaults->object(ExclusionList::defaultsKey), stored) << json;
    }
    storeExclusionsData("[{" + id + ",\"text\":\"x\",\"mode\":{\"always\":{},\"other\":1}}]");  // unknown keys ignored
    EXPECT_EQ(ExclusionList(defaults.get()).exclusions().size(), 1u);
}

}  // namespace

namespace {
// An action that logs as the text it is given.
struct TextAction final : qtr::store::Action {
    std::string text;
    explicit TextAction(std::string t) : text(std::move(t)) {}
    std::string description() const override { return text; }
    std::unique_ptr<qtr::store::Action> clone() const override { return std::make_unique<TextAction>(*this); }
};

std::vector<std::string> actions(const std::vector<std::reference_wrapper<const LogEntry>>& entries) {
    std::vector<std::string> texts;
    for (const auto& e : entries) texts.push_back(e.get().action);
    return texts;
}
}  // namespace

TEST_F(StoreLogTest, TheListedHistoryAppliesTheSearchAndEveryExclusionToEveryKeptEntry) {
    auto bin = StoreStateLoggingBin::make(*store, 1000, defaults.get());
    const Dovovo6State state = store->getState();
    for (const char* text : {"select Preset", "lastSeenFrameSize 640", "Move layer Name", "  name spaced  "})
        bin->record(TextAction(text), state);
    ExclusionList none(defaults.get());
    // Logged before the exclusion is added: the later exclusion must still hide it.
    ExclusionList later(defaults.get());
    later.add("LASTSEEN");
    struct Case {
        const char* search;
        const ExclusionList* exclusions;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"", &none, {"name spaced", "Move layer Name", "lastSeenFrameSize 640", "select Preset"}},
        {" \t ", &none, {"name spaced", "Move layer Name", "lastSeenFrameSize 640", "select Preset"}},
        {"  NAME  ", &none, {"name spaced", "Move layer Name"}},
        {"preset", &none, {"select Preset"}},
        {"", &later, {"name spaced", "Move layer Name", "select Preset"}},
        {"frame", &later, {}},
        {"0", &none, {"lastSeenFrameSize 640"}},  // only the action text: no number or time
        {"12:", &none, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(actions(bin->filteredHistory(c.search, *c.exclusions)), c.shown) << "search \"" << c.search << "\"";
    EXPECT_EQ(bin->history().size(), 4u) << "filtering leaves the history whole";
}

TEST_F(StoreLogTest, TheListedHistoryIsBoundedByTheKeptEntries) {
    auto bin = StoreStateLoggingBin::make(*store, 1000, defaults.get());
    const Dovovo6State state = store->getState();
    for (int i = 0; i < 1001; ++i) bin->record(TextAction("step " + std::to_string(i)), state);
    ExclusionList none(defaults.get());
    const auto all = bin->filteredHistory("", none);
    ASSERT_EQ(all.size(), 1000u);
    EXPECT_EQ(all.front().get().action, "step 1000");
    EXPECT_EQ(all.back().get().action, "step 1");
    EXPECT_EQ(all.front().get().num, all.back().get().num + 999);
    EXPECT_EQ(bin->filteredHistory("step 0", none).size(), 0u) << "the oldest entry is gone";
}
