#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>

#include "Dovovo6/Interface/Projections/SpecificationBindings.h"
#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "Dovovo6/Views/Properties/UndoableSliderWithHeading.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"
#include "Dovovo6/Views/tests/PreferencesFixture.h"

using namespace dovovo;
using namespace dovovo::paneltest;

namespace {

class UndoableSlider : public viewtest::PreferencesTest {
protected:
    static PresetLayer withVolume(double volume) {
        InputSpecificationState state;
        audio::setAudioVolume(state, volume);
        return makeLayer(state, 0, "Mic");
    }
    std::shared_ptr<UndoableDovovoSliderWithHeading::Binding> volumeBinding(StoreFixture& f) {
        return undoableSpecBinding(*f.store, f.layer().id, specpaths::audioVolumePercent(), 100.0, "Change Volume");
    }
};

}  // namespace

TEST_F(UndoableSlider, ShowsTheValueWithoutDecimalsInEitherForm) {
    StoreFixture f({withVolume(0.376)});
    UndoableDovovoSliderWithHeading slider({.heading = "Volume", .units = "%", .maximum = 200}, volumeBinding(f), prefs);
    slider.show();
    EXPECT_TRUE(slider.isCompact());  // the preference's default
    EXPECT_EQ(slider.row()->valueLabel()->text(), "38 %");
    prefs.setUseCompactSliders(false);
    ASSERT_TRUE(pumpUntil([&] { return !slider.isCompact(); }));
    EXPECT_EQ(slider.row()->valueLabel()->text(), "38 %");
    EXPECT_EQ(audio::audioVolume(f.layer().state()), 0.376);  // swapping the form writes nothing
    EXPECT_FALSE(f.undo->canUndo());
}

TEST_F(UndoableSlider, ADragIsOneStepThatUndoesToWhereItStarted) {
    StoreFixture f({withVolume(0.2)});
    UndoableDovovoSliderWithHeading slider({.heading = "Volume", .units = "%", .maximum = 200}, volumeBinding(f), prefs);
    slider.show();
    auto* row = slider.row();
    emit row->dragBegan();
    for (int v = 21; v <= 80; ++v) emit row->valueEdited(v);
    emit row->dragEnded();
    EXPECT_DOUBLE_EQ(audio::audioVolume(f.layer().state()), 0.8);
    EXPECT_EQ(f.undo->undoNames(), std::vector<std::string>{"Change Volume"});
    f.undo->undo();
    EXPECT_DOUBLE_EQ(audio::audioVolume(f.layer().state()), 0.2);
    ASSERT_TRUE(pumpUntil([&] { return slider.row()->valueLabel()->text() == "20 %"; }));
}

TEST_F(UndoableSlider, AFormSwappedMidDragKeepsTheDragsStep) {
    StoreFixture f({withVolume(0.5)});
    UndoableDovovoSliderWithHeading slider({.heading = "Volume", .units = "%", .maximum = 200}, volumeBinding(f), prefs);
    slider.show();
    emit slider.row()->dragBegan();
    emit slider.row()->valueEdited(70);
    prefs.setUseCompactSliders(false);
    ASSERT_TRUE(pumpUntil([&] { return !slider.isCompact(); }));
    EXPECT_EQ(f.undo->undoNames(), std::vector<std::string>{"Change Volume"});
    EXPECT_EQ(slider.row()->valueLabel()->text(), "70 %");
    f.undo->undo();
    EXPECT_DOUBLE_EQ(audio::audioVolume(f.layer().state()), 0.5);
}

TEST_F(UndoableSlider, AKeyPressIsAStepOfItsOwn) {
    StoreFixture f({withVolume(0.5)});
    UndoableDovovoSliderWithHeading slider({.heading = "Volume", .units = "%", .maximum = 200}, volumeBinding(f), prefs);
    slider.show();
    emit slider.row()->valueEdited(60);
    emit slider.row()->valueEdited(65);
    EXPECT_EQ(f.undo->undoNames(), (std::vector<std::string>{"Change Volume", "Change Volume"}));
}

TEST_F(UndoableSlider, PanelEditsReachOnlyTheSelectedPresetsLayers) {
    StoreFixture f({withVolume(0.5)});
    const PresetLayer elsewhere = f.layer();
    Preset other("Other");
    f.store->dispatch(PresetStoreAction(PresetStoreAction::Add{other}));
    f.store->dispatch(PresetStoreAction(PresetStoreAction::Select{other}));
    f.undo->removeAllActions();
    EXPECT_FALSE(panels::findLayer(f.store->getState(), elsewhere.id));
    EXPECT_FALSE(panels::dispatchCodeOnSpec(
        *f.store, elsewhere.id, "Change Volume", [](InputSpecificationState& s) { audio::setAudioVolume(s, 1.5); },
        "Change Volume"));
    EXPECT_EQ(f.store->getState().presets.presets.at(0).layers.at(0).state().parameter("audioVolume"), "0.5");
    EXPECT_FALSE(f.undo->canUndo());
}

TEST_F(UndoableSlider, APanelsSliderRowIsTheUndoableSliderOverItsProjectionAndAction) {
    StoreFixture f({withVolume(0.3)});
    const QUuid id = f.layer().id;
    bool refuse = false;
    std::unique_ptr<UndoableDovovoSliderWithHeading> slider(panels::bindUndoableSliderRow(
        {.heading = "Volume", .units = "%", .maximum = 200}, *f.store, prefs,
        [id](const Dovovo6State& s) {
            auto found = panels::findLayer(s, id);
            return found ? audio::audioVolume(found->layer.state()) * 100 : 100.0;
        },
        [id, &refuse](const Dovovo6State& s, double v) -> std::unique_ptr<Action> {
            auto found = panels::findLayer(s, id);
            if (!found || refuse) return nullptr;
            return panels::specChangeAction(*found, "volume", [v](InputSpecificationState& st) {
                audio::setAudioVolume(st, v / 100);
            });
        },
        "Change Volume", nullptr));
    slider->show();
    EXPECT_EQ(slider->row()->valueLabel()->text(), "30 %");

    // A drag: one step, kept across a swap of the form made mid-drag.
    emit slider->row()->dragBegan();
    emit slider->row()->valueEdited(40);
    prefs.setUseCompactSliders(!slider->isCompact());
    const bool compact = prefs.useCompactSliders();
    ASSERT_TRUE(pumpUntil([&] { return slider->isCompact() == compact; }));
    EXPECT_EQ(slider->row()->valueLabel()->text(), "40 %");
    EXPECT_EQ(f.undo->undoNames(), std::vector<std::string>{"Change Volume"});

    // A key press is a step of its own; an edit without an action is dropped.
    emit slider->row()->valueEdited(55);
    EXPECT_DOUBLE_EQ(audio::audioVolume(f.layer().state()), 0.55);
    refuse = true;
    emit slider->row()->valueEdited(90);
    EXPECT_DOUBLE_EQ(audio::audioVolume(f.layer().state()), 0.55);
    EXPECT_EQ(f.undo->undoNames(), (std::vector<std::string>{"Change Volume", "Change Volume"}));

    f.undo->undo();
    f.undo->undo();
    EXPECT_DOUBLE_EQ(audio::audioVolume(f.layer().state()), 0.3);
    ASSERT_TRUE(pumpUntil([&] { return slider->row()->valueLabel()->text() == "30 %"; }));
}
