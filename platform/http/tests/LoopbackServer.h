// A tiny HTTP/1.1 server on 127.0.0.1 for tests: records each request and answers with
// a chosen status code. One connection at a time; "Connection: close" on every reply.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qtr::testing {

class LoopbackServer {
public:
    struct Request {
        std::string method, target, body;
        std::vector<std::string> headerLines;
    };

    LoopbackServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    int port() const { return port_; }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void setStatus(int status) { status_ = status; }

    std::vector<Request> requests() const {
        std::lock_guard guard(mutex_);
        return requests_;
    }
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
    }

private:
    void serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0) continue;
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            handle(connection);
            ::close(connection);
        }
    }

    void handle(int connection) {
        std::string data;
        char buffer[4096];
        std::size_t headerEnd = std::string::npos;
        std::size_t contentLength = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd readable{connection, POLLIN, 0};
            if (::poll(&readable, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            data.append(buffer, static_cast<std::size_t>(n));
            if (headerEnd == std::string::npos) {
                headerEnd = data.find("\r\n\r\n");
                if (headerEnd != std::string::npos) {
                    const auto at = lower(data.substr(0, headerEnd)).find("content-length:");
                    if (at != std::string::npos) contentLength = std::stoul(data.substr(at + 15));
                }
            }
            if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength) break;
        }
        if (headerEnd == std::string::npos) return;
        Request request;
        std::string head = data.substr(0, headerEnd);
        const auto firstLineEnd = head.find("\r\n");
        const std::string first = head.substr(0, firstLineEnd);
        const auto space1 = first.find(' '), space2 = first.rfind(' ');
        request.method = first.substr(0, space1);
        request.target = first.substr(space1 + 1, space2 - space1 - 1);
        std::size_t lineStart = firstLineEnd == std::string::npos ? head.size() : firstLineEnd + 2;
        while (lineStart < head.size()) {
            auto lineEnd = head.find("\r\n", lineStart);
            if (lineEnd == std::string::npos) lineEnd = head.size();
            request.headerLines.push_back(head.substr(lineStart, lineEnd - lineStart));
            lineStart = lineEnd + 2;
        }
        request.body = data.substr(headerEnd + 4, contentLength);
        const std::string reply = "HTTP/1.1 " + std::to_string(status_.load()) +
                                  " Status\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        // Recorded before the reply goes out: a client that has its answer must find its
        // request in requests().
        {
            std::lock_guard guard(mutex_);
            requests_.push_back(std::move(request));
        }
        arrived_.notify_all();
        ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    static std::string lower(std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> status_{204};
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Request> requests_;
    std::thread thread_;
};

}  // namespace qtr::testing
