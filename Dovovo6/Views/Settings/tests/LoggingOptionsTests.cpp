#include <gtest/gtest.h>

#include <filesystem>

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>

#include "Dovovo6/Models/Preferences/LoggingOptions.h"
#include "Dovovo6/Views/Settings/Logging/LoggingSettingsPane.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

namespace dovovo {
namespace {

// Collects what reaches a logger's own destination (the enable filter applies).
class Sink final : public qtr::log::Destination {
public:
    using qtr::log::Destination::Destination;
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

protected:
    void write(const qtr::log::LogDetails&, std::string_view message) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(message);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

std::vector<std::string> allListedNames() {
    std::vector<std::string> names;
    for (const auto* list : {&applicationLoggers(), &syncLoggers(), &renderingLoggers(), &uiLoggers()})
        for (const auto& logger : *list) names.push_back(logger->identifier());
    return names;
}

// Every test starts from an empty defaults file, every listed logger off at error, and
// puts the registry's master switch back afterwards.
class LoggingOptions : public ::testing::Test {
protected:
    void SetUp() override {
        qtr::uitest::ensureApplication();
        wasEnabled_ = qtr::Logging::enabled();
        for (const auto& name : allListedNames()) {
            qtr::Logging::shared().setLoggingEnabled(name, false);
            qtr::Logging::loggerWithID(name)->setOutputLevel(qtr::log::Level::error);
        }
    }
    void TearDown() override {
        for (const auto& name : allListedNames()) qtr::Logging::shared().setLoggingEnabled(name, false);
        qtr::Logging::setEnabled(wasEnabled_);
    }
    static bool entry(const std::string& name) {
        return qtr::Logging::shared().enableTable().count(name) && qtr::Logging::shared().enableTable().at(name);
    }
    static qtr::log::Level level(const std::string& name) { return qtr::Logging::loggerWithID(name)->outputLevel(); }
    std::optional<LoggingOption> saved(const std::string& name) const {
        auto v = defaults.object(name);
        if (!v || !v->is_string()) return std::nullopt;
        return LoggingOption::fromJSON(nlohmann::json::parse(v->get<std::string>()));
    }

