#include "QTRShared2/Runtime/UserDefaults.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "QTRShared2/Analytics/ApplicationAnalyticsWrapper.h"
#include "QTRShared2/Extensions/tests/TestSupport.h"
#include "QTRShared2/Views/ConsentAlert.h"

namespace qtr {
namespace {

using testing::TempHome;

class RecordingBackend final : public AnalyticsProtocol {
public:
    std::vector<std::string> calls;
    void setUserID(const std::string& id) override { calls.push_back("user:" + id); }
    void logApplicationStart(const std::map<std::string, std::string>& params) override {
        calls.push_back("start:" + std::to_string(params.size()));
    }
    void logScreenUsage(const std::string& name) override { calls.push_back("screen:" + name); }
    void logFeatureUsage(const std::string&, const std::string&) override { calls.push_back("feature"); }
    void logEvent(const std::string&, const std::map<std::string, std::string>&) override { calls.push_back("event"); }
};

class ScriptedPrompt final : public ConsentPrompt {
public:
    explicit ScriptedPrompt(bool answer) : answer_(answer) {}
    int asked = 0;
    ConsentQuestion last;
    bool askForConsent(const ConsentQuestion& question) override {
        ++asked;
        last = question;
        return answer_;
    }

private:
    bool answer_;
};

class Consent : public ::testing::Test {
protected:
    std::unique_ptr<ApplicationAnalyticsWrapper> make(bool answer, bool devMachine = false, bool checkDev = true) {
        prompt = std::make_shared<ScriptedPrompt>(answer);
        return std::make_unique<ApplicationAnalyticsWrapper>(backend, checkDev, defaults, prompt,
                                                             [devMachine] { return devMachine; });
    }
    TempHome home;
    UserDefaults defaults{home.home() / "defaults.json"};
    std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
    std::shared_ptr<ScriptedPrompt> prompt;
};

TEST_F(Consent, AFreshUserHasNotConsentedAndIsNotAskedEarly) {
    auto wrapper = make(true);
    EXPECT_FALSE(ApplicationAnalyticsWrapper::allowStatisticsCollection(defaults));
    EXPECT_FALSE(wrapper->enabled());
    EXPECT_EQ(defaults.integerForKey(kApplicationLaunchCount), 0);
    for (int launches : {0, 3}) {
        defaults.set(kApplicationLaunchCount, launches);
        wrapper->askUserAboutStatisticsCollectionIfNeeded();
    }
    EXPECT_EQ(prompt->asked, 0);
    // Without consent nothing reaches the back end.
    wrapper->logApplicationStart();
    wrapper->logScreenUsage("Main");
    bool ran = false;
    wrapper->sendAnalytics([&] { ran = true; });
    EXPECT_TRUE(backend->calls.empty());
    EXPECT_FALSE(ran);
}

TEST_F(Consent, AskedOnceAtTheFourthLaunchAndTheAnswerIsKept) {
    auto wrapper = make(true);
    defaults.set(kApplicationLaunchCount, 4);
    wrapper->askUserAboutStatisticsCollectionIfNeeded();
    EXPECT_EQ(prompt->asked, 1);
    EXPECT_EQ(prompt->last.messageText, "Help us improve the app!");
    EXPECT_EQ(prompt->last.acceptButton, "Sounds good");
    EXPECT_TRUE(defaults.boolForKey(kHavePromptedSinceSwitchingAnalytics));
    EXPECT_TRUE(wrapper->enabled());
    defaults.set(kApplicationLaunchCount, 40);
    wrapper->askUserAboutStatisticsCollectionIfNeeded();
    EXPECT_EQ(prompt->asked, 1);
    // The answer is on disk already.
    UserDefaults reread(home.home() / "defaults.json");
    EXPECT_EQ(reread.get<bool>(kAllowStatisticsCollection), std::optional<bool>(true));

    wrapper->logApplicationStart();
    wrapper->logScreenUsage("Main");
    ASSERT_EQ(backend->calls.size(), 3u);
    EXPECT_EQ(backend->calls[0].rfind("user:", 0), 0u);
    EXPECT_EQ(backend->calls[1], "start:0");
    EXPECT_EQ(backend->calls[2], "screen:Main");
}

TEST_F(Consent, NoThanksStopsEverything) {
    auto wrapper = make(false);
    defaults.set(kApplicationLaunchCount, 5);
    wrapper->askUserAboutStatisticsCollectionIfNeeded();
    EXPECT_EQ(prompt->asked, 1);
    EXPECT_EQ(defaults.get<bool>(kAllowStatisticsCollection), std::optional<bool>(false));
    bool ran = false;
    wrapper->sendAnalytics([&] { ran = true; });
    wrapper->logScreenUsage("Main");
    wrapper->logApplicationStart();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(backend->calls.empty());
}

TEST_F(Consent, DevelopmentMachines) {
    defaults.set(kApplicationLaunchCount, 9);
    auto excluded = make(true, true, true);
    excluded->askUserAboutStatisticsCollectionIfNeeded();
    EXPECT_EQ(prompt->asked, 0);
    EXPECT_FALSE(excluded->doAnalyticsOnThisHost());
    defaults.set(kAllowStatisticsCollection, true);
    EXPECT_FALSE(excluded->enabled());
    excluded->logScreenUsage("Main");  // consent alone decides forwarding
    EXPECT_EQ(backend->calls, (std::vector<std::string>{"screen:Main"}));
    auto ordinary = make(true, true, false);
    EXPECT_TRUE(ordinary->doAnalyticsOnThisHost());
    EXPECT_TRUE(ordinary->enabled());
}

TEST_F(Consent, UserIdentifierIsStableAndAlwaysAUUID) {
    const QUuid first = ApplicationAnalyticsWrapper::getUserIdentifier(defaults);
    EXPECT_FALSE(first.isNull());
    EXPECT_EQ(ApplicationAnalyticsWrapper::getUserIdentifier(defaults), first);
    const std::string stored = defaults.stringForKey(kUserUUIDKey);
    EXPECT_EQ(stored, QString(stored.c_str()).toUpper().toStdString());
    defaults.remove(kUserUUIDKey);
    EXPECT_NE(ApplicationAnalyticsWrapper::getUserIdentifier(defaults), first);
    defaults.set(kUserUUIDKey, "not a uuid");
    const QUuid replaced = ApplicationAnalyticsWrapper::getUserIdentifier(defaults);
    EXPECT_FALSE(replaced.isNull());
    EXPECT_EQ(ApplicationAnalyticsWrapper::getUserIdentifier(defaults), replaced);
}

TEST(ConsentAlert, TheFirstButtonConsents) {
    testing::ensureApp();
    for (const bool acceptIt : {true, false}) {
        QTimer::singleShot(50, [acceptIt] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), "Help us improve the app!");
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == (acceptIt ? "Sounds good" : "No thanks")) button->click();
            }
        });
        MessageBoxConsentPrompt prompt;
        EXPECT_EQ(prompt.askForConsent(ApplicationAnalyticsWrapper::consentQuestion()), acceptIt);
    }
}

}  // namespace
}  // namespace qtr
