#include "platform/permissions/ScreenCastConsent.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace qtr::platform {

namespace {

std::atomic<int> lastAnswer{static_cast<int>(ScreenCastAnswer::none)};
std::atomic<std::uint64_t> asks{0};
std::atomic<int> asksUnderWay{0};

// Never destroyed: a capture thread may still record an answer while the process exits.
struct Shared {
    std::mutex mutex;
    std::function<void()> request;
    std::vector<std::function<void()>> listeners;
    std::map<std::uint64_t, std::function<void(const std::string&)>> chooseAgain;
    std::map<std::string, std::uint64_t> refusals;  // capture -> the person's actions before it
    std::uint64_t lastChooseAgain = 0;
};
Shared& shared() {
    static auto* s = new Shared;
    return *s;
}

}  // namespace

bool waylandSession() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (display && *display) || (type && std::strcmp(type, "wayland") == 0);
}

void recordScreenCastAnswer(ScreenCastAnswer answer) { lastAnswer = static_cast<int>(answer); }

ScreenCastAnswer lastScreenCastAnswer() { return static_cast<ScreenCastAnswer>(lastAnswer.load()); }

ScreenCastOffer screenCastOffer(const std::string& service) {
    ScreenCastOffer offer;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        offer.detail = "no session bus";
        return offer;
    }
    auto message = QDBusMessage::createMethodCall(QString::fromStdString(service), QStringLiteral("/org/freedesktop/portal/desktop"),
                                                  QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    message << QStringLiteral("org.freedesktop.portal.ScreenCast");
    const QDBusMessage reply = bus.call(message, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        offer.detail = "the desktop portal (" + service + ") did not answer: " + reply.errorMessage().toStdString();
        return offer;
    }
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    offer.version = properties.value(QStringLiteral("version")).toUInt();
    offer.sourceTypes = properties.value(QStringLiteral("AvailableSourceTypes")).toUInt();
    // A portal without the interface answers with no properties.
    offer.offered = offer.version > 0 && (offer.sourceTypes & 3u) != 0;
    if (!offer.offered) offer.detail = "the desktop portal (" + service + ") offers no screen casts";
    return offer;
}

bool screenCastPermitted(const std::string& service) {
    if (lastScreenCastAnswer() == ScreenCastAnswer::refused) return false;
    return screenCastOffer(service).offered;
}

void setScreenCastRequest(std::function<void()> request) {
    std::lock_guard lock(shared().mutex);
    shared().request = std::move(request);
}

void requestScreenCast() {
    std::function<void()> request;
    {
        std::lock_guard lock(shared().mutex);
        request = shared().request;
    }
    if (request) request();
}

void personAsks() {
    std::vector<std::function<void()>> waiting;
    {
        std::lock_guard lock(shared().mutex);
        ++asks;
        shared().refusals.clear();
        waiting.swap(shared().listeners);
    }
    for (auto& listener : waiting) listener();
}

std::uint64_t personAskCount() { return asks.load(); }

ScreenCastAskUnderWay::ScreenCastAskUnderWay() { ++asksUnderWay; }
ScreenCastAskUnderWay::~ScreenCastAskUnderWay() { --asksUnderWay; }
int screenCastAsksUnderWay() { return asksUnderWay.load(); }

void onNextPersonAsk(std::function<void()> listener) {
    std::lock_guard lock(shared().mutex);
    shared().listeners.push_back(std::move(listener));
}

void rememberRefusal(const std::string& capture) {
    std::lock_guard lock(shared().mutex);
    shared().refusals[capture] = asks.load();
}

bool refusedSinceLastAsk(const std::string& capture) {
    std::lock_guard lock(shared().mutex);
    auto found = shared().refusals.find(capture);
    return found != shared().refusals.end() && found->second == asks.load();
}

void forgetRefusal(const std::string& capture) {
    std::lock_guard lock(shared().mutex);
    shared().refusals.erase(capture);
}

void chooseAgain(const std::string& subject) {
    std::vector<std::function<void(const std::string&)>> listeners;
    {
        std::lock_guard lock(shared().mutex);
        for (const auto& [id, listener] : shared().chooseAgain) listeners.push_back(listener);
    }
    for (auto& listener : listeners) listener(subject);
}

std::uint64_t onChooseAgain(std::function<void(const std::string& subject)> listener) {
    std::lock_guard lock(shared().mutex);
    const auto id = ++shared().lastChooseAgain;
    shared().chooseAgain.emplace(id, std::move(listener));
    return id;
}

void stopChooseAgain(std::uint64_t listener) {
    std::lock_guard lock(shared().mutex);
    shared().chooseAgain.erase(listener);
}

}  // namespace qtr::platform
