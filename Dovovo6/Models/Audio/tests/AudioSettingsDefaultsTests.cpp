#include <gtest/gtest.h>

#include "Dovovo6/Models/Audio/Dovovo6AudioSettings.h"
#include "Dovovo6/Models/RenderSettings.h"

namespace dovovo {
namespace {

using Key = Dovovo6AudioSettings::CodingKeys;

TEST(AudioSettingsKeys, KeysAreFoundOnlyFromTheirExactText) {
    const std::pair<const char*, std::optional<Key>> cases[] = {
        {"recordAudio", Key::recordAudio},
        {"selectedOutputID", Key::selectedOutputID},
        {"masterVolume", Key::masterVolume},
        {"sckitAudioEnabled", Key::sckitAudioEnabled},
        {"sckitVolume", Key::sckitVolume},
        {"sckitMonitoring", Key::sckitMonitoring},
        {"mastervolume", std::nullopt},
        {"RECORDAUDIO", std::nullopt},
        {"", std::nullopt},
        {"selectedOutput", std::nullopt},
    };
    for (const auto& [text, key] : cases) {
        EXPECT_EQ(Dovovo6AudioSettings::codingKey(std::string_view(text)), key) << text;
        if (key) {
            EXPECT_EQ(Dovovo6AudioSettings::text(*key), text);
        }
    }
    EXPECT_EQ(static_cast<int>(Key::masterVolume), 2);
    EXPECT_EQ(Dovovo6AudioSettings::codingKey(0), std::nullopt);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Dovovo6AudioSettings::intValue(static_cast<Key>(i)), std::nullopt);
    // No field bears "masterVolume": it is never written.
    EXPECT_FALSE(Dovovo6AudioSettings::defaultSettings().toJSON().contains("masterVolume"));
}

TEST(AudioSettingsKeys, TheDefaultsAskNoDeviceAndEveryValueReportsTheSharedFormat) {
    const auto& d = Dovovo6AudioSettings::defaultSettings();
    EXPECT_EQ(&d, &Dovovo6AudioSettings::defaultSettings());
    EXPECT_TRUE(d.recordAudio);
    EXPECT_EQ(d.selectedOutputID, "");
    EXPECT_FALSE(d.selectedOutput);
    EXPECT_TRUE(d.sckitAudioEnabled);
    EXPECT_EQ(d.sckitVolume, 1.0);
    EXPECT_EQ(d.sckitMonitoring, qtr::MonitoringOptions::outputOnly);
    EXPECT_EQ(RenderSettings::defaultSettings().audioSettings, d);

    Dovovo6AudioSettings other = d;
    other.recordAudio = false;
    other.sckitVolume = 0.25;
    other.sckitMonitoring = qtr::MonitoringOptions::notHeard;
    EXPECT_EQ(other.recordAudioFormat(), d.recordAudioFormat());
    EXPECT_EQ(d.recordAudioFormat().channelCount(), 2u);
    EXPECT_EQ(d.recordAudioFormat().sampleRate(), 48000.0);
    EXPECT_TRUE(d.recordAudioFormat().isFloat32());
    EXPECT_FALSE(d.recordAudioFormat().isInterleaved());

    // Writing recordAudio changes that field alone.
    Dovovo6AudioSettings copy = d;
    copy.recordAudio = false;
    EXPECT_EQ(copy.selectedOutputID, d.selectedOutputID);
    EXPECT_EQ(copy.sckitAudioEnabled, d.sckitAudioEnabled);
    EXPECT_EQ(copy.sckitVolume, d.sckitVolume);
    EXPECT_EQ(copy.sckitMonitoring, d.sckitMonitoring);
    EXPECT_TRUE(Dovovo6AudioSettings::defaultSettings().recordAudio);
}

}  // namespace
}  // namespace dovovo
