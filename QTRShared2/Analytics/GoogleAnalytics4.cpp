// The runtime's headers come before any Qt header: Qt defines "emit" as a macro.
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Extensions/Screen.h"

#include "QTRShared2/Analytics/GoogleAnalytics4.h"

#include <random>

#include <QUrl>

#include "QTRShared2/Analytics/ApplicationAnalyticsWrapper.h"
#include "QTRShared2/Extensions/Application.h"
#include "QTRShared2/Extensions/Bundle.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Utils/ProcessInfo.h"
#include "platform/http/HttpClient.h"

namespace qtr {

using platform::percentEncode;

std::vector<std::pair<std::string, std::string>> GA4Event::queryParameters() const {
    std::vector<std::pair<std::string, std::string>> items;
    if (!contributesQueryParams()) return items;
    items.emplace_back("en", "page_view");
    if (auto it = params.find("page_location"); it != params.end()) items.emplace_back("dl", it->second);
    if (auto it = params.find("page_title"); it != params.end()) items.emplace_back("dt", it->second);
    return items;
}

std::string GA4Event::asGAPIBodyString() const {
    std::string line = "en=" + percentEncode(name);
    for (const auto& [key, value] : params) line += "&epn." + percentEncode(key) + "=" + percentEncode(value);
    return line;
}

nlohmann::json GA4Event::toJSON() const {
    nlohmann::ordered_json ordered;
    ordered["name"] = name;
    ordered["params"] = params;
    ordered["sendInGA4Body"] = sendInGA4Body;
    return nlohmann::json::parse(ordered.dump());
}

GA4Event GA4Event::fromJSON(const nlohmann::json& json) {
    if (!json.is_object() || !json.contains("name") || !json.contains("params") || !json.contains("sendInGA4Body")) {
        throw std::invalid_argument("a GA4 event needs name, params and sendInGA4Body");
    }
    const auto& params = json.at("params");
    if (!json.at("name").is_string() || !params.is_object() || !json.at("sendInGA4Body").is_boolean()) {
        throw std::invalid_argument("a GA4 event has a mistyped member");
    }
    GA4Event event;
    event.name = json.at("name").get<std::string>();
    for (const auto& [key, value] : params.items()) {
        if (!value.is_string()) throw std::invalid_argument("GA4 event parameters are texts");
        event.params[key] = value.get<std::string>();
    }
    event.sendInGA4Body = json.at("sendInGA4Body").get<bool>();
    return event;
}

std::string GA4Event::applicationName() { return Bundle::appNameFromMainBundle().value_or(""); }

std::string GA4Event::applicationVersion() { return Bundle::main().info().shortVersion.value_or("unknown"); }

GA4Event GA4Event::pageView(const std::string& windowName) {
    return GA4Event("page_view",
                    {{"page_title", windowName}, {"page_location", "https://" + applicationName() + "/" + windowName + "/"}},
                    true);
}

GA4Event GA4Event::selectContent(const std::string& contentType, const std::string& itemId) {
    return GA4Event("select_content", {{"content_type", contentType}, {"item_id", itemId}}, true);
}

struct GoogleAnalytics4::State : std::enable_shared_from_this<GoogleAnalytics4::State> {
    std::shared_ptr<platform::HttpClient> client;
    std::function<bool()> consent;
    SerialQueue requests{"com.qtr.analytics"};

    mutable std::mutex lock;
    std::string apiSecret, measurementID, clientID;
    bool useDebugEndpoint = false;
    double interEventDelaySeconds = 0;
    std::int64_t sessionID = 0;
    bool haveSentFirstStart = false;
    int inFlightRequests = 0;
    std::vector<GA4Event> queued;
    std::string endpoint;  // "<base>/g/collect", empty until set
    bool warnedNoEndpoint = false;
    std::function<void(const std::string&)> log, debugLog;
    // Held while the caller's consent and log hooks run on our threads, so that once the
    // sender is destroyed none runs any more: they reach into their owner's objects.
    std::mutex hookLock;
    bool detached = false;

    bool askConsent() {
        std::lock_guard guard(hookLock);
        return !detached && (!consent || consent());
    }

    platform::HttpClient& http() {
        std::lock_guard guard(lock);
        if (!client) client = platform::makeCurlHttpClient();
        return *client;
    }

    void scheduleSend(double delaySeconds) {
        std::weak_ptr<State> weak = shared_from_this();
        auto job = [weak] {
            if (auto self = weak.lock()) self->send();
        };
        if (delaySeconds > 0) {
            requests.asyncAfter(Nanoseconds(static_cast<std::int64_t>(delaySeconds * 1e9)), std::move(job));
        } else {
            requests.async(std::move(job));
        }
    }

