// The consent-aware front of an analytics back end: keeps the user's consent and an
// anonymous user identifier in the user defaults, asks for consent once, and forwards
// events only while consent is given.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QUuid>

#include "QTRShared2/Analytics/AnalyticsProtocol.h"
#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

class UserDefaults;

inline constexpr const char* kAllowStatisticsCollection = "kAllowStatisticsCollection";
inline constexpr const char* kApplicationLaunchCount = "kApplicationLaunchCount";
inline constexpr const char* kHavePromptedSinceSwitchingAnalytics = "kHavePromptedSinceSwitchingAnalytics";
inline constexpr const char* kUserUUIDKey = "__user_UUID";

// The consent question, shown by the interface (a modal alert in the application).
struct QTR_SHARED2_EXPORT ConsentQuestion {
    std::string messageText;
    std::string informativeText;
    std::string iconName;
    std::string acceptButton;
    std::string declineButton;
};

class QTR_SHARED2_EXPORT ConsentPrompt {
public:
    virtual ~ConsentPrompt() = default;
    // Blocks until the user answers; true when they accepted.
    virtual bool askForConsent(const ConsentQuestion& question) = 0;
};

class QTR_SHARED2_EXPORT ApplicationAnalyticsWrapper {
public:
    // Registers the consent defaults (consent false until the user says yes, launch count
    // 0, not yet prompted). The delay is accepted and not used.
    ApplicationAnalyticsWrapper(std::shared_ptr<AnalyticsProtocol> wrapper, bool checkIfKnownDevMachine,
                                double interEventDelayInSeconds);
    // The same with the defaults, the prompt and the development-machine test supplied.
    ApplicationAnalyticsWrapper(std::shared_ptr<AnalyticsProtocol> wrapper, bool checkIfKnownDevMachine,
                                UserDefaults& defaults, std::shared_ptr<ConsentPrompt> prompt,
                                std::function<bool()> isKnownDevMachine);

    std::shared_ptr<AnalyticsProtocol> analytics() const { return analytics_; }
    void setAnalytics(std::shared_ptr<AnalyticsProtocol> analytics) { analytics_ = std::move(analytics); }

    // The user's stored consent (false when nothing is stored or registered).
    static bool allowStatisticsCollection();
    static bool allowStatisticsCollection(const UserDefaults& defaults);
    // The persistent anonymous identifier, made on first use; a stored text that is not a
    // UUID is replaced.
    static QUuid getUserIdentifier();
    static QUuid getUserIdentifier(UserDefaults& defaults);

    bool doAnalyticsOnThisHost() const;
    bool enabled() const;

    // With consent: tells the back end the user identifier, then the start.
    void logApplicationStart();
    // With consent: forwards the screen name.
    void logScreenUsage(const std::string& screenName);
    // With consent: runs the function now, on this thread.
    void sendAnalytics(const std::function<void()>& work);
    // At the fourth counted launch and later, once: asks, stores the answer, flushes.
    void askUserAboutStatisticsCollectionIfNeeded();

    static ConsentQuestion consentQuestion();

private:
    bool checkIfKnownDevMachine_;
    std::shared_ptr<AnalyticsProtocol> analytics_;
    UserDefaults& defaults_;
    std::shared_ptr<ConsentPrompt> prompt_;
    std::function<bool()> isKnownDevMachine_;
};

}  // namespace qtr
