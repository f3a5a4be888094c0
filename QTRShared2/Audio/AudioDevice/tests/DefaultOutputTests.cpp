#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"

namespace qtr::testing {
namespace {

using DefaultOutput = AudioDeviceFixture;

TEST_F(DefaultOutput, ProxyFollowsTheDefaultAtOnce) {
    auto speakers = add("speakers", 0, 2);
    auto headphones = hal->addDevice(Fake::makeDevice("headphones", "Headphones", 0, 6));
    auto proxy = AudioDevice::proxiedDefaultSystemOutput();
    EXPECT_EQ(proxy->deviceID(), 0u) << "no default yet";
    EXPECT_TRUE(proxy->playbackChannels().empty());

    hal->makeDefault(false, false, speakers);
    EXPECT_EQ(proxy->deviceID(), speakers);
    EXPECT_EQ(proxy->playbackChannelCount(), 2u);
    AudioDevice::defaultOutputDevice()->setOutputVolume(0.5f);
    auto* asProxy = dynamic_cast<DefaultSystemOutputAudioDevice*>(proxy.get());
    ASSERT_TRUE(asProxy);
    EXPECT_FLOAT_EQ(asProxy->volume(), 0.5f);

    hal->makeDefault(false, false, headphones);
    EXPECT_EQ(proxy->deviceID(), headphones);
    EXPECT_EQ(proxy->playbackChannels().size(), 6u);
    EXPECT_EQ(proxy->deviceUID(), "__QTR:defaultSystemOutputAudioDeviceUniqueID");
    EXPECT_EQ(proxy->deviceName(), "Default Output");
    EXPECT_TRUE(proxy->isProxyDefaultOutput());
    EXPECT_FALSE(AudioDevice::defaultOutputDevice()->isProxyDefaultOutput());
    // Operations of its own do nothing or answer false.
    EXPECT_FALSE(proxy->muted());
    EXPECT_FALSE(proxy->isRunning());
    proxy->setMono(true);
    EXPECT_FALSE(proxy->mono());
    // Making the proxy the default changes nothing.
    proxy->makeDefaultOutputDevice();
    EXPECT_EQ(AudioDevice::defaultOutputDevice()->deviceID(), headphones);
}

TEST_F(DefaultOutput, DefaultOutputChangeIsPostedOnTheListenerQueue) {
    auto id = add("speakers", 0, 2);
    AudioDevice::outputDevices();  // the class listens from its first use on
    takeNames();
    hal->makeDefault(false, false, id);
    std::lock_guard lock(postedMutex);  // no pumping: it arrived on the announcing thread
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, kAudioDevicesDefaultOutputChanged);
}

TEST_F(DefaultOutput, MakeDefault) {
    add("speakers", 0, 2);
    auto mic = AudioDevice::deviceForCoreAudioID(add("mic", 1, 0));
    auto out = AudioDevice::deviceForCoreAudioUID(std::string("speakers"));
    out->makeDefaultOutputDevice();
    mic->makeDefaultInputDevice();
    EXPECT_EQ(AudioDevice::defaultOutputDevice(), out);
    EXPECT_EQ(AudioDevice::defaultInputDevice(), mic);
    hal->failCall("setDefaultDevice", kAudioHardwareUnspecifiedError);
    mic->makeDefaultOutputDevice();  // logged, nothing thrown
    out->set_test_MakeIDGoZero(true);
    out->makeDefaultOutputDevice();
    EXPECT_EQ(AudioDevice::defaultOutputDevice(), out);
}

TEST_F(DefaultOutput, FallbackOutputSkipsAirPlayAndIgnoresCase) {
    auto airplay = Fake::makeDevice("AppleAirPlayThing", "AirPlay", 0, 2);
    airplay.transport = kAudioDeviceTransportTypeAirPlay;
    hal->addDevice(airplay);
    add("usb-headset", 0, 2);
    add("BuiltInSpeakerDevice", 0, 2);
    add("apple-second", 0, 2);
    auto found = AudioDevice::firstNonAirplayAppleOutputDevice();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->deviceUID(), "BuiltInSpeakerDevice");
    AudioDevice::setBuiltInOutputPattern("(");
    EXPECT_EQ(AudioDevice::firstNonAirplayAppleOutputDevice(), nullptr);
    AudioDevice::setBuiltInOutputPattern("(apple|builtinspeakerdevice)");
}

class RecordingAnalytics : public AnalyticsProtocol {
public:
    void setUserID(const std::string&) override {}
    void logApplicationStart(const std::map<std::string, std::string>&) override {}
    void logScreenUsage(const std::string&) override {}
    void logFeatureUsage(const std::string&, const std::string&) override {}
    std::string name;
    std::map<std::string, std::string> params;
    void logEvent(const std::string& n, const std::map<std::string, std::string>& p) override {
        name = n;
        params = p;
    }
};