    QTemporaryDir dir;
    qtr::UserDefaults defaults{std::filesystem::path(dir.filePath("defaults.json").toStdString())};
    Preferences prefs{defaults};
    bool wasEnabled_ = false;
};

TEST_F(LoggingOptions, ASavedOptionIsReadOnlyWhenWholeAndValid) {
    struct Case {
        const char* what;
        std::optional<nlohmann::json> stored;
        bool enabled;
        LoggingOptionLevel level;
    };
    const Case cases[] = {
        {"nothing saved", std::nullopt, false, LoggingOptionLevel::info},
        {"enabled at debug", nlohmann::json(R"({"loggerName":"layers","enabled":true,"level":3})"), true,
         LoggingOptionLevel::debug},
        {"keys in another order", nlohmann::json(R"({"level":4,"enabled":false,"loggerName":"layers"})"), false,
         LoggingOptionLevel::verbose},
        {"level 7", nlohmann::json(R"({"loggerName":"layers","enabled":true,"level":7})"), false, LoggingOptionLevel::info},
        {"no enabled", nlohmann::json(R"({"loggerName":"layers","level":3})"), false, LoggingOptionLevel::info},
        {"not JSON", nlohmann::json("{loggerName"), false, LoggingOptionLevel::info},
        {"an object, not text", nlohmann::json{{"loggerName", "layers"}, {"enabled", true}, {"level", 3}}, false,
         LoggingOptionLevel::info},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stored) defaults.set("layers", *c.stored);
        else defaults.remove("layers");
        const auto option = loadLoggingOption("layers", defaults);
        EXPECT_EQ(option.loggerName, "layers");
        EXPECT_EQ(option.enabled, c.enabled);
        EXPECT_EQ(option.level, c.level);
        // Reading never rewrites what is stored.
        EXPECT_EQ(defaults.object("layers"), c.stored);
    }
}

TEST_F(LoggingOptions, DisplayNamesSplitCamelCaseAndCapitaliseEachWord) {
    const std::pair<const char*, const char*> cases[] = {
        {"pendingLayerActions", "Pending Layer Actions"}, {"capturePreview", "Capture Preview"},
        {"ui", "Ui"}, {"http", "Http"}, {"audioMonitoring", "Audio Monitoring"}, {"layerSync", "Layer Sync"}};
    for (const auto& [name, shown] : cases) EXPECT_EQ(loggerDisplayName(name), shown) << name;
    EXPECT_EQ(LoggingOption::defaultFor("a"), (LoggingOption{"a", true, LoggingOptionLevel::verbose}))
        << "an option is its logger";
}

TEST_F(LoggingOptions, LaunchAppliesEverySavedChoiceOverTheStartingLevel) {
    defaults.set("layers", R"({"loggerName":"layers","enabled":true,"level":3})");
    defaults.set("capture", R"({"loggerName":"capture","enabled":false,"level":0})");
    defaults.set("ui", "garbage");
    defaults.set("notListed", R"({"loggerName":"notListed","enabled":true,"level":4})");

    setupLoggingAtLaunch(true, defaults);
    EXPECT_TRUE(qtr::Logging::enabled());
    EXPECT_TRUE(entry("layers"));
    EXPECT_EQ(level("layers"), qtr::log::Level::debug);
    EXPECT_FALSE(entry("capture")) << "a saved disabled option stays disabled";
    EXPECT_EQ(level("capture"), qtr::log::Level::error);
    EXPECT_FALSE(entry("ui"));
    EXPECT_EQ(level("ui"), qtr::log::Level::info) << "unreadable: the default option";
    for (const auto& name : allListedNames())
        if (name != "layers" && name != "capture") {
            EXPECT_FALSE(entry(name)) << name;
            EXPECT_EQ(level(name), qtr::log::Level::info) << name;
        }
    EXPECT_FALSE(qtr::Logging::shared().enableTable().count("notListed")) << "a logger in no list is not read";

    setupLoggingAtLaunch(false, defaults);
    EXPECT_FALSE(qtr::Logging::enabled());
    EXPECT_FALSE(qtr::Logging::shared().isLoggingEnabled("layers")) << "the master switch wins";
}

TEST_F(LoggingOptions, AnOptionChangeIsAppliedAnnouncedAndSavedAtOnce) {
    qtr::Logging::setEnabled(true);
    LoggingOptionGroup group(uiLoggers(), defaults);
    ASSERT_EQ(group.options().size(), 3u);
    EXPECT_EQ(group.options()[1]->state().loggerName, "ui");
    int announcements = 0;
    QObject::connect(&group, &LoggingOptionGroup::changed, [&] { ++announcements; });

    auto* ui = group.options()[1];
    ui->setEnabled(true);
    EXPECT_TRUE(ui->isEnabled());
    EXPECT_TRUE(entry("ui"));
    EXPECT_EQ(announcements, 1);
    ASSERT_TRUE(saved("ui"));
    EXPECT_TRUE(saved("ui")->enabled);
    EXPECT_EQ(nlohmann::json::parse(defaults.object("ui")->get<std::string>()),
              nlohmann::json::parse(R"({"loggerName":"ui","enabled":true,"level":2})"));

    // A level on a disabled option is stored and applied; it stays disabled.
    auto* undo = group.options()[2];
    undo->setLevel(LoggingOptionLevel::verbose);
    EXPECT_EQ(level("undo"), qtr::log::Level::verbose);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(saved("undo")->level, LoggingOptionLevel::verbose);
    EXPECT_FALSE(saved("undo")->enabled);
    EXPECT_EQ(announcements, 2);

    // While the master switch is off the registry answers off, whatever the option holds.
    qtr::Logging::setEnabled(false);
    EXPECT_FALSE(ui->isEnabled());
    EXPECT_TRUE(ui->state().enabled);
}

TEST_F(LoggingOptions, ThePaneSwitchesALoggerOnInTheRunningProcess) {
    prefs.setLoggingEnabled(true);
    setupLoggingAtLaunch(prefs.loggingEnabled(), defaults);
    auto logger = qtr::Logging::loggerWithID("ui");
    auto sink = std::make_shared<Sink>("pane-test");
    sink->setOutputLevel(qtr::log::Level::verbose);
    logger->addDestination(sink);

    LoggingSettingsPane pane(prefs);
    pane.show();
    auto* toggle = pane.switchFor("ui");
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->isChecked());
    QTR_LOG_INFO(logger, "before");
    qtr::uitest::click(toggle, QPoint(8, toggle->height() / 2));
    EXPECT_TRUE(toggle->isChecked());
    QTR_LOG_INFO(logger, "after");
    QTR_LOG_DEBUG(logger, "debug line");
    EXPECT_EQ(sink->lines(), std::vector<std::string>{"after"});

