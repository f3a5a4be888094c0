// Feedback to the maker: one POST of {"subject", "message"} as JSON to "<origin>/api/feedback/"
// through the platform HTTP client (TLS verified), 60 s. The origins are settings without a
// built-in value: "feedbackServerURL" (the public service), "feedbackContainerURL" and
// "feedbackDevelopmentURL". An origin must be https, or plain http to a loopback host.
//
// The two development origins are reachable only in a build configured with
// -DQTR_DEVELOPMENT_SERVERS=ON, where "QTR_SUBSCRIPTION_MODE" ("production",
// "localDockerContainer", "pycharmDevelopment") picks the server; every other build sends
// to the public service whatever the environment says.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace qtr::platform {
class HttpClient;
}

namespace dovovo {

enum class FeedbackServer { production, localDockerContainer, pycharmDevelopment };

// Exactly one of the three raw values (case-sensitive), else none.
std::optional<FeedbackServer> feedbackServerFromRawValue(std::string_view raw);
// The server for a value of "QTR_SUBSCRIPTION_MODE" (null: unset); production unless
// `developmentServersAllowed` and the value names another.
DOVOVO6_EXPORT FeedbackServer feedbackServerFor(const char* subscriptionMode, bool developmentServersAllowed);
// What this build and process choose.
DOVOVO6_EXPORT FeedbackServer feedbackServerFromEnvironment();
// The setting that holds the server's origin.
const char* feedbackOriginKey(FeedbackServer server);
// True when the server's origin setting holds something (the menu item's enablement).
DOVOVO6_EXPORT bool feedbackOriginConfigured(FeedbackServer server);

// The operating system's name and version from os-release (PRETTY_NAME, else NAME and
// VERSION_ID); "unknown" when neither file can be read.
std::string osVersionString(const std::string& osReleasePath = {});

// Four lines joined by CR LF: "App: Dovovo V6, version: <v>|<b>", "OS Version: ...",
// "CPU Type: <arch>", "Mode: <mode>".
std::string systemInformation(const std::string& mode);

struct DOVOVO6_EXPORT FeedbackOutcome {
    bool sent = false;
    std::string error;  // the description of the failure; empty when sent
};

class DOVOVO6_EXPORT FeedbackHandler {
public:
    explicit FeedbackHandler(FeedbackServer mode = feedbackServerFromEnvironment(),
                             std::shared_ptr<qtr::platform::HttpClient> client = nullptr);

    FeedbackServer mode() const { return mode_; }
    // The origin from the server's setting, its trailing slash dropped; the error text
    // when it is missing or not https (or http to a loopback host).
    struct Origin {
        std::string url;
        std::string error;
    };
    Origin baseURL() const;
    // baseURL() + "/api/feedback/" (empty when the origin is refused).
    std::string feedbackURL() const;

    // The request body for one message (compact JSON, UTF-8).
    static std::string requestBody(const std::string& sender, const std::string& message, const std::string& mode);

    // Posts the message; `done` runs once on the main queue. Only status 200 counts as
    // sent; a refused origin fails before anything is sent.
    void send(const std::string& sender, const std::string& message, const std::string& mode,
              std::function<void(FeedbackOutcome)> done);

    // Tests shorten the 60 s.
    void setTimeoutSeconds(double seconds) { timeoutSeconds_ = seconds; }

private:
    FeedbackServer mode_;
    std::shared_ptr<qtr::platform::HttpClient> client_;
    double timeoutSeconds_ = 60;
};

}  // namespace dovovo
