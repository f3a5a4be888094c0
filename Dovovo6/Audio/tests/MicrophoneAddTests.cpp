// A microphone layer's sound added to the conductor: a microphone the capture-device list
// knows but the sound server does not list yet is no failure (its input comes at the next
// pass), and a failure that reaches the user names the microphone and says what happened in
// words. Fake captures stand for the device inputs.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Dovovo6/Audio/tests/FakeMicrophoneConductor.h"

namespace dovovo {
namespace {

class FakeCapture final : public testing::SilentCapture {
public:
    FakeCapture(qtr::AudioDevicePtr device, std::optional<std::string> refusal)
        : SilentCapture(std::move(device)), refusal_(std::move(refusal)) {}
    void startCaptureAsync(std::function<void(bool, std::optional<qtr::QTRError>)> completion) override {
        if (refusal_) return completion(false, qtr::QTRError::errorWithMessage(*refusal_));
        completion(true, std::nullopt);
    }

private:
    std::optional<std::string> refusal_;
};

struct MicrophoneAdd : ::testing::Test, testing::FakeMicrophoneConductor {
    MicrophoneAdd() : FakeMicrophoneConductor("desk-mic", "Desk Mic", "Audio Input") {}
    void create(bool mixerReady) {
        createConductor([this](const qtr::AudioDevicePtr& d) { return std::make_shared<FakeCapture>(d, refusal); },
                        std::make_shared<qtr::rx::VirtualTimeScheduler>(0),
                        [this] { return listedBySoundServer.load(); }, mixerReady);
        shown = conductor->userVisibleErrors().sink([this](const std::string& message) {
            std::lock_guard lock(shownMutex);
            alerts.push_back(message);
        });
    }
    void TearDown() override {
        shown.cancel();
        Audio2ConductorReal::release(conductor);
    }
    // The text the add failed with; empty when it did not fail.
    std::string addFailure() {
        try {
            qtr::syncWait(conductor->addLayerAudio(mic));
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }

    std::atomic<bool> listedBySoundServer{true};
    std::optional<std::string> refusal;
    qtr::rx::Cancellable shown;
    std::mutex shownMutex;
    std::vector<std::string> alerts;
};

TEST_F(MicrophoneAdd, AMicrophoneTheSoundServerDoesNotListYetIsAddedAtTheNextPassWithoutAnError) {
    create(true);
    listedBySoundServer = false;
    EXPECT_EQ(addFailure(), "") << "not yet listed is no failure to show";
    EXPECT_FALSE(qtr::syncWait(conductor->hasAudioInput(mic))) << "no input: the next pass adds it";
    EXPECT_TRUE(conductor->allLayerIDsProducingAudio().empty()) << "the layer makes no sound yet";
    listedBySoundServer = true;
    EXPECT_EQ(addFailure(), "");
    EXPECT_TRUE(qtr::syncWait(conductor->hasAudioInput(mic)));
    EXPECT_EQ(conductor->allLayerIDsProducingAudio(), std::set<QUuid>{mic.id});
    std::lock_guard lock(shownMutex);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(MicrophoneAdd, AFailureNamesTheMicrophoneAndTheProblemInWords) {
    struct Case {
        const char* what;
        bool mixerReady;
        std::optional<std::string> refusal;
        std::string expected;
        std::string code;  // the mixing graph's name of the failure, never shown
    };
    const std::vector<Case> cases{
        {"the capture refused", true, std::string("Device or resource busy"),
         "The microphone Desk Mic cannot be recorded: its capture did not start (Device or resource busy)",
         "errorCallingAudioMethod"},
        {"the sound output not ready", false, std::nullopt,
         "The microphone Desk Mic cannot be recorded: the recorder's sound output is not ready", "noOutputFormatSetup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        refusal = c.refusal;
        create(c.mixerReady);
        const auto text = addFailure();
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(text.find(c.code), std::string::npos) << text;
        shown.cancel();
        Audio2ConductorReal::release(conductor);
    }
}

}  // namespace
}  // namespace dovovo
