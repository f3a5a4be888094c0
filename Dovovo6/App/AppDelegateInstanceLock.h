// One recorder per user and data folder: an advisory lock (flock) on a file beside the data
// files, held for the life of the process. The system drops it with the process however the
// process ends, so a killed recorder never blocks the next start; the file itself stays.
// The holder writes into it who it is, so that a start it cannot reach (another display with
// a session bus of its own) can say which recorder keeps it out.
//
//   InstanceLock lock(StorePersistence::defaultFolder() / "instance.lock");
//   if (!lock.tryAcquire()) { /* another recorder runs: hand over */ }
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

// The recorder that holds the lock, as it wrote itself into the file: one "key=value" line
// each; a field it could not know is empty.
struct DOVOVO6_EXPORT InstanceHolder {
    std::string pid;
    std::string host;
    std::string display;         // X11's DISPLAY
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string session;         // the login session (XDG_SESSION_ID)
    std::string bus;             // the session bus's own id (org.freedesktop.DBus.GetId)

    // This process, on the session bus of that id.
    static InstanceHolder current(std::string busId);
};

class DOVOVO6_EXPORT InstanceLock {
public:
    explicit InstanceLock(std::filesystem::path file) : file_(std::move(file)) {}
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Result { acquired, heldElsewhere, unavailable };
    // Takes the lock without waiting (its folder is made when missing). `unavailable`: the
    // file cannot be opened or locked (error() says why).
    Result tryAcquire();
    bool held() const { return fd_ >= 0; }
    void release();
    const std::filesystem::path& file() const { return file_; }
    const std::string& error() const { return error_; }
    // Replaces what the file says with `holder`; only while held. False when it cannot be written.
    bool writeHolder(const InstanceHolder& holder);
    // What the holder wrote; none when the file is missing or says no process id (a holder
    // that has not written it yet, or a recorder that never did).
    static std::optional<InstanceHolder> readHolder(const std::filesystem::path& file);

private:
    std::filesystem::path file_;
    int fd_ = -1;
    std::string error_;
};

}  // namespace dovovo
