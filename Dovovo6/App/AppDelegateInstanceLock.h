// One recorder per user and data folder: an advisory lock (flock) on a file beside the data
// files, held for the life of the process. The system drops it with the process however the
// process ends, so a killed recorder never blocks the next start; the file itself stays.
//
//   InstanceLock lock(StorePersistence::defaultFolder() / "instance.lock");
//   if (!lock.tryAcquire()) { /* another recorder runs: hand over */ }
#pragma once

#include <filesystem>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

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

private:
    std::filesystem::path file_;
    int fd_ = -1;
    std::string error_;
};

}  // namespace dovovo