    // Runs on the requests queue, so sends never overlap.
    void send() {
        std::vector<GA4Event> batch;
        std::string url, body;
        {
            std::lock_guard guard(lock);
            if (queued.empty()) return;
            batch.swap(queued);
            if (endpoint.empty()) {
                if (!warnedNoEndpoint) {
                    warnedNoEndpoint = true;
                    QTR_LOG_WARNING(Shared2::analytics(), "No analytics collection endpoint is set; events are dropped");
                }
                return;
            }
        }
        // Consent is asked outside the lock: it may read the user defaults.
        if (!askConsent()) return;
        std::lock_guard guard(lock);
        std::vector<std::pair<std::string, std::string>> items{{"v", "2"},
                                                               {"tid", measurementID},
                                                               {"cid", clientID},
                                                               {"seg", "1"},
                                                               {"sid", std::to_string(sessionID)}};
        if (!haveSentFirstStart) {
            items.emplace_back("_ss", "1");
            items.emplace_back("_fv", "1");
            haveSentFirstStart = true;
        }
        std::vector<std::string> lines;
        for (const auto& event : batch) {
            if (event.contributesQueryParams()) {
                for (auto& item : event.queryParameters()) items.push_back(std::move(item));
            } else {
                lines.push_back(event.asGAPIBodyString());
            }
        }
        for (std::size_t i = 0; i < lines.size(); ++i) body += (i ? "\r\n" : "") + lines[i];
        url = endpoint;
        for (std::size_t i = 0; i < items.size(); ++i) {
            url += (i ? "&" : "?") + percentEncode(items[i].first) + "=" + percentEncode(items[i].second);
        }
        ++inFlightRequests;
        platform::HttpRequest request;
        request.url = url;
        request.method = "POST";
        request.body = body;
        request.timeoutSeconds = 20;
        if (!client) client = platform::makeCurlHttpClient();
        std::weak_ptr<State> weak = shared_from_this();
        client->send(std::move(request), [weak, url, body](const platform::HttpResponse& response) {
            auto self = weak.lock();
            if (!self) return;
            std::function<void(const std::string&)> hook;
            {
                std::lock_guard guard(self->lock);
                --self->inFlightRequests;
                hook = self->log;
            }
            std::lock_guard hookGuard(self->hookLock);
            if (!hook || self->detached) return;
            if (!response.statusCode) {
                hook("Error: " + response.error);
            } else {
                hook("Event: " + url + ", body: " + body + " returned code: " + std::to_string(*response.statusCode));
            }
        });
    }
};

GoogleAnalytics4::GoogleAnalytics4(std::shared_ptr<platform::HttpClient> client, std::function<bool()> consent)
    : state_(std::make_shared<State>()) {
    state_->client = std::move(client);
    state_->consent = consent ? std::move(consent) : [] { return ApplicationAnalyticsWrapper::allowStatisticsCollection(); };
}

// A request still in flight keeps the state alive past the sender; its answer then finds
// the hooks gone (and waits here for one already running) rather than calling into an
// owner that has gone too.
GoogleAnalytics4::~GoogleAnalytics4() {
    std::lock_guard hookGuard(state_->hookLock);
    state_->detached = true;
    std::lock_guard guard(state_->lock);
    state_->log = nullptr;
    state_->debugLog = nullptr;
}

GoogleAnalytics4& GoogleAnalytics4::shared() {
    static GoogleAnalytics4* sender = new GoogleAnalytics4();
    return *sender;
}

void GoogleAnalytics4::setup(const std::string& apiSecret, const std::string& measurementID,
                             const std::string& clientID, bool useDebugEndpoint, double interEventDelaySeconds) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::int64_t> draw(0, 2998767 - 1);
    std::lock_guard guard(state_->lock);
    state_->apiSecret = apiSecret;
    state_->measurementID = measurementID;
    state_->clientID = clientID;
    state_->useDebugEndpoint = useDebugEndpoint;
    state_->interEventDelaySeconds =
        std::isfinite(interEventDelaySeconds) && interEventDelaySeconds > 0 ? interEventDelaySeconds : 0;
    state_->sessionID = draw(generator) + 1234;
}

