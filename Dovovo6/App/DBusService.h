// The session-bus face of the recorder: service io.dovovo.Dovovo6, object /io/dovovo/Dovovo6,
// interface io.dovovo.Dovovo6.Recording, described in io.dovovo.Dovovo6.Recording.xml beside
// this file; the adaptor generated from it at build time offers this object's methods and
// property on the bus. Each method hands its request to the application delegate and
// returns at once, except a start, which is answered once it records, waits (a countdown, a
// start time, a question to the person: the reason is the answer's text) or has ended
// without recording (io.dovovo.Dovovo6.Error.NotStarted, saying why); a stop while idle,
// like the menus, is a success that does nothing. A call from another user than the
// recorder's own is answered org.freedesktop.DBus.Error.AccessDenied, and does nothing. An unknown preset id answers io.dovovo.Dovovo6.Error.PresetNotFound, text that is
// no id org.freedesktop.DBus.Error.InvalidArgs; neither selects nor starts anything.
#pragma once

#include <memory>
#include <unordered_map>

#include <QDBusArgument>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>

#include "Dovovo6/App/DBusPresetEntry.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Recording/RecordingController.h"

namespace dovovo {

class AppDelegate;
class Dovovo6Store;

class DOVOVO6_EXPORT DBusRecordingService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_PROPERTY(QString RecordingStatus READ recordingStatus)
public:
    static constexpr const char* kService = "io.dovovo.Dovovo6";
    static constexpr const char* kPath = "/io/dovovo/Dovovo6";
    static constexpr const char* kInterface = "io.dovovo.Dovovo6.Recording";
    static constexpr const char* kPresetNotFound = "io.dovovo.Dovovo6.Error.PresetNotFound";
    static constexpr const char* kNotStarted = "io.dovovo.Dovovo6.Error.NotStarted";
    // How long a start's answer waits for the start to record or wait (under dovovo6-ctl's 30 s).
    static constexpr int kStartAnswerMilliseconds = 25000;

    explicit DBusRecordingService(AppDelegate& delegate, QObject* parent = nullptr);

    // Registers the object and takes the name; false (logged) when either fails.
    bool registerOnSessionBus();
    static void registerTypes();

    QString recordingStatus() const;

public slots:
    QString StartRecording(QString& text);
    QString StartRecordingWithPreset(const QString& id, QString& text);
    void StopRecording();
    void PauseRecording();
    void ResumeRecording();
    void AbortRecording();
    void ToggleControlPanel();
    void RestoreMainWindow();
    void ActivateMainWindow(const QString& activationToken);
    dovovo::PresetEntryList ListPresets();
    dovovo::PresetEntryList PresetsForIds(const QStringList& ids);

private:
    // Whether the call being delivered comes from this process's own user; when not, it is
    // answered org.freedesktop.DBus.Error.AccessDenied and logged. A bus may admit other
    // local users (a policy, anonymous connections): they must not start a take of this
    // person's screen, nor read the presets.
    bool callerIsOurUser();

    // The answer of the call being delivered, given later: once the start has said what became
    // of it (answering), or at the time limit.
    struct DelayedStartReply;
    std::shared_ptr<DelayedStartReply> delayStartReply();
    static StartAnswer answering(std::shared_ptr<DelayedStartReply> reply);

    AppDelegate& delegate_;
    // Each caller's user as the bus named it, by unique name (main thread only).
    std::unordered_map<QString, uint> callerUsers_;
};

// The presets of the application store, in store order (empty before the store exists).
DOVOVO6_EXPORT PresetEntryList presetEntries(const std::shared_ptr<Dovovo6Store>& store);

}  // namespace dovovo

