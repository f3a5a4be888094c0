// The caption files of a recording: which keypress layers write one, the name each gets,
// and what a failure leaves behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Dovovo6/Models2/Keypress/CaptioningErrors.h"
#include "Dovovo6/Models2/Keypress/KeypressStore.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"

namespace dovovo {
namespace {

PresetLayer layerOf(LayerType type, std::string name, std::optional<std::string> wantsFile) {
    InputSpecificationState state(type);
    if (wantsFile) state.setParameter("keypressEmitCaptionFile", *wantsFile);
    return PresetLayer(QUuid::createUuid(), 0, std::move(name), false, InputSpecification(state), {});
}

std::string keyOf(const PresetLayer& layer) { return layer.id.toString(QUuid::WithoutBraces).toUpper().toStdString(); }

struct CaptionFixture : ::testing::Test {
    std::shared_ptr<KeypressStore> store = KeypressStore::make(std::make_shared<qtr::rx::VirtualTimeScheduler>(0));
    Preset preset{"Captions"};
    QTemporaryDir dir;
    std::string movie() const { return dir.path().toStdString() + "/Rec.final.mov"; }

    void begin() { qtr::syncWait(preset.beginKeypressRecording(*store)); }
    void cue(const PresetLayer& layer, const std::string& text, double at) {
        auto c = store->keypressConstructor(keyOf(layer));
        ASSERT_TRUE(c);
        c->storePossibleNextCue({text, true, at, false});
        c->storePossibleNextCue({"", false, at + 1, true});
    }
};

TEST_F(CaptionFixture, PostfixesFollowTheParticipatingLayersInOrder) {
    // participating (cues), other type with the flag, not participating, flag "True",
    // participating without cues, participating (cues).
    auto a = layerOf(LayerType::keypress(), "A", "true");
    auto image = layerOf(LayerType::image(), "Image", "true");
    auto off = layerOf(LayerType::keypress(), "Off", "false");
    auto upper = layerOf(LayerType::keypress(), "Upper", "True");
    auto empty = layerOf(LayerType::keypress(), "Empty", "true");
    auto b = layerOf(LayerType::keypress(), "B", "true");
    preset.layers = {a, image, off, upper, empty, b};
    begin();
    EXPECT_FALSE(store->keypressConstructor(keyOf(image)));
    EXPECT_FALSE(store->keypressConstructor(keyOf(upper)));
    cue(a, "x", 1);
    cue(b, "y", 2);
    const auto written = qtr::syncWait(preset.writeKeypressSubtitles(movie(), *store));
    const std::string folder = dir.path().toStdString();
    // A gets "captions"; Empty takes "captions_2" without a file; B gets "captions_3".
    EXPECT_EQ(written, (std::vector<std::string>{folder + "/Rec.final_captions.srt", folder + "/Rec.final_captions_3.srt"}));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "/Rec.final_captions_2.srt")));
}

TEST_F(CaptionFixture, AFailedFileKeepsItsCuesAndLaterLayersAreStillWritten) {
    auto missing = layerOf(LayerType::keypress(), "Missing", "true");
    auto a = layerOf(LayerType::keypress(), "A", "true");
    auto b = layerOf(LayerType::keypress(), "B", "true");
    preset.layers = {a, b};
    begin();
    cue(a, "x", 1);
    cue(b, "y", 2);
    preset.layers = {a, missing, b};  // joined during the recording: no constructor
    // A's file cannot be written: a directory already holds its name.
    const std::string folder = dir.path().toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder + "/Rec.final_captions.srt")));
    try {
        qtr::syncWait(preset.writeKeypressSubtitles(movie(), *store));
        FAIL() << "no error reported";
    } catch (const CaptioningErrors& e) {
        ASSERT_EQ(e.failures().size(), 2u);
        EXPECT_EQ(e.failures()[0].kind, CaptioningFailure::Kind::couldNotWriteSubtitleFile);
        EXPECT_EQ(e.failures()[0].captionsPostfix, "captions");
        EXPECT_EQ(e.failures()[1].kind, CaptioningFailure::Kind::couldNotFindKeypressConstructor);
        EXPECT_EQ(e.failures()[1].layerName, "Missing");
        EXPECT_EQ(e.written(), std::vector<std::string>{folder + "/Rec.final_captions_2.srt"});
    }
    EXPECT_TRUE(QFile::exists(QString::fromStdString(folder + "/Rec.final_captions_2.srt")));
    // The failed layer's cues are kept, and its collection has ended.
    auto c = store->keypressConstructor(keyOf(a));
    EXPECT_EQ(c->subtitleCues().size(), 1u);
}

TEST_F(CaptionFixture, APresetWithoutCaptionLayersWritesNothing) {
    preset.layers = {layerOf(LayerType::image(), "Image", std::nullopt)};
    begin();
    EXPECT_TRUE(qtr::syncWait(preset.writeKeypressSubtitles(movie(), *store)).empty());
}

}  // namespace
}  // namespace dovovo
