#include "Dovovo6/App/DBusService.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <optional>

#include <unistd.h>

#include <dbus/dbus.h>

#include "DBusRecordingAdaptor.h"

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"

namespace dovovo {

namespace {
// Above any bus's limit on what it queues for one connection (a session bus's is 1 GB).
constexpr long kLargestHeldMessages = 4L << 30;
// The bus answers who a caller is at once; a bus that does not is not waited for long.
constexpr int kCallerLookupMilliseconds = 2000;
// More callers than one session sees in a day; past it the known ones are looked up anew.
constexpr std::size_t kMostKnownCallers = 1024;
}  // namespace

bool DBusRecordingService::callerIsOurUser() {
    if (!calledFromDBus()) return true;
    const QString sender = message().service();
    std::optional<uint> uid;
    if (const auto known = callerUsers_.find(sender); known != callerUsers_.end()) {
        uid = known->second;
    } else {
        auto lookup = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                     QStringLiteral("org.freedesktop.DBus"),
                                                     QStringLiteral("GetConnectionUnixUser"));
        lookup << sender;
        const QDBusMessage reply = connection().call(lookup, QDBus::Block, kCallerLookupMilliseconds);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            bool ok = false;
            const uint value = reply.arguments().first().toUInt(&ok);
            if (ok) {
                uid = value;
                // A unique name is never given to another connection: what it answered holds.
                if (callerUsers_.size() >= kMostKnownCallers) callerUsers_.clear();
                callerUsers_.emplace(sender, value);
            }
        }
    }
    if (uid && *uid == ::getuid()) return true;
    // Another user's (or an anonymous) connection, on a bus that admits them: it neither
    // drives the recorder nor reads what it holds.
    QTR_LOG_ERROR(loggers::app(), "Refused the bus call {} from {} ({}): only user {} drives the recorder",
                  message().member().toStdString(), sender.toStdString(),
                  uid ? "user " + std::to_string(*uid) : std::string("a user the bus does not name"), ::getuid());
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the user who runs Dovovo6 may drive it over the bus"));
    return false;
}

void DBusRecordingService::registerTypes() { registerPresetEntryTypes(); }

DBusRecordingService::DBusRecordingService(AppDelegate& delegate, QObject* parent) : QObject(parent), delegate_(delegate) {
    registerTypes();
    // The adaptor generated from the interface description; a child of this object, it is
    // what the bus sees at kPath.
    new DBusRecordingAdaptor(this);
}

bool DBusRecordingService::registerOnSessionBus() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QTR_LOG_ERROR(loggers::app(), "No session bus: the recording actions are not offered over D-Bus");
        return false;
    }
    // A call waits for its slot on the main thread with its message held. Past 63 MB held
    // (libdbus's default) the connection stops reading until messages are freed, and a
    // message freed on the main thread cannot wake the bus thread's reading again: one call of
    // 100 MB would leave every later call unanswered. What is held is bounded by the bus
    // itself (its limits on what it queues for one connection) instead.
    if (auto* connection = static_cast<DBusConnection*>(bus.internalPointer()))
        dbus_connection_set_max_received_size(connection, kLargestHeldMessages);
    if (!bus.registerObject(kPath, this, QDBusConnection::ExportAdaptors)) {
        QTR_LOG_ERROR(loggers::app(), "Could not register {} on the session bus", kPath);
        return false;
    }
    if (!bus.registerService(kService)) {
        QTR_LOG_ERROR(loggers::app(), "Could not take the name {}: {}", kService, bus.lastError().message().toStdString());
        return false;
    }
    return true;
}

QString DBusRecordingService::recordingStatus() const {
    auto store = delegate_.context().optionalGlobalRecordingStore();
    const auto status = store ? store->getState().recordingState : RecordingStatus::notRecording;
    return QString::fromStdString(caseName(status));
}

// The one answer of a start's call, whichever comes first: the start's outcome or the time limit.
struct DBusRecordingService::DelayedStartReply {
    QDBusConnection connection;
    QDBusMessage call;
    bool answered = false;

    void send(const QDBusMessage& reply) {
        if (std::exchange(answered, true)) return;
        // A caller that asked for no answer (a burst of requests) gets none.
        if (call.isReplyRequired()) connection.send(reply);
    }
};

std::shared_ptr<DBusRecordingService::DelayedStartReply> DBusRecordingService::delayStartReply() {
    setDelayedReply(true);
    auto reply = std::make_shared<DelayedStartReply>(DelayedStartReply{connection(), message()});
    // A start that neither records nor waits by then (a renderer slow to start) is answered
    // as still starting, before the caller gives up.
    QTimer::singleShot(kStartAnswerMilliseconds, this, [reply] {
        reply->send(reply->call.createReply({QStringLiteral("starting"), QStringLiteral("The recording is still starting.")}));
    });
    return reply;
}

