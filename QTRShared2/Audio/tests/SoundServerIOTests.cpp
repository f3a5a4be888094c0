#include <memory>

#include <gtest/gtest.h>

#include "QTRShared2/Audio/SoundServerIO.h"
#include "platform/audio/IoStream.h"
#include "platform/pulse/PulseIoBackend.h"

namespace qtr {
namespace {

class KeptBackend : public platform::io::Backend {
public:
    std::unique_ptr<platform::io::Stream> open(const platform::io::StreamRequest&, platform::io::StreamClient*,
                                               std::string* error) override {
        if (error) *error = "not here";
        return nullptr;
    }
    bool servesDevice(const std::string&) const override { return false; }
};

class SoundServerIO : public ::testing::Test {
protected:
    void TearDown() override { platform::io::installIoBackend(nullptr); }
};

TEST_F(SoundServerIO, InstallsTheSoundServerWhenNothingIsInstalled) {
    platform::io::installIoBackend(nullptr);
    installSoundServerIO();
    auto backend = platform::io::ioBackend();
    ASSERT_NE(backend, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<platform::io::PulseBackend>(backend), nullptr);
    // Asking again keeps the one installed.
    installSoundServerIO();
    EXPECT_EQ(platform::io::ioBackend(), backend);
}

TEST_F(SoundServerIO, KeepsABackendInstalledBefore) {
    auto kept = std::make_shared<KeptBackend>();
    platform::io::installIoBackend(kept);
    installSoundServerIO();
    EXPECT_EQ(platform::io::ioBackend(), kept);
}

}  // namespace
}  // namespace qtr
