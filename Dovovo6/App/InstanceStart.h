// How a start of the recorder goes on, decided before any of its files is read: it runs (it
// has taken the data folder's lock), it hands over to the recorder on its session bus, or it
// ends because the recorder that holds the lock cannot be reached from here (another display
// with a session bus of its own, or none, or a recorder that does not answer on this bus), or
// because it holds the lock while another program holds the recorder's name on the bus (that
// program is asked nothing): then it has said so in a window, who it is, where and what to do.
//
//   dovovo::InstanceLock lock(StorePersistence::defaultFolder() / "instance.lock");
//   switch (dovovo::decideInstanceStart(lock, QDBusConnection::sessionBus())) { ... }
#pragma once

#include <optional>
#include <string>

#include <QDBusConnection>
#include <QString>

#include "Dovovo6/App/AppDelegateInstanceLock.h"
#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

enum class InstanceStart {
    run,       // the lock is ours (or cannot be had at all, which is said on the error output)
    handOver,  // the recorder on this session bus is asked for its main window
    refused,   // the holder cannot be reached, or another program holds the recorder's bus
               // name; the person was told, nothing was touched
};

// Takes the lock (and writes this process into it), or finds who holds it. A holder on this
// session bus that has not offered its name yet is waited for (it is starting up); one on
// another bus, or any holder when this start has no bus, is not: the window shows at once. A
// start that takes the lock while the recorder's name is held by a live process is refused.
DOVOVO6_EXPORT InstanceStart decideInstanceStart(InstanceLock& lock, QDBusConnection bus);

// What the window says of the holder: who it is as the lock file tells, the lock's path, and
// what to do. `why`: how it cannot be reached, when not from another session ("it did not
// answer within 10 seconds").
DOVOVO6_EXPORT std::string unreachableInstanceText(const std::optional<InstanceHolder>& holder,
                                                   const std::filesystem::path& lockFile, const std::string& why = {});

// What the window says when this start holds the lock (so no recorder on these files runs)
// but another program holds the recorder's name on the session bus: which process, as the
// bus names it (`pid`, none when it does not), its program's name, and what to do.
DOVOVO6_EXPORT std::string nameTakenText(const std::optional<unsigned>& pid, const std::string& program,
                                         const std::filesystem::path& lockFile);

// Asks the recorder on `bus` to bring its main window back (with the launcher's activation
// token); true once it answered. One that answers with an error, or not within `timeoutMs`
// (stopped, or hung), is said as a holder this start cannot reach (the window waits for its
// answer), and false is answered.
DOVOVO6_EXPORT bool handOverToRunningInstance(const InstanceLock& lock, QDBusConnection bus, const QString& activationToken,
                                              int timeoutMs = 10000);

// A problem that ends the start: on the error output and in a window that waits for its answer.
DOVOVO6_EXPORT void showStartUpProblem(const std::string& text);

}  // namespace dovovo
