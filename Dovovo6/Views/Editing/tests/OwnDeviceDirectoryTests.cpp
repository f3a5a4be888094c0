// Two application contexts with capture-device directories of their own: each one's store,
// and the canvas's transform store over it, look a device up in that context's directory.
#include <gtest/gtest.h>

#include "Dovovo6/Discovery/LayerDiscovery.h"
#include "Dovovo6/Views/tests/CommandTestSupport.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models2/Preset/TransformStores.h"

using namespace dovovo;
using namespace dovovo::testing;

namespace {

class TwoDeviceDirectories : public CommandTest {
protected:
    struct Owner {
        std::string name;
        CaptureDeviceInfo device;
        // A camera takes part in the layout beside the image; a microphone does not.
        std::int64_t laidOut;
    };
    // The same identifier names a camera in one context and a microphone in the other.
    const std::vector<Owner> owners{{"camera", {"dev", "Desk Camera", false, true, false}, 2},
                                    {"microphone", {"dev", "Desk Microphone", true, false, false}, 1}};

    static void startUp(ApplicationContext& context, const CaptureDeviceInfo& device) {
        context.setCaptureDevices(std::make_shared<FixedCaptureDeviceDirectory>(std::vector<CaptureDeviceInfo>{device}));
        // No sources: nothing is left starting when the test ends.
        context.setDiscovery(std::make_shared<LayerDiscovery>(
            [](const Preset&, const PresetLayer&) -> std::shared_ptr<DiscoverySource> { return nullptr; }));
        context.setRunningApplicationsSink([](const std::set<std::string>&) {});
        context.startUp();
    }
};

TEST_F(TwoDeviceDirectories, EachContextsStoreAndCanvasSeeTheirOwnDevices) {
    ApplicationContext contexts[2];
    for (std::size_t i = 0; i < owners.size(); ++i) startUp(contexts[i], owners[i].device);
    for (std::size_t i = 0; i < owners.size(); ++i) {
        SCOPED_TRACE(owners[i].name);
        auto& store = *contexts[i].optionalStore();
        const auto found = store.captureDeviceDirectory()->deviceFor("dev");
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->localizedName, owners[i].device.localizedName);

        auto device = sizedLayer("Device", {640, 360}, LayerType::avfDevice("dev"));
        device.specification.mutableState().setParameter("avDeviceID", "dev");
        const auto preset = presetOf("P", {sizedLayer("Image", {640, 360}, LayerType::image()), device}, "");
        store.dispatch(PresetStoreAction(PresetStoreAction::Add{preset}));
        store.dispatch(PresetStoreAction(PresetStoreAction::Select{preset}));
        pump();
        TransformStoreForStoreBasedPreset transforms(contexts[i].optionalStore(), *store.getState().presets.selectedPreset());
        EXPECT_EQ(transforms.transformCount(), owners[i].laidOut);
    }
    for (auto& c : contexts) c.reset();
    pump();
}

}  // namespace
