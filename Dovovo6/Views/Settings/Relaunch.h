// Starting the application again: a detached helper waits until this process has ended
// and then starts the same executable with the same arguments. The helper is a fixed shell
// script; the process id, the executable and the arguments reach it as separate arguments,
// never as command text.
#pragma once

#include <functional>
#include <string>

#include <QStringList>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

struct DOVOVO6_EXPORT RelaunchCommand {
    QString program;    // the shell
    QStringList arguments;
};

// The helper's command for a process id, an executable and its arguments.
DOVOVO6_EXPORT RelaunchCommand relaunchCommand(qint64 pid, const QString& executable, const QStringList& arguments);

// Starts the helper for this process, then calls `completion` (whether or not the helper
// could be started).
void relaunch(std::function<void()> completion);

// What the restart button does: relaunch, then on the main queue flush the settings and
// exit at once with status 0 (the normal termination sequence does not run).
void relaunchAndExit();

}  // namespace dovovo
