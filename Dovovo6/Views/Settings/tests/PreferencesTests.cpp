#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QWidget>
#include <QApplication>

#include <set>

#include "Dovovo6/Views/Settings/Preference.h"
#include "Dovovo6/Models/Preferences/Preferences.h"

using namespace dovovo;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<qtr::UserDefaults> store =
        std::make_unique<qtr::UserDefaults>(std::filesystem::path(dir.path().toStdString()) / "defaults.json");
    Preferences prefs{*store};

    std::vector<Setting> published() const { return seen_; }
    void record() {
        sub_ = prefs.preferencesChanged().sink([this](const Setting& s) { seen_.push_back(s); });
    }

private:
    std::vector<Setting> seen_;
    qtr::rx::Cancellable sub_;
};

std::string listed(const Preferences& p, const std::string& key) {
    for (auto& l : p.listing())
        if (l.key == key) return l.kind + "=" + l.value;
    return "missing";
}

}  // namespace

TEST_F(PreferencesTest, EverySettingHasOneKeyAndItsDefaultOnAFreshStore) {
    const auto lines = prefs.listing();
    ASSERT_EQ(lines.size(), 77u);
    std::set<std::string> keys;
    for (auto& l : lines) keys.insert(l.key);
    EXPECT_EQ(keys.size(), 77u);

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"recordingBaseFilename", "text=Recording"},
        {"showSelfInRecording", "bool=false"},
        {"hideWhenRecording", "bool=true"},
        {"saveRecordingPeriod", "double=60.0"},
        {"highlightingUpdateInterval", "double=0.5"},
        {"lastSavedVersion", "int=0"},
        {"tracePort", "uint=4317"},
        {"makeWidthMultipleOf", "bool=false"},
        {"makeWidthMultipleOfValue", "int=16"},
        {"appToUseToOpenVideo", "optional-text=com.apple.finder"},
        {"loggingOptionsData", "optional-data=none"},
        {"defaultABLPoolSize", "double=150.0"},
        {"scKitPIDI", "double=0.005"},
        // the five keys that differ from their property names
        {"movieOutputFolderPath", "text=" + defaultRecordingFolderPath()},
        {"showBottomFeedbackBar", "bool=false"},
        {"pidStats", "bool=false"},
        {"MetalHUDForceEnabled", "bool=false"},
        {"ControlPanelViewMode", "int=31"},
    };
    for (auto& [key, expected] : cases) EXPECT_EQ(listed(prefs, key), expected) << key;
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(listed(prefs, "previewHighlightColor").substr(5))),
              QByteArray(R"({"r":0.0,"g":1.0,"b":0.0,"a":0.7})"));
    EXPECT_TRUE(store->object("hideWhenRecording") == std::nullopt) << "defaults are never written";
}

TEST_F(PreferencesTest, RecordingFolderDefaultsToTheVideosFolder) {
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    qputenv("HOME", dir.path().toUtf8());
    const auto path = defaultRecordingFolderPath();
    EXPECT_EQ(path, dir.path().toStdString() + "/Videos/Dovovo6");
    EXPECT_NE(path.back(), '/');
}

TEST_F(PreferencesTest, StoredValuesOfAnotherKindReadAsTheDefault) {
    struct Case {
        const char* key;
        nlohmann::json stored;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"hideWhenRecording", "false", "bool=true"},           // text under a Boolean
        {"hideWhenRecording", 0, "bool=false"},                // numbers 0 and 1 are Booleans
        {"hideWhenRecording", 2, "bool=true"},                 // other numbers are not
        {"hideWhenRecording", 1.0, "bool=true"},
        {"showSelfInRecording", 1, "bool=true"},
        {"lastSavedVersion", 7.0, "int=7"},                    // held exactly
        {"lastSavedVersion", 7.5, "int=0"},                    // not held exactly
        {"lastSavedVersion", 18446744073709551615ull, "int=0"},  // out of range
        {"lastSavedVersion", "7", "int=0"},
        {"tracePort", -1, "uint=4317"},
        {"tracePort", 8080, "uint=8080"},
        {"saveRecordingPeriod", 30, "double=30.0"},
        {"saveRecordingPeriod", 9007199254740993ll, "double=60.0"},  // 2^53+1 has no exact double
        {"saveRecordingPeriod", nlohmann::json::array({1}), "double=60.0"},
        {"recordingBaseFilename", 5, "text=Recording"},
        {"recordingBaseFilename", nlohmann::json{{"data", "QUJD"}}, "text=Recording"},  // data is not text
        {"appToUseToOpenVideo", true, "optional-text=com.apple.finder"},
        {"loggingOptionsData", "QUJD", "optional-data=none"},  // text is not data
        {"loggingOptionsData", nlohmann::json{{"data", "QUJD"}}, "optional-data=QUJD"},
        {"loggingOptionsData", nlohmann::json{{"data", "@@"}}, "optional-data=none"},  // corrupt Base64
        {"previewHighlightColor", "x", "data=" + colorComponentsData(ColorComponents::previewFallback()).toBase64().toStdString()},
    };
    for (auto& c : cases) {
        store->set(c.key, c.stored);
        EXPECT_EQ(listed(prefs, c.key), c.expected) << c.key << " holding " << c.stored.dump();
    }
}

