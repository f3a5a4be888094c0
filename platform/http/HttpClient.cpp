#include "platform/http/HttpClient.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <curl/curl.h>

namespace qtr::platform {

namespace {

struct BodySink {
    std::string* body;
    std::optional<std::size_t> limit;
    bool exceeded = false;
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    if (sink->limit && sink->body->size() + size * count > *sink->limit) {
        sink->exceeded = true;
        return 0;  // ends the transfer
    }
    sink->body->append(data, size * count);
    return size * count;
}

// Threads: send() from any thread; requests and completions run on the client's one
// worker thread. The queue and the stop flag live in Worker, guarded by its mutex and
// shared with the thread, so the client may be destroyed from inside a completion (the
// completion held the last reference): the worker is then detached, finishes what is
// queued and ends, touching nothing of the destroyed client.
class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient() : worker_(std::make_shared<Worker>()) {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        thread_ = std::thread([worker = worker_] { run(*worker); });
    }

    ~CurlHttpClient() override {
        {
            std::lock_guard guard(worker_->mutex);
            worker_->stopping = true;
        }
        worker_->wake.notify_all();
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }

    void send(HttpRequest request, std::function<void(const HttpResponse&)> completion) override {
        // Once queued, the request may complete and release this client before send()
        // returns: from then on only the shared worker state is touched.
        const std::shared_ptr<Worker> worker = worker_;
        {
            std::lock_guard guard(worker->mutex);
            worker->queue.emplace_back(std::move(request), std::move(completion));
        }
        worker->wake.notify_one();
    }

private:
    using Item = std::pair<HttpRequest, std::function<void(const HttpResponse&)>>;

    struct Worker {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Item> queue;  // guarded by mutex
        bool stopping = false;   // guarded by mutex
    };

    static void run(Worker& worker) {
        for (;;) {
            Item item;
            {
                std::unique_lock lock(worker.mutex);
                worker.wake.wait(lock, [&] { return worker.stopping || !worker.queue.empty(); });
                if (worker.queue.empty()) return;  // stopping with nothing left
                item = std::move(worker.queue.front());
                worker.queue.pop_front();
            }
            const HttpResponse response = perform(item.first);
            if (item.second) item.second(response);
        }
    }

    static HttpResponse perform(const HttpRequest& request) {
        HttpResponse response;
        CURL* curl = curl_easy_init();
        if (curl == nullptr) {
            response.error = "cannot create a transfer";
            return response;
        }
        char errorBuffer[CURL_ERROR_SIZE] = {};
        curl_slist* headers = nullptr;
        for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutSeconds * 1000));
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
        BodySink sink{&response.body, request.maxBodyBytes};
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        if (headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        if (request.method == "POST") {
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        } else if (request.method != "GET") {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        const CURLcode result = curl_easy_perform(curl);
        if (result == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
            response.statusCode = static_cast<int>(status);
        } else if (sink.exceeded) {
            response.error = "body larger than " + std::to_string(*request.maxBodyBytes) + " bytes";
            response.body.clear();
        } else {
            response.error = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(result);
        }
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        return response;
    }

    std::shared_ptr<Worker> worker_;
    std::thread thread_;
};

}  // namespace

std::shared_ptr<HttpClient> makeCurlHttpClient() { return std::make_shared<CurlHttpClient>(); }

std::string percentEncode(const std::string& text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost") return true;
    std::string bare = host;
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    in_addr v4{};
    if (inet_pton(AF_INET, bare.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, bare.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

}  // namespace qtr::platform