bool GoogleAnalytics4::setCollectionEndpoint(const std::string& baseURL, bool allowInsecureLoopbackForTesting) {
    const QUrl url(QString::fromStdString(baseURL), QUrl::StrictMode);
    const std::string scheme = url.scheme().toLower().toStdString();
    const std::string host = url.host().toStdString();
    const bool secure = scheme == "https" && !host.empty();
    const bool testLoopback = scheme == "http" && allowInsecureLoopbackForTesting && platform::isLoopbackHost(host);
    const bool plain = url.isValid() && url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment() &&
                       (url.path().isEmpty() || url.path() == "/");
    std::lock_guard guard(state_->lock);
    if (!(secure || testLoopback) || !plain) {
        state_->endpoint.clear();
        QTR_LOG_ERROR(Shared2::analytics(), "Refusing the analytics collection endpoint {}: https with a host only",
                      baseURL);
        return false;
    }
    std::string base = url.toString(QUrl::RemovePath | QUrl::FullyEncoded).toStdString();
    state_->endpoint = base + "/g/collect";
    state_->warnedNoEndpoint = false;
    return true;
}

void GoogleAnalytics4::track(const GA4Event& event) { track(std::vector<GA4Event>{event}); }

void GoogleAnalytics4::track(const std::vector<GA4Event>& events) {
    if (state_->consent && !state_->consent()) return;
    for (const auto& event : events) {
        bool startDelayed = false, startNow = false;
        double delay = 0;
        {
            std::lock_guard guard(state_->lock);
            if (std::find(state_->queued.begin(), state_->queued.end(), event) != state_->queued.end()) continue;
            const std::size_t before = state_->queued.size();
            state_->queued.push_back(event);
            if (before == 0) {
                startDelayed = true;
                delay = state_->interEventDelaySeconds;
            } else if (state_->queued.size() >= kFlushCount) {
                startNow = true;
            }
        }
        if (startDelayed) state_->scheduleSend(delay);
        if (startNow) state_->scheduleSend(0);
    }
}

bool GoogleAnalytics4::isEmpty() const {
    std::lock_guard guard(state_->lock);
    return state_->queued.empty();
}

std::size_t GoogleAnalytics4::eventCount() const {
    std::lock_guard guard(state_->lock);
    return state_->queued.size();
}

bool GoogleAnalytics4::isDrained() const {
    std::lock_guard guard(state_->lock);
    return state_->inFlightRequests <= 0;
}

std::int64_t GoogleAnalytics4::sessionID() const {
    std::lock_guard guard(state_->lock);
    return state_->sessionID;
}

void GoogleAnalytics4::setLog(std::function<void(const std::string&)> log) {
    std::lock_guard guard(state_->lock);
    state_->log = std::move(log);
}

void GoogleAnalytics4::setDebugLog(std::function<void(const std::string&)> log) {
    std::lock_guard guard(state_->lock);
    state_->debugLog = std::move(log);
}

std::function<void(const std::string&)> GoogleAnalytics4::debugLog() const {
    std::lock_guard guard(state_->lock);
    return state_->debugLog;
}

GA4AnalyticsWrapper::GA4AnalyticsWrapper(const std::string& clientID, const std::string& measurementID,
                                         const std::string& authToken, GoogleAnalytics4& sender)
    : sender_(sender) {
    sender_.setup(authToken, measurementID, clientID, false, 0.5);
    sender_.setLog([](const std::string& line) { QTR_LOG_INFO(Shared2::analytics(), "{}", line); });
}

GA4Event GA4AnalyticsWrapper::startEvent() {
    const auto version = ProcessInfo::operatingSystemVersion();
    return GA4Event("qtr_app_start",
                    {{"qtr_app_name", GA4Event::applicationName()},
                     {"qtr_app_version", GA4Event::applicationVersion()},
                     {"qtr_os_version", version.text()},
                     {"qtr_os_version_major", std::to_string(version.majorVersion)},
                     {"qtr_screen_count", std::to_string(Screen::screens().size())},
                     {"qtr_machine_model", Application::modelIdentifier()}},
                    true);
}

void GA4AnalyticsWrapper::logApplicationStart(const std::map<std::string, std::string>&) { sender_.track(startEvent()); }

void GA4AnalyticsWrapper::logScreenUsage(const std::string& screenName) { sender_.track(GA4Event::pageView(screenName)); }

void GA4AnalyticsWrapper::logFeatureUsage(const std::string& featureType, const std::string& featureName) {
    sender_.track(GA4Event("select_content", {{"content_type", featureType}, {"item_id", featureName}}, true));
}

void GA4AnalyticsWrapper::logEvent(const std::string& name, const std::map<std::string, std::string>& params) {
    sender_.track(GA4Event(name, params, true));
}

}  // namespace qtr