TEST_F(PreferencesTest, EveryWriteIsStoredAndPublishedOnce) {
    record();
    prefs.setShowSelfInRecording(true);
    prefs.setShowSelfInRecording(true);
    prefs.modify(prefs.countdownTimerDurationRecord(), [](double& d) {
        d += 1;
        d += 1;
    });
    prefs.setLoggingOptionsData(QByteArray("\x00\x01", 2));
    EXPECT_EQ(published(), (std::vector<Setting>{Setting::showSelfInRecording, Setting::showSelfInRecording,
                                                 Setting::countdownTimerDuration, Setting::loggingOptionsData}));
    EXPECT_TRUE(prefs.showSelfInRecording());
    EXPECT_EQ(prefs.countdownTimerDuration(), 5.0);
    EXPECT_EQ(prefs.loggingOptionsData(), std::optional<QByteArray>(QByteArray("\x00\x01", 2)));

    // Persisted: a second object over a reloaded store reads the same.
    store->synchronize();
    qtr::UserDefaults reloaded(store->filePath());
    Preferences again(reloaded);
    EXPECT_TRUE(again.showSelfInRecording());
    EXPECT_EQ(again.loggingOptionsData(), prefs.loggingOptionsData());
}

TEST_F(PreferencesTest, ComputedSettingsWriteAndPublishTheirStoredSetting) {
    record();
    prefs.setRecordingOutputFolderURL(std::nullopt);
    EXPECT_EQ(prefs.recordingOutputFolderPath(), "");
    EXPECT_TRUE(prefs.recordingOutputFolderURL().isLocalFile() || prefs.recordingOutputFolderURL().isEmpty());
    prefs.setRecordingOutputFolderURL(QUrl::fromLocalFile("/tmp/rec"));
    EXPECT_EQ(prefs.recordingOutputFolderPath(), "/tmp/rec");
    prefs.setTracePortText("9000");
    EXPECT_EQ(published(), (std::vector<Setting>{Setting::recordingOutputFolderPath, Setting::recordingOutputFolderPath,
                                                 Setting::tracePort}));

    const std::vector<std::pair<std::string, std::uint64_t>> ports = {
        {"8080", 8080}, {"+8080", 8080}, {"-0", 0}, {"-000", 0}, {"-5", 4317}, {"", 4317}, {"+", 4317},
        {"80a", 4317}, {" 80", 4317}, {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 4317},
    };
    for (auto& [text, port] : ports) {
        prefs.setTracePortText(text);
        EXPECT_EQ(prefs.tracePort(), port) << '"' << text << '"';
    }
    EXPECT_EQ(prefs.tracePortText(), "4317");
}

TEST_F(PreferencesTest, TracingActionsNeedTracing) {
    for (bool tracing : {false, true})
        for (bool actions : {false, true}) {
            prefs.setEmitTracing(tracing);
            prefs.setEmitTracingActions(actions);
            EXPECT_EQ(prefs.tracingActionsEnabled(), tracing && actions);
        }
}

