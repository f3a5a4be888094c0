#include "Dovovo6/App/DBusService.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QUuid>

#include "DBusRecordingAdaptor.h"

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"

namespace dovovo {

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
    auto store = delegate_.context().optionalGlobalRecordingStore;
    const auto status = store ? store->getState().recordingState : RecordingStatus::notRecording;
    return QString::fromStdString(caseName(status));
}

void DBusRecordingService::StartRecording() { delegate_.startRecording(); }

void DBusRecordingService::StartRecordingWithPreset(const QString& id) {
    const QUuid uuid = QUuid::fromString(id.trimmed());
    if (uuid.isNull()) {
        sendErrorReply(QDBusError::InvalidArgs, QString("Not a preset id: \"%1\"").arg(id));
        return;
    }
    if (!delegate_.startRecordingWithPreset(uuid)) sendErrorReply(kPresetNotFound, QString("No preset has the id %1").arg(id));
}

void DBusRecordingService::StopRecording() { delegate_.stopRecording(); }
void DBusRecordingService::PauseRecording() { delegate_.pauseRecording(); }
void DBusRecordingService::ResumeRecording() { delegate_.resumeRecording(); }
void DBusRecordingService::AbortRecording() { delegate_.abortRecording(); }
void DBusRecordingService::ToggleControlPanel() { delegate_.toggleControlPanel(); }
void DBusRecordingService::RestoreMainWindow() { delegate_.restoreMainWindow(); }

PresetEntryList presetEntries(const std::shared_ptr<Dovovo6Store>& store) {
    PresetEntryList list;
    if (!store) return list;
    for (const auto& p : store->getState().presets.presets)
        list.append({QString::fromStdString(coding::uuidText(p.id)), QString::fromStdString(p.name)});
    return list;
}

PresetEntryList DBusRecordingService::ListPresets() { return presetEntries(delegate_.context().optionalStore); }

PresetEntryList DBusRecordingService::PresetsForIds(const QStringList& ids) {
    std::vector<QUuid> wanted;
    for (const auto& id : ids) {
        const QUuid uuid = QUuid::fromString(id.trimmed());
        if (uuid.isNull()) {
            sendErrorReply(QDBusError::InvalidArgs, QString("Not a preset id: \"%1\"").arg(id));
            return {};
        }
        wanted.push_back(uuid);
    }
    PresetEntryList result;
    for (const auto& entry : presetEntries(delegate_.context().optionalStore))
        if (std::find(wanted.begin(), wanted.end(), QUuid::fromString(entry.id)) != wanted.end()) result.append(entry);
    return result;
}

}  // namespace dovovo
