#include "QTRShared2/Utils/Serial.h"

#include <mutex>

#include "QTRShared2/Utils/MachineSerial.h"

namespace qtr {
namespace {
std::mutex gMutex;
std::optional<std::string> gCached;
std::function<std::optional<std::string>()> gSource;

std::string trimmed(const std::string& s) {
    const char* space = " \t\r\n\v\f";
    const auto first = s.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}
}  // namespace

std::optional<std::string> Serial::serialNumber() {
    std::function<std::optional<std::string>()> source;
    {
        std::lock_guard lock(gMutex);
        if (gCached) return gCached;
        source = gSource;
    }
    auto raw = source ? source() : machineSerialNumber();
    if (!raw) return std::nullopt;  // a failed read is not cached
    std::string value = trimmed(*raw);
    std::lock_guard lock(gMutex);
    if (!gCached) gCached = value;
    return gCached;
}

void Serial::setSourceForTesting(std::function<std::optional<std::string>()> source) {
    std::lock_guard lock(gMutex);
    gSource = std::move(source);
    gCached.reset();
}

}  // namespace qtr