StartAnswer DBusRecordingService::answering(std::shared_ptr<DelayedStartReply> reply) {
    return [reply](const StartOutcome& outcome) {
        const auto text = QString::fromStdString(outcome.text);
        reply->send(outcome.kind == StartOutcome::Kind::notStarted
                        ? reply->call.createErrorReply(kNotStarted, text)
                        : reply->call.createReply({QString::fromStdString(startOutcomeName(outcome.kind)), text}));
    };
}

QString DBusRecordingService::StartRecording(QString&) {
    if (!callerIsOurUser()) return {};
    delegate_.startRecordingAnswering(answering(delayStartReply()));
    return {};
}

namespace {

// A preset id is 36 hexadecimal digits and dashes, 38 with braces; a little room is left for
// spaces around it. Anything longer is refused before it is trimmed or parsed (a copy of a
// text of many megabytes each), and no refusal repeats what it was sent: an answer as large
// as the call could pass what the bus takes in one message, and the bus would drop the
// recorder's connection with it.
constexpr qsizetype kLongestIdText = 64;
// More ids than presets anyone keeps; the answer names only the presets found.
constexpr qsizetype kMostIds = 4096;

std::optional<QUuid> presetId(const QString& text) {
    if (text.size() > kLongestIdText) return std::nullopt;
    const QUuid uuid = QUuid::fromString(text.trimmed());
    if (uuid.isNull()) return std::nullopt;
    return uuid;
}

QString refusedIdText(const QString& text) {
    return text.size() > kLongestIdText
               ? QString("Not a preset id: a text of %1 characters (an id has 36)").arg(text.size())
               : QString("Not a preset id: \"%1\"").arg(text);
}

}  // namespace

QString DBusRecordingService::StartRecordingWithPreset(const QString& id, QString&) {
    if (!callerIsOurUser()) return {};
    const auto uuid = presetId(id);
    if (!uuid) {
        sendErrorReply(QDBusError::InvalidArgs, refusedIdText(id));
        return {};
    }
    const auto reply = delayStartReply();
    if (!delegate_.startRecordingWithPreset(*uuid, answering(reply)))
        reply->send(reply->call.createErrorReply(kPresetNotFound, QString("No preset has the id %1").arg(id.trimmed())));
    return {};
}

void DBusRecordingService::StopRecording() {
    if (callerIsOurUser()) delegate_.stopRecording();
}
void DBusRecordingService::PauseRecording() {
    if (callerIsOurUser()) delegate_.pauseRecording();
}
void DBusRecordingService::ResumeRecording() {
    if (callerIsOurUser()) delegate_.resumeRecording();
}
void DBusRecordingService::AbortRecording() {
    if (callerIsOurUser()) delegate_.abortRecording();
}
void DBusRecordingService::ToggleControlPanel() {
    if (callerIsOurUser()) delegate_.toggleControlPanel();
}
void DBusRecordingService::RestoreMainWindow() {
    if (callerIsOurUser()) delegate_.restoreMainWindow();
}

void DBusRecordingService::ActivateMainWindow(const QString& activationToken) {
    if (!callerIsOurUser()) return;
    // The token goes to the compositor as it came; text that no compositor makes is dropped,
    // and the window comes back without it.
    const bool usable = activationToken.size() <= 4096 && std::all_of(activationToken.begin(), activationToken.end(), [](QChar c) {
                            return c.unicode() > 0x20 && c.unicode() < 0x7f;
                        });
    delegate_.restoreMainWindow(usable ? activationToken.toStdString() : std::string());
}

PresetEntryList presetEntries(const std::shared_ptr<Dovovo6Store>& store) {
    PresetEntryList list;
    if (!store) return list;
    for (const auto& p : store->getState().presets.presets)
        list.append({QString::fromStdString(coding::uuidText(p.id)), QString::fromStdString(p.name)});
    return list;
}

PresetEntryList DBusRecordingService::ListPresets() {
    if (!callerIsOurUser()) return {};
    return presetEntries(delegate_.context().optionalStore());
}

PresetEntryList DBusRecordingService::PresetsForIds(const QStringList& ids) {
    if (!callerIsOurUser()) return {};
    if (ids.size() > kMostIds) {
        sendErrorReply(QDBusError::InvalidArgs, QString("Too many preset ids: %1 (at most %2)").arg(ids.size()).arg(kMostIds));
        return {};
    }
    std::vector<QUuid> wanted;
    for (const auto& id : ids) {
        const auto uuid = presetId(id);
        if (!uuid) {
            sendErrorReply(QDBusError::InvalidArgs, refusedIdText(id));
            return {};
        }
        wanted.push_back(*uuid);
    }
    PresetEntryList result;
    for (const auto& entry : presetEntries(delegate_.context().optionalStore()))
        if (std::find(wanted.begin(), wanted.end(), QUuid::fromString(entry.id)) != wanted.end()) result.append(entry);
    return result;
}

}  // namespace dovovo
