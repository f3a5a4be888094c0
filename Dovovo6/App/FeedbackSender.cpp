#include "Dovovo6/App/FeedbackSender.h"

#include "Dovovo6/App/ApplicationVersion.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>

#include <QUrl>
#include <nlohmann/json.hpp>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "platform/http/HttpClient.h"

namespace dovovo {

namespace {

const char* const kSubject = "Feedback for Dovovo V6";

std::string unquote(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

std::optional<FeedbackServer> feedbackServerFromRawValue(std::string_view raw) {
    if (raw == "production") return FeedbackServer::production;
    if (raw == "localDockerContainer") return FeedbackServer::localDockerContainer;
    if (raw == "pycharmDevelopment") return FeedbackServer::pycharmDevelopment;
    return std::nullopt;
}

FeedbackServer feedbackServerFor(const char* subscriptionMode, bool developmentServersAllowed) {
    // Outside a development build no variable may send a user's text elsewhere.
    if (!developmentServersAllowed || !subscriptionMode) return FeedbackServer::production;
    return feedbackServerFromRawValue(subscriptionMode).value_or(FeedbackServer::production);
}

FeedbackServer feedbackServerFromEnvironment() {
#ifdef QTR_DEVELOPMENT_SERVERS
    return feedbackServerFor(std::getenv("QTR_SUBSCRIPTION_MODE"), true);
#else
    return FeedbackServer::production;
#endif
}

const char* feedbackOriginKey(FeedbackServer server) {
    switch (server) {
    case FeedbackServer::localDockerContainer: return "feedbackContainerURL";
    case FeedbackServer::pycharmDevelopment: return "feedbackDevelopmentURL";
    case FeedbackServer::production: break;
    }
    return "feedbackServerURL";
}

bool feedbackOriginConfigured(FeedbackServer server) {
    return !qtr::UserDefaults::standard().stringForKey(feedbackOriginKey(server)).empty();
}

std::string osVersionString(const std::string& osReleasePath) {
    std::vector<std::string> paths;
    if (!osReleasePath.empty()) paths = {osReleasePath};
    else paths = {"/etc/os-release", "/usr/lib/os-release"};
    for (const auto& path : paths) {
        std::ifstream file(path);
        if (!file) continue;
        std::map<std::string, std::string> fields;
        std::string line;
        while (std::getline(file, line)) {
            const auto eq = line.find('=');
            if (eq == std::string::npos || line.starts_with('#')) continue;
            fields[line.substr(0, eq)] = unquote(line.substr(eq + 1));
        }
        if (!fields["PRETTY_NAME"].empty()) return fields["PRETTY_NAME"];
        std::string text = fields["NAME"];
        if (!fields["VERSION_ID"].empty()) text += (text.empty() ? "" : " ") + fields["VERSION_ID"];
        if (!text.empty()) return text;
    }
    return "unknown";
}

std::string systemInformation(const std::string& mode) {
    return "App: Dovovo V6, version: " + niceVersionString().toStdString() + "\r\n" +
           "OS Version: " + osVersionString() + "\r\n" + "CPU Type: " + machineArchName().toStdString() + "\r\n" +
           "Mode: " + mode;
}

FeedbackHandler::FeedbackHandler(FeedbackServer mode, std::shared_ptr<qtr::platform::HttpClient> client)
    : mode_(mode), client_(client ? std::move(client) : qtr::platform::makeCurlHttpClient()) {}

FeedbackHandler::Origin FeedbackHandler::baseURL() const {
    const std::string key = feedbackOriginKey(mode_);
    std::string text = qtr::UserDefaults::standard().stringForKey(key);
    if (text.empty()) return {{}, "No feedback server is set (\"" + key + "\")"};
    while (text.ends_with('/')) text.pop_back();
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    const auto host = url.host().toStdString();
    const bool https = url.scheme() == "https";
    const bool loopback = url.scheme() == "http" && qtr::platform::isLoopbackHost(host);
    if (!url.isValid() || host.empty() || (!https && !loopback) || !url.path().isEmpty() || url.hasQuery() ||
        url.hasFragment() || !url.userInfo().isEmpty())
        return {{}, "The feedback server \"" + text + "\" is not an https origin"};
    return {text, {}};
}

std::string FeedbackHandler::feedbackURL() const {
    const auto origin = baseURL();
    return origin.url.empty() ? std::string{} : origin.url + "/api/feedback/";
}

std::string FeedbackHandler::requestBody(const std::string& sender, const std::string& message,
                                         const std::string& mode) {
    const std::string text = systemInformation(mode) + "\r\n\r\nFrom: " + sender + "\r\n" + message;
    // Invalid UTF-8 is replaced rather than refused, so a message always goes out whole.
    return nlohmann::json{{"message", text}, {"subject", kSubject}}.dump(-1, ' ', false,
                                                                        nlohmann::json::error_handler_t::replace);
}

void FeedbackHandler::send(const std::string& sender, const std::string& message, const std::string& mode,
                           std::function<void(FeedbackOutcome)> done) {
    auto finish = [done = std::move(done)](FeedbackOutcome outcome) mutable {
        qtr::mainQueue().post([done = std::move(done), outcome = std::move(outcome)]() mutable { done(outcome); });
    };
    const auto origin = baseURL();
    if (origin.url.empty()) {
        finish({false, origin.error});
        return;
    }
    qtr::platform::HttpRequest request;
    request.url = origin.url + "/api/feedback/";
    request.method = "POST";
    request.headers["Content-Type"] = "application/json";
    request.body = requestBody(sender, message, mode);
    request.timeoutSeconds = timeoutSeconds_;
    request.maxBodyBytes = 1 << 20;
    client_->send(std::move(request), [finish](const qtr::platform::HttpResponse& response) mutable {
        if (!response.statusCode) {
            finish({false, response.error.empty() ? std::string("The feedback could not be sent") : response.error});
            return;
        }
        std::cout << "Response: HTTP status " << *response.statusCode << ". Data: " << response.body.size()
                  << " bytes" << std::endl;
        if (*response.statusCode != 200) {
            finish({false, "couldNotSend(reason: \"Could not send feedback. Status code: " +
                               std::to_string(*response.statusCode) + "\")"});
            return;
        }
        finish({true, {}});
    });
}

}  // namespace dovovo
