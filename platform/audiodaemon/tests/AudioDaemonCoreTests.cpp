// The daemon's bookkeeping on a fake sound server: who may ask, what registration makes,
// and what a client's death puts back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "platform/audiodaemon/AudioDaemonCore.h"

using namespace qtr::platform;

namespace {

class FakeServer final : public SoundServerControl {
public:
    FakeServer() {
        sinksList = {{1, "real", "Real", "", kNone}, {2, "other", "Other", "", kNone}};
        defaultName = "real";
    }
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    bool connected() const override { return true; }
    std::optional<std::uint32_t> loadModule(const std::string& name, const std::string& arguments) override {
        if (refuseLoads) return std::nullopt;
        const std::uint32_t index = nextModule++;
        modules[index] = name + " " + arguments;
        if (name == "module-null-sink") sinksList.push_back({nextSink++, "QTRAudioCapture_3", "Capture", "QTRAudioCapture:3", index});
        if (name == "module-loopback") inputs.push_back({nextInput++, 0, "", 0, "loopback", index});
        return index;
    }
    bool unloadModule(std::uint32_t index) override {
        if (!modules.erase(index)) return false;
        std::erase_if(sinksList, [&](const SinkInfo& s) { return s.ownerModule == index; });
        std::erase_if(inputs, [&](const SinkInputInfo& i) { return i.ownerModule == index; });
        return true;
    }
    std::optional<std::string> defaultSink() override { return defaultName; }
    bool setDefaultSink(const std::string& name) override {
        defaultName = name;
        return true;
    }
    std::vector<SinkInfo> sinks() override { return sinksList; }
    std::vector<SinkInputInfo> sinkInputs() override { return inputs; }
    bool moveSinkInput(std::uint32_t index, const std::string& sinkName) override {
        for (auto& i : inputs)
            if (i.index == index) i.sinkName = sinkName;
        return true;
    }
    bool setSinkInputVolumePercent(std::uint32_t index, std::uint32_t percent) override {
        volumes[index] = percent;
        return true;
    }

    std::map<std::uint32_t, std::string> modules;
    std::vector<SinkInfo> sinksList;
    std::vector<SinkInputInfo> inputs;
    std::map<std::uint32_t, std::uint32_t> volumes;
    std::string defaultName;
    bool refuseLoads = false;
    std::uint32_t nextModule = 10, nextSink = 20, nextInput = 30;
};

const PeerCredentials me{::getpid(), ::geteuid()};

nlohmann::json request(std::string op, pid_t pid = ::getpid()) { return {{"op", std::move(op)}, {"pid", pid}}; }

}  // namespace

TEST(AudioDaemonCore, RefusesOtherUsersAndPidsThatAreNotThePeers) {
    FakeServer server;
    AudioDaemonCore core(server, [](uid_t uid) { return uid == 1000; }, [](pid_t) { return -1; });
    const PeerCredentials other{me.pid, 1001}, friendly{me.pid, 1000};
    EXPECT_FALSE(core.acceptsPeer(other));
    EXPECT_FALSE(core.handle({{"op", "version"}}, other)["ok"]);
    auto version = core.handle({{"op", "version"}}, friendly);
    EXPECT_TRUE(version["ok"]);
    EXPECT_EQ(version["version"], 1.0);

    auto forged = request("register", me.pid + 1);
    forged["restore"] = "real";
    auto reply = core.handle(forged, friendly);
    EXPECT_FALSE(reply["ok"]);
    EXPECT_EQ(reply["error"], "pid is not the peer's");
    EXPECT_TRUE(server.modules.empty());
    EXPECT_TRUE(core.idle());
}

TEST(AudioDaemonCore, RegistrationMakesTheCaptureSinkAndDeathPutsEverythingBack) {
    FakeServer server;
    AudioDaemonCore core(server, {}, [](pid_t) { return -1; });
    auto reg = request("register");
    reg["restore"] = "real";
    ASSERT_TRUE(core.handle(reg, me)["ok"]);
    ASSERT_EQ(server.modules.size(), 2u);  // the capture sink and its pass-through
    EXPECT_TRUE(core.hasCaptureSink());
    ASSERT_TRUE(findSinkByUID(server, "QTRAudioCapture:3"));
    bool passThrough = false;
    for (auto& [index, text] : server.modules)
        if (text.find("source=QTRAudioCapture_3.monitor sink=real") != std::string::npos) passThrough = true;
    EXPECT_TRUE(passThrough);

    // A second registration reuses the sink; the microphone goes into it at most 100 %.
    ASSERT_TRUE(core.handle(reg, me)["ok"]);
    EXPECT_EQ(server.modules.size(), 2u);
    auto mic = request("mroa");
    mic["value"] = "1";
    mic["source"] = "mic";
    ASSERT_TRUE(core.handle(mic, me)["ok"]);
    auto mix = request("rpmx");
    mix["value"] = 4294967295u;
    auto mixed = core.handle(mix, me);
    ASSERT_TRUE(mixed["ok"]);
    EXPECT_EQ(mixed["percent"], 100);
    mix["value"] = -1;
    EXPECT_FALSE(core.handle(mix, me)["ok"]);
    auto bad = request("prmc");
    bad["value"] = "yes";
    EXPECT_FALSE(core.handle(bad, me)["ok"]);

    // The application's stream was moved onto the capture sink and the capture sink made
    // the default; then the client dies.
    server.inputs.push_back({99, 0, "QTRAudioCapture_3", 4242, "player", FakeServer::kNone});
    server.defaultName = "QTRAudioCapture_3";
    core.clientDied(me.pid);
    EXPECT_EQ(server.defaultName, "real");
    for (auto& i : server.inputs) {
        if (i.index == 99) {
            EXPECT_EQ(i.sinkName, "real");
        }
    }
    EXPECT_TRUE(server.modules.empty());
    EXPECT_FALSE(findSinkByUID(server, "QTRAudioCapture:3"));
    EXPECT_TRUE(core.idle());
}

TEST(AudioDaemonCore, ARestoreDeviceThatIsGoneFallsBackToAnotherRealSink) {
    FakeServer server;
    AudioDaemonCore core(server, {}, [](pid_t) { return -1; });
    auto reg = request("register");
    reg["restore"] = "real";
    ASSERT_TRUE(core.handle(reg, me)["ok"]);
    server.defaultName = "QTRAudioCapture_3";
    std::erase_if(server.sinksList, [](const SinkInfo& s) { return s.name == "real"; });
    ASSERT_TRUE(core.handle(request("unregister"), me)["ok"]);
    EXPECT_EQ(server.defaultName, "other");
    EXPECT_FALSE(core.handle(request("mroa"), me)["ok"]) << "not registered any more";

    server.refuseLoads = true;
    auto again = request("register");
    again["restore"] = "other";
    EXPECT_FALSE(core.handle(again, me)["ok"]);
    EXPECT_TRUE(core.idle());
}
