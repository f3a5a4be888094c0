#include "QTRShared2/Extensions/Application.h"

#include <algorithm>
#include <mutex>

#include "QTRShared2/Utils/ProcessInfo.h"
#include "QTRShared2/Utils/Serial.h"

namespace qtr {

namespace {
struct KnownMachines {
    std::mutex lock;
    std::vector<std::string> dev, test, build;
};
KnownMachines& knownMachines() {
    static KnownMachines machines;
    return machines;
}
bool serialIsIn(std::vector<std::string> KnownMachines::*list) {
    auto& machines = knownMachines();
    std::vector<std::string> copy;
    {
        std::lock_guard guard(machines.lock);
        copy = machines.*list;
    }
    if (copy.empty()) return false;
    return Application::isListedMachine(Serial::serialNumber(), copy);
}
}  // namespace

std::string Application::modelIdentifier() { return Machine::modelIdentifier(); }

void Application::setKnownMachineLists(std::vector<std::string> devMachines, std::vector<std::string> testHosts,
                                       std::vector<std::string> buildMachines) {
    auto& machines = knownMachines();
    std::lock_guard guard(machines.lock);
    machines.dev = std::move(devMachines);
    machines.test = std::move(testHosts);
    machines.build = std::move(buildMachines);
}

bool Application::isAKnownDevMachine() { return serialIsIn(&KnownMachines::dev); }
bool Application::isAKnownTestHost() { return serialIsIn(&KnownMachines::test); }
bool Application::isBuildMachine() { return serialIsIn(&KnownMachines::build); }

bool Application::isListedMachine(const std::optional<std::string>& serial, const std::vector<std::string>& list) {
    return serial && std::find(list.begin(), list.end(), *serial) != list.end();
}

}  // namespace qtr