TEST_F(PreferencesTest, HighlightColoursRoundTripAndFallBack) {
    prefs.setRecordingHighlightInterfaceColor(QColor::fromRgbF(0.25f, 0.5f, 0.75f, 1.0f));
    auto c = prefs.recordingHighlightInterfaceColor();
    EXPECT_NEAR(c.redF(), 0.25, 1e-3);
    EXPECT_NEAR(c.blueF(), 0.75, 1e-3);
    for (auto bytes : {QByteArray("not json"), QByteArray(R"({"r":1,"g":1,"b":1})"), QByteArray(R"([1,2,3,4])"),
                       QByteArray(R"({"r":"1","g":1,"b":1,"a":1})")}) {
        prefs.setRecordingHighlightColor(bytes);
        auto fallback = prefs.recordingHighlightInterfaceColor();
        EXPECT_NEAR(fallback.redF(), 1.0, 1e-3) << bytes.toStdString();
        EXPECT_NEAR(fallback.greenF(), 0.5, 1e-2) << bytes.toStdString();
        EXPECT_NEAR(fallback.alphaF(), 0.7, 1e-2) << bytes.toStdString();
    }
}

TEST_F(PreferencesTest, TypedPublisherFollowsOneSettingAndDropsRepeats) {
    std::vector<double> values;
    auto sub = prefs.publisher(prefs.highlightingUpdateIntervalRecord()).sink([&](const double& v) { values.push_back(v); });
    prefs.setHighlightingUpdateInterval(0.25);
    prefs.setHighlightingUpdateInterval(0.25);
    prefs.setShowSelfInRecording(true);
    prefs.setHighlightingUpdateInterval(1.0);
    EXPECT_EQ(values, (std::vector<double>{0.25, 1.0}));
}

TEST_F(PreferencesTest, LoggingOptionsAreSavedUnderTheLoggersName) {
    saveLoggingOption("app", nlohmann::json{{"name", "app"}, {"enabled", true}, {"level", 2}}, *store);
    auto text = store->get<std::string>("app");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(nlohmann::json::parse(*text)["level"], 2);
}

TEST_F(PreferencesTest, ShowInFileManagerIsMatchedWithoutCase) {
    EXPECT_TRUE(isShowInFileManagerID("com.apple.Finder"));
    EXPECT_TRUE(isShowInFileManagerID("com.apple.finder"));
    EXPECT_FALSE(isShowInFileManagerID("org.example.Player"));
}

TEST_F(PreferencesTest, BindingRefreshesOnlyForItsSettingAndNeverAfterItsViewIsGone) {
    int argc = 1;
    char arg0[] = "t";
    char* argv[] = {arg0};
    QCoreApplication* app = QCoreApplication::instance();
    std::unique_ptr<QCoreApplication> own;
    if (!app) own = std::make_unique<QCoreApplication>(argc, argv);

    int countdownRefreshes = 0, otherRefreshes = 0, goneRefreshes = 0;
    auto view = std::make_unique<QObject>();
    Preference<double> countdown(prefs, prefs.countdownTimerDurationRecord(), view.get(), [&] { ++countdownRefreshes; });
    Preference<double> second(prefs, prefs.countdownTimerDurationRecord(), view.get(), [&] { ++countdownRefreshes; });
    Preference<bool> other(prefs, prefs.showSelfInRecordingRecord(), view.get(), [&] { ++otherRefreshes; });

    countdown.setValue(4.0);  // one binding writes, both bound to it refresh
    EXPECT_EQ(countdownRefreshes, 2);
    EXPECT_EQ(otherRefreshes, 0);
    EXPECT_EQ(second.value(), 4.0);

    // A write from another thread refreshes on the view's thread.
    std::thread writer([&] { prefs.setShowSelfInRecording(true); });
    writer.join();
    EXPECT_EQ(otherRefreshes, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(otherRefreshes, 1);

    {
        auto gone = std::make_unique<QObject>();
        auto binding = std::make_unique<Preference<double>>(prefs, prefs.countdownTimerDurationRecord(), gone.get(),
                                                            [&] { ++goneRefreshes; });
        std::thread t([&] { prefs.setCountdownTimerDuration(5.0); });  // queued for the view
        t.join();
        binding.reset();
        gone.reset();
        QCoreApplication::processEvents();
        prefs.setCountdownTimerDuration(6.0);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(goneRefreshes, 0);
}
