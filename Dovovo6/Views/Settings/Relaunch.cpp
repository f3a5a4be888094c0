#include "Dovovo6/Views/Settings/Relaunch.h"

#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QMetaObject>
#include <QProcess>

#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {

namespace {
// $1 the process to wait for, $2... the command to run once it has gone.
constexpr const char* kWaitThenRun =
    "pid=$1; shift; while kill -0 \"$pid\" 2>/dev/null; do sleep 0.1; done; exec \"$@\"";
}

RelaunchCommand relaunchCommand(qint64 pid, const QString& executable, const QStringList& arguments) {
    QStringList args{"-c", kWaitThenRun, "dovovo6-relaunch", QString::number(pid), executable};
    args += arguments;
    return {QStringLiteral("/bin/sh"), args};
}

void relaunch(std::function<void()> completion) {
    const QStringList all = QCoreApplication::arguments();
    const auto command = relaunchCommand(QCoreApplication::applicationPid(), QCoreApplication::applicationFilePath(),
                                         all.isEmpty() ? QStringList() : all.mid(1));
    if (!QProcess::startDetached(command.program, command.arguments))
        std::fprintf(stderr, "Could not start the relaunch helper\n");
    if (completion) completion();
}

void relaunchAndExit() {
    relaunch([] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                // The settings just written must reach their file before the quick exit.
                qtr::UserDefaults::standard().synchronize();
                std::fflush(nullptr);
                std::_Exit(0);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace dovovo