TEST_F(DefaultOutput, CaptureDriverSwitches) {
    hal->addDevice(Fake::makeDevice("ViviruRarirUdovar:0", "legacy", 2, 2));
    // No "QTRAudioCapture:3": the legacy device is designated.
    AudioDevice::useTheNewQTRAudioHALCaptureDevicePlease();
    auto designated = AudioDevice::designatedApplicationAudioDevice();
    ASSERT_TRUE(designated);
    EXPECT_EQ(designated->deviceUID(), "ViviruRarirUdovar:0");
    EXPECT_TRUE(designated->isApplicationAudioCaptureDevice());

    auto preview = AudioDevice::deviceForCoreAudioID(hal->addDevice(Fake::makeDevice("QTRAudioCapture:4", "p", 2, 2)));
    hal->addDevice(Fake::makeDevice("QTRAudioCapture:3", "new", 2, 2));
    EXPECT_FALSE(preview->isApplicationAudioCaptureDevice());
    EXPECT_EQ(AudioDevice::designatedApplicationAudioDevice()->deviceUID(), "QTRAudioCapture:3");
    EXPECT_EQ(AudioDevice::designatedApplicationAudioCapturePreviewDevice()->deviceUID(), "QTRAudioCapture:3");
    AudioDevice::optIntoUsingHALPreviewAsSource();
    EXPECT_EQ(AudioDevice::designatedApplicationAudioCapturePreviewDevice()->deviceUID(), "QTRAudioCapture:4");
    AudioDevice::optOutOfUsingHALPreviewAsSource();
    AudioDevice::dontUseTheNewQTRAudioHALCaptureDevicePlease();
    EXPECT_EQ(AudioDevice::designatedApplicationAudioDevice()->deviceUID(), "ViviruRarirUdovar:0");
    EXPECT_EQ(AudioDevice::designatedApplicationAudioCapturePreviewDevice()->deviceUID(), "ViviruRarirUdovar:0");
    AudioDevice::useTheNewQTRAudioHALCaptureDevicePlease();

    takeNames();
    AudioDevice::_debug_toggleExistenceOfAudioCaptureDriver();
    EXPECT_EQ(AudioDevice::DovovoAudioCaptureDevice(), nullptr);
    EXPECT_EQ(AudioDevice::qtrAudioCaptureHALDevice(), nullptr);
    EXPECT_EQ(AudioDevice::qtrAudioCaptureHALPreviewDevice(), nullptr);
    EXPECT_EQ(AudioDevice::designatedApplicationAudioDevice(), nullptr);
    EXPECT_EQ(AudioDevice::designatedApplicationAudioCapturePreviewDevice(), nullptr);
    AudioDevice::_debug_setAudioDriversExistDontReturnNil(false);
    EXPECT_TRUE(AudioDevice::qtrAudioCaptureHALDevice());
    EXPECT_EQ(takeNames(), std::vector<std::string>{kAudioDevicesChanged});
}

TEST_F(DefaultOutput, AnalyticsEvent) {
    for (int i = 0; i < 3; ++i) add("in" + std::to_string(i), 1, 0);
    for (int i = 0; i < 5; ++i) add("out" + std::to_string(i), 0, 2);
    RecordingAnalytics analytics;
    AudioDevice::logAnalytics(analytics);
    EXPECT_EQ(analytics.name, "audio");
    EXPECT_EQ(analytics.params["qtrac_installed"], "false");
    EXPECT_EQ(analytics.params["num_input_devices"], "3");
    EXPECT_EQ(analytics.params["num_output_devices"], "5");
}

}  // namespace
}  // namespace qtr::testing

#include <QAbstractButton>
#include <QCheckBox>
#include <QMessageBox>
#include <QTimer>

#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"
#include "QTRShared2/Runtime/tests/DataFileFixtures.h"

namespace qtr::testing {
namespace {

TEST_F(DefaultOutput, PutBackWarningStoresTheSuppressionChoice) {
    uitest::ensureApplication();
    // A folder of the run's own: the defaults write their file again as they go.
    TempDir dir("put-back");
    UserDefaults defaults(dir.path / "defaults.json");
    auto device = AudioDevice::proxiedDefaultSystemOutput();
    for (bool tick : {true, false}) {
        QString text;
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, tick, &text] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            poll->stop();
            poll->deleteLater();
            text = box->text() + "|" + box->informativeText() + "|" + box->checkBox()->text();
            box->checkBox()->setChecked(tick);
            box->buttons().first()->click();
        });
        poll->start(10);
        device->showMakeDefaultWarning("error 42", &defaults);
        EXPECT_EQ(text.toStdString(),
                  "Unable to restore sound setting|Unable to set the default output device to Default Output (error "
                  "42).  If you don't hear sound any more please check your system preferences|Don't show this again");
        EXPECT_EQ(defaults.get<bool>("dontShowPutBackOutputDeviceWarning"), tick);
    }
}

}  // namespace
}  // namespace qtr::testing
