// Drives the running recorder over the session bus.
//
//   dovovo6-ctl start [--preset UUID] | stop | pause | resume | abort | toggle-control-panel
//               | presets [UUID...] | status
//
// Prints "id=<UUID> name=<name>" per preset, or "status=<case>". Exit 0 done, 1 unknown or
// malformed preset (the error printed), 2 usage, 3 not running. Only "start" may launch the
// recorder through bus activation; the other commands never start it.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QStringList>

#include <cstdio>

namespace {

constexpr const char* kService = "io.dovovo.Dovovo6";
constexpr const char* kPath = "/io/dovovo/Dovovo6";
constexpr const char* kInterface = "io.dovovo.Dovovo6.Recording";

int usage() {
    std::fprintf(stderr,
                 "usage: dovovo6-ctl start [--preset UUID] | stop | pause | resume | abort | toggle-control-panel |\n"
                 "                   presets [UUID...] | status\n");
    return 2;
}

// 0, 1 (preset errors), 3 (not running) or 4 (any other failure).
int failure(const QDBusMessage& reply) {
    const auto name = reply.errorName();
    std::fprintf(stderr, "dovovo6-ctl: %s\n", qPrintable(reply.errorMessage().isEmpty() ? name : reply.errorMessage()));
    if (name == "io.dovovo.Dovovo6.Error.PresetNotFound" || name == "org.freedesktop.DBus.Error.InvalidArgs") return 1;
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner")
        return 3;
    return 4;
}

QDBusMessage call(const QString& method, const QVariantList& args, bool autoStart) {
    auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(args);
    message.setAutoStartService(autoStart);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 30000);
}

int printPresets(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage) return failure(reply);
    const auto argument = reply.arguments().value(0).value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString id, name;
        argument.beginStructure();
        argument >> id >> name;
        argument.endStructure();
        std::printf("id=%s name=%s\n", qPrintable(id), qPrintable(name));
    }
    argument.endArray();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) return usage();
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fprintf(stderr, "dovovo6-ctl: no session bus\n");
        return 3;
    }
    const QString command = args.takeFirst();
    auto simple = [&](const char* method) {
        if (!args.isEmpty()) return usage();
        auto reply = call(method, {}, false);
        return reply.type() == QDBusMessage::ErrorMessage ? failure(reply) : 0;
    };
    if (command == "start") {
        QVariantList callArgs;
        QString method = "StartRecording";
        if (!args.isEmpty()) {
            if (args.size() != 2 || args[0] != "--preset") return usage();
            method = "StartRecordingWithPreset";
            callArgs << args[1];
        }
        auto reply = call(method, callArgs, true);
        return reply.type() == QDBusMessage::ErrorMessage ? failure(reply) : 0;
    }
    if (command == "stop") return simple("StopRecording");
    if (command == "pause") return simple("PauseRecording");
    if (command == "resume") return simple("ResumeRecording");
    if (command == "abort") return simple("AbortRecording");
    if (command == "toggle-control-panel") return simple("ToggleControlPanel");
    if (command == "presets") {
        if (args.isEmpty()) return printPresets(call("ListPresets", {}, false));
        return printPresets(call("PresetsForIds", {QVariant(args)}, false));
    }
    if (command == "status") {
        if (!args.isEmpty()) return usage();
        auto message = QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Properties", "Get");
        message.setArguments({QString(kInterface), QString("RecordingStatus")});
        message.setAutoStartService(false);
        auto reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 30000);
        if (reply.type() == QDBusMessage::ErrorMessage) return failure(reply);
        const auto value = reply.arguments().value(0).value<QDBusVariant>().variant().toString();
        std::printf("status=%s\n", qPrintable(value));
        return 0;
    }
    return usage();
}
