// HTTP requests for our own clients. The real client uses libcurl on a worker thread
// with TLS peers and host names verified, no cookies, no redirects followed and only the
// http and https protocols allowed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/PlatformHttpExport.h"

namespace qtr::platform {

struct QTR_PLATFORM_HTTP_EXPORT HttpRequest {
    std::string url;
    std::string method = "GET";
    std::string body;
    std::map<std::string, std::string> headers;
    double timeoutSeconds = 20;
    // A body longer than this fails the transfer ("body larger than N bytes").
    std::optional<std::size_t> maxBodyBytes;
};

struct QTR_PLATFORM_HTTP_EXPORT HttpResponse {
    // Absent when the transfer failed (no connection, time-out, TLS failure).
    std::optional<int> statusCode;
    std::string body;
    std::string error;  // the transfer error's description when it failed
};

class QTR_PLATFORM_HTTP_EXPORT HttpClient {
public:
    virtual ~HttpClient() = default;
    // Starts the request and returns; `completion` runs once, on the client's thread.
    virtual void send(HttpRequest request, std::function<void(const HttpResponse&)> completion) = 0;
};

QTR_PLATFORM_HTTP_EXPORT std::shared_ptr<HttpClient> makeCurlHttpClient();

// Percent-encodes everything but the unreserved characters A-Z a-z 0-9 - . _ ~.
QTR_PLATFORM_HTTP_EXPORT std::string percentEncode(const std::string& text);

// True for 127.0.0.0/8, ::1 and "localhost".
QTR_PLATFORM_HTTP_EXPORT bool isLoopbackHost(const std::string& host);

}  // namespace qtr::platform
