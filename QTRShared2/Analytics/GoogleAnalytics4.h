// Our client of the Google Analytics 4 web collection service: events are queued, duplicates
// dropped, and each batch leaves as one POST to <endpoint>/g/collect after a short delay or
// as soon as 15 events wait. Nothing leaves without the user's consent, without an
// endpoint set by the caller (https only), or without identifiers from the caller; every
// key and value is percent-encoded.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QTRShared2/Analytics/AnalyticsProtocol.h"
#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

namespace platform {
class HttpClient;
}

struct QTR_SHARED2_EXPORT GA4Event {
    std::string name;
    std::map<std::string, std::string> params;
    bool sendInGA4Body = true;

    GA4Event() = default;
    GA4Event(std::string name, std::map<std::string, std::string> params, bool sendInGA4Body)
        : name(std::move(name)), params(std::move(params)), sendInGA4Body(sendInGA4Body) {}

    bool contributesQueryParams() const { return name == "page_view"; }
    // "en" = "page_view", then "dl" (page_location) and "dt" (page_title) when present.
    std::vector<std::pair<std::string, std::string>> queryParameters() const;
    // "en=<name>" then "&epn.<key>=<value>" per parameter, each part percent-encoded.
    std::string asGAPIBodyString() const;

    // {"name", "params", "sendInGA4Body"}; all three required when reading.
    nlohmann::json toJSON() const;
    static GA4Event fromJSON(const nlohmann::json& json);

    static std::string applicationName();
    static std::string applicationVersion();
    static GA4Event pageView(const std::string& windowName);
    static GA4Event selectContent(const std::string& contentType, const std::string& itemId);

    friend bool operator==(const GA4Event&, const GA4Event&) = default;
};

class QTR_SHARED2_EXPORT GoogleAnalytics4 {
public:
    static constexpr std::size_t kFlushCount = 15;

    // `consent` is asked before events are queued and again before a batch leaves; by
    // default it reads the stored consent of the standard user defaults.
    explicit GoogleAnalytics4(std::shared_ptr<platform::HttpClient> client = nullptr,
                              std::function<bool()> consent = nullptr);
    ~GoogleAnalytics4();
    GoogleAnalytics4(const GoogleAnalytics4&) = delete;
    GoogleAnalytics4& operator=(const GoogleAnalytics4&) = delete;

    // The process-wide sender.
    static GoogleAnalytics4& shared();

    // Stores the values and draws a new session number in 1234...3000000.
    void setup(const std::string& apiSecret, const std::string& measurementID, const std::string& clientID,
               bool useDebugEndpoint, double interEventDelaySeconds);
    // The collection service's base address ("https://host[:port]"); requests go to its
    // "/g/collect". Plain http is accepted only for a loopback host and only when
    // `allowInsecureLoopbackForTesting`. False (and the endpoint unset) for anything else.
    bool setCollectionEndpoint(const std::string& baseURL, bool allowInsecureLoopbackForTesting = false);

    void track(const GA4Event& event);
    void track(const std::vector<GA4Event>& events);

    bool isEmpty() const;
    std::size_t eventCount() const;
    bool isDrained() const;
    std::int64_t sessionID() const;

    // Receives one line per completed request, on the HTTP client's thread.
    void setLog(std::function<void(const std::string&)> log);
    void setDebugLog(std::function<void(const std::string&)> log);
    std::function<void(const std::string&)> debugLog() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The back end for ApplicationAnalyticsWrapper over a GoogleAnalytics4 sender.
class QTR_SHARED2_EXPORT GA4AnalyticsWrapper final : public AnalyticsProtocol {
public:
    // Sets the sender up with the identifiers and a 0.5 s batching delay, and routes its
    // lines to the analytics logger at level info.
    GA4AnalyticsWrapper(const std::string& clientID, const std::string& measurementID, const std::string& authToken,
                        GoogleAnalytics4& sender = GoogleAnalytics4::shared());

    void setUserID(const std::string& userID) override { userID_ = userID; }
    void logApplicationStart(const std::map<std::string, std::string>& launchParams) override;
    void logScreenUsage(const std::string& screenName) override;
    void logFeatureUsage(const std::string& featureType, const std::string& featureName) override;
    void logEvent(const std::string& name, const std::map<std::string, std::string>& params) override;

    // The start event with the application, system, screen count and machine model.
    static GA4Event startEvent();

private:
    GoogleAnalytics4& sender_;
    std::optional<std::string> userID_;
};

}  // namespace qtr
