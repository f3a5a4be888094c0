// Captures a display or a window of the X server through the capture system and writes
// the last frame as PNG; or lists displays, windows and applications as JSON.
//
//   capture-display --display N|main --frames K --out FILE.png
//   capture-display --window ID --frames K --out FILE.png
//   capture-display --list --json
//
// N is a display id (as --list prints it) or an index into the display list. A screen that
// does not change produces no new frames, so the capture ends after --idle-ms (default
// 1500) without a new frame and keeps the last one.
#include <QCoreApplication>
#include <QImage>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "QTRVideo2/Capture2/SCKit/CaptureSystem.h"

using namespace qtr;
using namespace std::chrono_literals;

namespace {

int usage() {
    std::cerr << "usage: capture-display --display N|main --frames K --out FILE.png\n"
                 "       capture-display --window ID --frames K --out FILE.png\n"
                 "       capture-display --list --json\n";
    return 2;
}

std::optional<long long> parseNumber(const std::string& text) {
    try {
        std::size_t used = 0;
        long long v = std::stoll(text, &used, 0);
        if (used != text.size()) return std::nullopt;
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

nlohmann::ordered_json rectJson(const platform::CaptureRect& r) {
    return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

int list() {
    auto content = platform::currentShareableContent();
    nlohmann::ordered_json out;
    out["displays"] = nlohmann::ordered_json::array();
    for (const auto& d : content.displays)
        out["displays"].push_back({{"id", d.displayID}, {"name", d.name}, {"main", d.isMain},
                                   {"frame", rectJson(d.frame)}, {"refreshRate", d.refreshRate}});
    out["windows"] = nlohmann::ordered_json::array();
    for (const auto& w : content.windows) {
        nlohmann::ordered_json j{{"id", w.windowID}};
        j["title"] = w.title ? nlohmann::ordered_json(*w.title) : nlohmann::ordered_json(nullptr);
        j["pid"] = w.owningApplication ? w.owningApplication->processID : 0;
        j["applicationId"] = w.owningApplication ? nlohmann::ordered_json(w.owningApplication->applicationID)
                                                 : nlohmann::ordered_json(nullptr);
        j["frame"] = rectJson(w.frame);
        j["onScreen"] = w.isOnScreen;
        j["layer"] = w.windowLayer;
        out["windows"].push_back(j);
    }
    out["applications"] = nlohmann::ordered_json::array();
    for (const auto& a : content.applications)
        out["applications"].push_back({{"applicationId", a.applicationID}, {"name", a.applicationName}, {"pid", a.processID}});
    // Window titles are outside input: dump() escapes them, and invalid UTF-8 is replaced.
    std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return 0;
}

bool writePng(const CapturedFrame& frame, const std::string& path) {
    const auto& pixels = *frame.surface;
    QImage image(pixels.data(), pixels.width(), pixels.height(), static_cast<qsizetype>(pixels.stride()),
                 QImage::Format_ARGB32_Premultiplied);
    return image.convertToFormat(QImage::Format_ARGB32).save(QString::fromStdString(path), "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    // The screen-cast portal of a Wayland session answers over the session bus, whose replies
    // need an application object to be delivered to.
    QCoreApplication app(argc, argv);
    std::optional<std::string> displayArg, windowArg, outPath;
    long long frames = 1;
    long long idleMs = 1500;
    bool listMode = false, json = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (a == "--display") displayArg = value();
        else if (a == "--window") windowArg = value();
        else if (a == "--out") outPath = value();
        else if (a == "--frames" || a == "--idle-ms") {
            auto v = value();
            auto n = v ? parseNumber(*v) : std::nullopt;
            if (!n || *n < 1 || *n > 100000) return usage();
            (a == "--frames" ? frames : idleMs) = *n;
        } else if (a == "--list") listMode = true;
        else if (a == "--json") json = true;
        else return usage();
    }
    try {
        if (listMode) return json ? list() : usage();
        if (!outPath || (displayArg.has_value() == windowArg.has_value())) return usage();

        auto system = CaptureSystem::make(false, false);
        std::optional<CapturedFrameSequence> sequence;
        if (displayArg) {
            auto content = platform::currentShareableContent();
            std::optional<SCDisplay> display;
            if (*displayArg == "main") {
                display = CaptureSystem::mainDisplay();
            } else if (auto n = parseNumber(*displayArg)) {
                if (const auto* byID = content.displayWithID(static_cast<std::uint32_t>(*n))) display = *byID;
                else if (*n >= 0 && *n < static_cast<long long>(content.displays.size())) display = content.displays[*n];
            }
            if (!display) {
                std::cerr << "capture-display: no display " << *displayArg << "\n";
                return 1;
            }
            sequence = system->startAsyncStream(*display);
        } else {
            auto id = parseNumber(*windowArg);
            if (!id || *id <= 0 || *id > 0xFFFFFFFFLL) return usage();
            auto window = CaptureSystem::resolveWindowIDToScWindow(static_cast<std::uint32_t>(*id));
            if (!window) window = SCWindow{static_cast<std::uint32_t>(*id)};  // not listed: the stream decides
            sequence = system->startAsyncStream(*window);
        }

        std::mutex mutex;
        std::condition_variable changed;
        std::optional<CapturedFrame> last;
        long long received = 0;
        bool ended = false;
        std::string failure;
        std::thread consumer([&] {
            try {
                while (auto frame = sequence->nextBlocking()) {
                    std::lock_guard lock(mutex);
                    last = std::move(frame);
                    ++received;
                    changed.notify_all();
                }
            } catch (const std::exception& e) {
                std::lock_guard lock(mutex);
                failure = e.what();
            }
            std::lock_guard lock(mutex);
            ended = true;
            changed.notify_all();
        });
        {
            std::unique_lock lock(mutex);
            long long seen = -1;
            while (received < frames && !ended) {
                // A wait with a fresh idle budget after every new frame.
                if (seen != received) seen = received;
                if (!changed.wait_for(lock, std::chrono::milliseconds(received == 0 ? 10000 : idleMs),
                                      [&] { return received != seen || ended; }))
                    break;
            }
        }
        system->stop();
        consumer.join();
        if (!failure.empty() && !last) {
            std::cerr << "capture-display: " << failure << "\n";
            return 1;
        }
        if (!last) {
            std::cerr << "capture-display: no frame\n";
            return 1;
        }
        if (!writePng(*last, *outPath)) {
            std::cerr << "capture-display: cannot write " << *outPath << "\n";
            return 1;
        }
        std::cout << "captured " << received << " frames, " << last->surface->width() << "x"
                  << last->surface->height() << ", wrote " << *outPath << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "capture-display: " << e.what() << "\n";
        return 1;
    }
}
