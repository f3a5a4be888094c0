// Drives the running recorder over the session bus, through the proxy the build generates
// from the recorder's interface (Dovovo6/App/io.dovovo.Dovovo6.Recording.xml).
//
//   dovovo6-ctl start [--preset UUID] | stop | pause | resume | abort | toggle-control-panel
//               | presets [UUID...] | status
//
// Prints "id=<UUID> name=<name>" per preset, or "status=<case>"; a start prints
// "start=<outcome>" (recording, countdown, scheduled, asking, starting) and, when it waits,
// "reason=<why>". Exit 0 done (a start that records, or counts down or waits for its time by
// itself), 1 unknown or malformed preset (the error printed), 2 usage, 3 not running, 5 a
// start that is not recording and waits (a question in the recorder's window, or still
// starting), 6 a start that ended without recording (why printed). Only "start" may launch the
// recorder through bus activation; the other commands never start it (they speak to the
// name's current owner, which the bus cannot activate).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusPendingReply>
#include <QStringList>

#include <cstdio>
#include <memory>

#include "RecordingProxy.h"

namespace {

constexpr const char* kService = "io.dovovo.Dovovo6";
constexpr const char* kPath = "/io/dovovo/Dovovo6";
constexpr int kTimeoutMs = 30000;

int usage() {
    std::fprintf(stderr,
                 "usage: dovovo6-ctl start [--preset UUID] | stop | pause | resume | abort | toggle-control-panel |\n"
                 "                   presets [UUID...] | status\n");
    return 2;
}

// 1 (preset errors), 3 (not running), 6 (a start that did not happen) or 4 (any other failure).
int failure(const QDBusError& error) {
    const auto name = error.name();
    std::fprintf(stderr, "dovovo6-ctl: %s\n", qPrintable(error.message().isEmpty() ? name : error.message()));
    if (name == "io.dovovo.Dovovo6.Error.PresetNotFound" || name == "org.freedesktop.DBus.Error.InvalidArgs") return 1;
    if (name == "io.dovovo.Dovovo6.Error.NotStarted") return 6;
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner")
        return 3;
    return 4;
}

std::unique_ptr<RecordingProxy> proxyFor(const QString& service) {
    auto proxy = std::make_unique<RecordingProxy>(service, kPath, QDBusConnection::sessionBus());
    proxy->setTimeout(kTimeoutMs);
    return proxy;
}

template <class Reply>
int finished(Reply reply) {
    reply.waitForFinished();
    return reply.isError() ? failure(reply.error()) : 0;
}

int printStart(QDBusPendingReply<QString, QString> reply) {
    reply.waitForFinished();
    if (reply.isError()) return failure(reply.error());
    const QString outcome = reply.argumentAt<0>();
    const QString reason = reply.argumentAt<1>();
    std::printf("start=%s\n", qPrintable(outcome));
    if (!reason.isEmpty()) std::printf("reason=%s\n", qPrintable(reason));
    return outcome == "recording" || outcome == "countdown" || outcome == "scheduled" ? 0 : 5;
}

int printPresets(QDBusPendingReply<dovovo::PresetEntryList> reply) {
    reply.waitForFinished();
    if (reply.isError()) return failure(reply.error());
    for (const auto& entry : reply.value()) std::printf("id=%s name=%s\n", qPrintable(entry.id), qPrintable(entry.name));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) return usage();
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "dovovo6-ctl: no session bus\n");
        return 3;
    }
    dovovo::registerPresetEntryTypes();
    const QString command = args.takeFirst();
    if (command == "start") {
        // The well-known name: the bus starts the recorder when it is not running.
        auto proxy = proxyFor(kService);
        if (args.isEmpty()) return printStart(proxy->StartRecording());
        if (args.size() != 2 || args[0] != "--preset") return usage();
        return printStart(proxy->StartRecordingWithPreset(args[1]));
    }
    // Every other command speaks to the running recorder only.
    int notRunning = 0;
    auto running = [&]() -> std::unique_ptr<RecordingProxy> {
        const QDBusReply<QString> owner = bus.interface()->serviceOwner(kService);
        if (!owner.isValid()) {
            notRunning = failure(owner.error());
            return nullptr;
        }
        return proxyFor(owner.value());
    };
    auto simple = [&](auto method) {
        if (!args.isEmpty()) return usage();
        auto proxy = running();
        return proxy ? finished(((*proxy).*method)()) : notRunning;
    };
    if (command == "stop") return simple(&RecordingProxy::StopRecording);
    if (command == "pause") return simple(&RecordingProxy::PauseRecording);
    if (command == "resume") return simple(&RecordingProxy::ResumeRecording);
    if (command == "abort") return simple(&RecordingProxy::AbortRecording);
    if (command == "toggle-control-panel") return simple(&RecordingProxy::ToggleControlPanel);
    if (command == "presets") {
        auto proxy = running();
        if (!proxy) return notRunning;
        return printPresets(args.isEmpty() ? proxy->ListPresets() : proxy->PresetsForIds(args));
    }
    if (command == "status") {
        if (!args.isEmpty()) return usage();
        auto proxy = running();
        if (!proxy) return notRunning;
        const QVariant value = proxy->property("RecordingStatus");
        if (!value.isValid()) return failure(proxy->lastError());
        std::printf("status=%s\n", qPrintable(value.toString()));
        return 0;
    }
    return usage();
}