    // The level menu: debug lines pass from now on.
    auto* menuButton = pane.levelMenuFor("ui");
    EXPECT_EQ(menuButton->text(), "Info");
    QAction* debug = nullptr;
    for (auto* a : menuButton->menu()->actions())
        if (a->text() == "Debug") debug = a;
    ASSERT_TRUE(debug);
    debug->trigger();
    EXPECT_EQ(menuButton->text(), "Debug");
    QTR_LOG_DEBUG(logger, "debug now");
    EXPECT_EQ(sink->lines().back(), "debug now");
    EXPECT_EQ(saved("ui")->level, LoggingOptionLevel::debug);

    qtr::uitest::click(toggle, QPoint(8, toggle->height() / 2));
    QTR_LOG_INFO(logger, "off again");
    EXPECT_EQ(sink->lines().back(), "debug now");
    sink->setOutputLevel(qtr::log::Level::none);
}

TEST_F(LoggingOptions, QuickActionsWithTheMasterSwitchOff) {
    qtr::Logging::setEnabled(false);
    LoggingSettingsPane pane(prefs);
    pane.show();
    const auto names = allListedNames();

    // "Debug" while nothing is enabled saves nothing.
    pane.setLevelOfEnabledOptions(LoggingOptionLevel::debug);
    for (const auto& name : names) EXPECT_FALSE(defaults.object(name)) << name;

    pane.enableAll();
    for (const auto& name : names) {
        ASSERT_TRUE(saved(name)) << name;
        EXPECT_TRUE(saved(name)->enabled) << name;
        EXPECT_TRUE(entry(name)) << name;
        EXPECT_FALSE(pane.switchFor(name)->isChecked()) << name << ": the switch shows the registry, off until a launch";
    }
    pane.setLevelOfEnabledOptions(LoggingOptionLevel::verbose);
    for (const auto& name : names) {
        EXPECT_EQ(saved(name)->level, LoggingOptionLevel::verbose) << name;
        EXPECT_EQ(level(name), qtr::log::Level::verbose) << name;
        EXPECT_EQ(pane.levelMenuFor(name)->text(), "Verbose") << name;
    }
    pane.disableAll();
    pane.disableAll();
    for (const auto& name : names) EXPECT_FALSE(saved(name)->enabled) << name;

    // Only options saved as enabled take a quick level.
    pane.groups()[0]->options()[0]->setEnabled(true);  // "app"
    pane.setLevelOfEnabledOptions(LoggingOptionLevel::info);
    EXPECT_EQ(saved("app")->level, LoggingOptionLevel::info);
    EXPECT_EQ(saved("preset")->level, LoggingOptionLevel::verbose);

    auto* row = pane.switchFor("pendingLayerActions");
    EXPECT_EQ(row->text(), "Pending Layer Actions");
    EXPECT_EQ(row->toolTip(), "Enable logging for Pending Layer Actions");
}

}  // namespace
}  // namespace dovovo
