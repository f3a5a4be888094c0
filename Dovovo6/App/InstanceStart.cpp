#include "Dovovo6/App/InstanceStart.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMessageBox>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include <signal.h>
#include <unistd.h>

#include "Dovovo6/App/DBusService.h"
#include "QTRShared2/Views/Kit/Alerts.h"

namespace dovovo {

namespace {

// The bus's own id: two processes with the same one share the bus, whatever its address says.
std::string busId(QDBusConnection& bus) {
    if (!bus.isConnected()) return {};
    const QDBusMessage reply = bus.interface()->call(QStringLiteral("GetId"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().toString().toStdString();
}

bool recorderOnBus(QDBusConnection& bus) {
    return bus.isConnected() && bus.interface()->isServiceRegistered(DBusRecordingService::kService).value();
}

// The process that holds the recorder's name, as the bus tells (the bus answers this itself,
// whatever the holder does); none when the name is free or the bus does not say.
std::optional<unsigned> nameHolderProcess(QDBusConnection& bus) {
    if (!bus.isConnected()) return std::nullopt;
    const auto reply = bus.interface()->servicePid(DBusRecordingService::kService);
    if (!reply.isValid() || reply.value() == 0) return std::nullopt;
    return reply.value();
}

bool processGone(unsigned pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// The program's name as the system keeps it ("python3"); empty when it cannot be read.
std::string programName(unsigned pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

std::string nameTakenText(const std::optional<unsigned>& pid, const std::string& program,
                          const std::filesystem::path& lockFile) {
    const std::string service = DBusRecordingService::kService;
    std::string who = "a process the session bus does not name";
    if (pid) who = "process " + std::to_string(*pid) + (program.empty() ? "" : " (" + program + ")");
    return "Dovovo6 cannot start: " + who + " holds " + service +
           ", Dovovo6's name on this session bus, but no Dovovo6 holds " + lockFile.string() +
           ": another program has taken the name. " +
           (pid ? "End process " + std::to_string(*pid) : std::string("End the program that holds it")) +
           ", then start Dovovo6 again.";
}

std::string unreachableInstanceText(const std::optional<InstanceHolder>& holder, const std::filesystem::path& lockFile,
                                    const std::string& why) {
    std::string who = "a process that does not say who it is";
    if (holder) {
        who = "process " + holder->pid;
        if (!holder->host.empty()) who += " on " + holder->host;
        std::string where;
        const auto add = [&where](const std::string& part) { where += (where.empty() ? "" : ", ") + part; };
        if (!holder->display.empty()) add("display " + holder->display);
        if (!holder->waylandDisplay.empty()) add("Wayland display " + holder->waylandDisplay);
        if (!holder->session.empty()) add("login session " + holder->session);
        if (holder->bus.empty()) add("no session bus");
        if (!where.empty()) who += " (" + where + ")";
    }
    return "Dovovo6 is already running for this user " + (why.empty() ? "in a session this start cannot reach" : "but " + why) +
           ": " + who + " holds " +
           lockFile.string() + ". Quit Dovovo6 there" + (holder ? " (or end process " + holder->pid + ")" : "") +
           ", then start Dovovo6 again here.";
}

void showStartUpProblem(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    // The kit's alert: its "OK" reads so on every desktop (the standard button reads "&OK" on some).
    QMessageBox* box = qtr::kit::makeAlert(
        nullptr, qtr::kit::Alert{QString::fromStdString(text), QString(), {}, qtr::kit::AlertStyle::critical});
    box->setWindowTitle(QApplication::applicationDisplayName());
    box->exec();
}

bool handOverToRunningInstance(const InstanceLock& lock, QDBusConnection bus, const QString& activationToken, int timeoutMs) {
    auto message = QDBusMessage::createMethodCall(DBusRecordingService::kService, DBusRecordingService::kPath,
                                                  DBusRecordingService::kInterface, QStringLiteral("ActivateMainWindow"));
    message << activationToken;
    message.setAutoStartService(false);
    const QDBusMessage reply = bus.call(message, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    const QString error = reply.errorName();
    const std::string why =
        error == QStringLiteral("org.freedesktop.DBus.Error.NoReply") || error == QStringLiteral("org.freedesktop.DBus.Error.Timeout")
            ? "it did not answer within " + std::to_string((timeoutMs + 999) / 1000) + " seconds"
            : "it answered this start with an error (" + error.toStdString() +
                  (reply.errorMessage().isEmpty() ? std::string() : ": " + reply.errorMessage().toStdString()) + ")";
    showStartUpProblem(unreachableInstanceText(InstanceLock::readHolder(lock.file()), lock.file(), why));
    return false;
}

InstanceStart decideInstanceStart(InstanceLock& lock, QDBusConnection bus) {
    const std::string ourBus = busId(bus);
    auto result = lock.tryAcquire();
    // The holder writes itself in just after it takes the lock; the wait for it is short.
    std::optional<InstanceHolder> holder;
    for (int i = 0; i < 20 && result == InstanceLock::Result::heldElsewhere; ++i) {
        holder = InstanceLock::readHolder(lock.file());
        if (holder) break;
        ::usleep(100'000);
        result = lock.tryAcquire();  // the other one ended meanwhile
    }
    // A holder that names no bus of ours can never offer its name here. One that names none
    // at all (a recorder that never wrote who it is) may still be starting up on this bus.
    const bool reachable = !holder || (!ourBus.empty() && holder->bus == ourBus);
    if (result == InstanceLock::Result::heldElsewhere && reachable) {
        // A recorder on this bus offers its name once it has started up.
        for (int i = 0; i < 300 && !recorderOnBus(bus); ++i) {
            ::usleep(100'000);
            result = lock.tryAcquire();
            if (result != InstanceLock::Result::heldElsewhere) break;
        }
    }
    if (result == InstanceLock::Result::acquired && recorderOnBus(bus)) {
        // We hold the lock, so no recorder on these files runs: whatever holds the name is
        // another program, and is asked nothing. A recorder that has just ended lets its name
        // go a moment after its lock; the name of a process that is gone is waited for.
        auto pid = nameHolderProcess(bus);
        for (int i = 0; i < 30 && pid && processGone(*pid); ++i) {
            ::usleep(100'000);
            pid = recorderOnBus(bus) ? nameHolderProcess(bus) : std::nullopt;
        }
        if (recorderOnBus(bus)) {
            // The lock goes with this start, and the file keeps whom it named.
            lock.release();
            showStartUpProblem(nameTakenText(pid, pid ? programName(*pid) : std::string(), lock.file()));
            return InstanceStart::refused;
        }
    }
    if (result == InstanceLock::Result::acquired && !lock.writeHolder(InstanceHolder::current(ourBus)))
        std::fprintf(stderr, "Dovovo6: cannot write who holds %s\n", lock.file().c_str());
    if (result == InstanceLock::Result::unavailable)
        std::fprintf(stderr, "Dovovo6: %s; another recorder on the same files is not kept out\n", lock.error().c_str());
    if (result == InstanceLock::Result::heldElsewhere && !recorderOnBus(bus)) {
        if (!holder) holder = InstanceLock::readHolder(lock.file());
        showStartUpProblem(unreachableInstanceText(holder, lock.file()));
        return InstanceStart::refused;
    }
    // A lock that cannot be had tells nothing: a recorder on the bus is the one to reach.
    if (result == InstanceLock::Result::heldElsewhere ||
        (result == InstanceLock::Result::unavailable && recorderOnBus(bus)))
        return InstanceStart::handOver;
    return InstanceStart::run;
}

}  // namespace dovovo
