// The System V shared memory a test's process made: the buffers the X server reads captures
// into, which is what display streams cost in memory.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

namespace qtr::testing {

// Bytes of the segments this process made that are still there (attached somewhere).
inline std::size_t sharedMemoryOfThisProcess() {
    std::ifstream in("/proc/sysvipc/shm");
    std::string line;
    std::getline(in, line);  // the column names
    std::size_t total = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long key = 0, id = 0, perms = 0, size = 0, creator = 0;
        if (fields >> key >> id >> perms >> size >> creator && creator == getpid()) total += static_cast<std::size_t>(size);
    }
    return total;
}

}  // namespace qtr::testing
