// A value the recorder cannot use, read at the start from the presets or the history file,
// makes that file undecodable: it is kept aside untouched, with every other preset or
// recording in it, and the store keeps what it had.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "Dovovo6/App/tests/ShellTestSupport.h"
#include "QTRShared2/Runtime/tests/DataFileFixtures.h"

using namespace dovovo;
using namespace dovovo::testing;
namespace fs = std::filesystem;

namespace {

using qtr::testing::readFile;
using qtr::testing::writeFile;


// The one file of the folder kept aside as unreadable, with the text it holds.
std::optional<std::string> keptAsideText(const fs::path& folder, const std::string& name) {
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().starts_with(name + ".unreadable-")) return readFile(e.path());
    return std::nullopt;
}

class RefusedStoredValues : public ShellTest {
protected:
    fs::path folder() const { return fs::path(dir.path().toStdString()); }
};

TEST_F(RefusedStoredValues, PresetWithAnUnrecordableValueKeepsThePresetsFileAside) {
    for (const char* name : {"First", "Second", "Third"}) addPreset(name);
    const Json good = context.optionalStore()->getState().presets.toJSON();
    struct Case {
        const char* key;
        Json value;
    };
    const Case cases[] = {{"targetFrameSize", Json::array({-1920.0, 1080.0})},
                          {"targetFrameRate", 1e308},
                          {"scaling", 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto broken = good;
        broken["presets"][1]["renderSettings"]["videoSettings"][c.key] = c.value;
        const auto text = broken.dump(2);
        const auto file = folder() / delegate->presetPersistence.fileName();
        writeFile(file, text);
        qtr::UserDefaults::standard().set("lastSavedVersion", 3);
        context.reset();
        context.startUp();
        errors.clear();
        makeDelegate();
        delegate->loadPresetStateIntoStore();

        EXPECT_TRUE(context.optionalStore()->getState().presets.presets.empty());
        EXPECT_FALSE(fs::exists(file));
        const auto kept = keptAsideText(folder(), delegate->presetPersistence.fileName());
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept, text);
        // Every preset is still in the kept file; mending the one value makes it load again.
        auto mended = Json::parse(*kept);
        mended["presets"][1]["renderSettings"]["videoSettings"][c.key] = good["presets"][1]["renderSettings"]["videoSettings"][c.key];
        EXPECT_EQ(QTRPresetsState::fromJSON(mended, *deviceDirectory).presets.size(), 3u);
        for (const auto& e : fs::directory_iterator(folder()))
            if (e.path().filename().string().find(".unreadable-") != std::string::npos) fs::remove(e.path());
    }
}

TEST_F(RefusedStoredValues, RecordingDatedBeyondTheClockKeepsTheHistoryFileAside) {
    Json history = Json::object();
    history["recordings"] = Json::array();
    for (double date : {700000000.0, 1e308, 800000000.0}) {
        Json r = Json::object();
        r["url"] = Json::parse(R"({"url":"file:///tmp/movie.mov","data":null})");
        r["date"] = date;
        r["isAudioOnly"] = false;
        history["recordings"].push_back(r);
    }
    const auto text = history.dump(2);
    const auto file = folder() / delegate->recordHistoryPersistence.fileName();
    writeFile(file, text);
    delegate->loadRecordingHistory();

    EXPECT_TRUE(context.recordingHistory()->getState().recordings.empty());
    EXPECT_FALSE(fs::exists(file));
    const auto kept = keptAsideText(folder(), delegate->recordHistoryPersistence.fileName());
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, text);
}

}  // namespace
