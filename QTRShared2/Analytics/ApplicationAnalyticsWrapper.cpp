// The runtime's headers come before any Qt header: Qt defines "emit" as a macro.
#include "QTRShared2/Runtime/UserDefaults.h"

#include "QTRShared2/Analytics/ApplicationAnalyticsWrapper.h"
#include "QTRShared2/Extensions/Application.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {

ApplicationAnalyticsWrapper::ApplicationAnalyticsWrapper(std::shared_ptr<AnalyticsProtocol> wrapper,
                                                         bool checkIfKnownDevMachine, double /*interEventDelayInSeconds*/)
    : ApplicationAnalyticsWrapper(std::move(wrapper), checkIfKnownDevMachine, UserDefaults::standard(), nullptr,
                                  [] { return Application::isAKnownDevMachine(); }) {}

ApplicationAnalyticsWrapper::ApplicationAnalyticsWrapper(std::shared_ptr<AnalyticsProtocol> wrapper,
                                                         bool checkIfKnownDevMachine, UserDefaults& defaults,
                                                         std::shared_ptr<ConsentPrompt> prompt,
                                                         std::function<bool()> isKnownDevMachine)
    : checkIfKnownDevMachine_(checkIfKnownDevMachine), analytics_(std::move(wrapper)), defaults_(defaults),
      prompt_(std::move(prompt)), isKnownDevMachine_(std::move(isKnownDevMachine)) {
    // Nothing is collected before the user has said yes.
    defaults_.registerDefaults({{kAllowStatisticsCollection, false},
                                {kApplicationLaunchCount, 0},
                                {kHavePromptedSinceSwitchingAnalytics, false}});
}

bool ApplicationAnalyticsWrapper::allowStatisticsCollection() { return allowStatisticsCollection(UserDefaults::standard()); }

bool ApplicationAnalyticsWrapper::allowStatisticsCollection(const UserDefaults& defaults) {
    return defaults.boolForKey(kAllowStatisticsCollection);
}

QUuid ApplicationAnalyticsWrapper::getUserIdentifier() { return getUserIdentifier(UserDefaults::standard()); }

QUuid ApplicationAnalyticsWrapper::getUserIdentifier(UserDefaults& defaults) {
    if (auto stored = defaults.get<std::string>(kUserUUIDKey)) {
        const QUuid parsed = QUuid::fromString(QString::fromStdString(*stored));
        if (!parsed.isNull()) return parsed;
        QTR_LOG_WARNING(Shared2::analytics(), "The stored user identifier is not a UUID; a new one replaces it");
    }
    const QUuid made = QUuid::createUuid();
    defaults.set(kUserUUIDKey, made.toString(QUuid::WithoutBraces).toUpper().toStdString());
    return made;
}

bool ApplicationAnalyticsWrapper::doAnalyticsOnThisHost() const {
    return !(checkIfKnownDevMachine_ && isKnownDevMachine_ && isKnownDevMachine_());
}

bool ApplicationAnalyticsWrapper::enabled() const {
    return doAnalyticsOnThisHost() && allowStatisticsCollection(defaults_);
}

void ApplicationAnalyticsWrapper::logApplicationStart() {
    const std::string userID = getUserIdentifier(defaults_).toString(QUuid::WithoutBraces).toUpper().toStdString();
    if (!analytics_ || !allowStatisticsCollection(defaults_)) return;
    analytics_->setUserID(userID);
    analytics_->logApplicationStart({});
}

void ApplicationAnalyticsWrapper::logScreenUsage(const std::string& screenName) {
    if (analytics_ && allowStatisticsCollection(defaults_)) analytics_->logScreenUsage(screenName);
}

void ApplicationAnalyticsWrapper::sendAnalytics(const std::function<void()>& work) {
    if (work && allowStatisticsCollection(defaults_)) work();
}

ConsentQuestion ApplicationAnalyticsWrapper::consentQuestion() {
    return {"Help us improve the app!",
            "We'd like to collect some non-personal information about what parts of the app you use.\n\n"
            "It does not contain the contents of your recordings nor any personal information.\n\n"
            "It can be disabled at any time in the application preferences.",
            "StatisticsCollection", "Sounds good", "No thanks"};
}

void ApplicationAnalyticsWrapper::askUserAboutStatisticsCollectionIfNeeded() {
    if (checkIfKnownDevMachine_ && isKnownDevMachine_ && isKnownDevMachine_()) return;
    const bool due = !defaults_.object(kAllowStatisticsCollection).has_value() ||
                     !defaults_.boolForKey(kHavePromptedSinceSwitchingAnalytics);
    if (!due) return;
    if (defaults_.integerForKey(kApplicationLaunchCount) < 4) return;
    if (!prompt_) return;  // no interface to ask through: consent stays as it is
    const bool consent = prompt_->askForConsent(consentQuestion());
    defaults_.set(kAllowStatisticsCollection, consent);
    defaults_.set(kHavePromptedSinceSwitchingAnalytics, true);
    defaults_.synchronize();
}

}  // namespace qtr
