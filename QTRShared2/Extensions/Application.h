// Facts about the machine the application runs on, and the tests that tell the
// maker's own machines apart.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

struct QTR_SHARED2_EXPORT Application {
    // The hardware model identifier; "Unknown" when it cannot be read.
    static std::string modelIdentifier();
    // The name of the settings window.
    static std::string nameForPreferences() { return "Settings"; }

    // Hardware serial numbers of known machines: settings, empty unless configured.
    static void setKnownMachineLists(std::vector<std::string> devMachines, std::vector<std::string> testHosts,
                                     std::vector<std::string> buildMachines);
    static bool isAKnownDevMachine();
    static bool isAKnownTestHost();
    static bool isBuildMachine();
    // Whether `serial` is in `list`; an absent serial is in no list.
    static bool isListedMachine(const std::optional<std::string>& serial, const std::vector<std::string>& list);
};

}  // namespace qtr
