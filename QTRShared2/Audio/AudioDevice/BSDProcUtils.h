// The running processes with their IDs, parent IDs, short names and, where one is
// installed, the application (desktop-file id) of that name; plus machine facts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

inline const std::string kProcessPIDKey = "pid";
inline const std::string kProcessParentPIDKey = "ppid";
inline const std::string kProcessName = "pname";
inline const std::string kProcessBundleID = "bid";

struct QTR_SHARED2_EXPORT ProcessEntry {
    int32_t pid = 0;
    int32_t ppid = 0;
    std::optional<std::string> pname;
    std::optional<std::string> bid;
    // {"pid":…, "ppid":…, "pname":…, "bid":…}; "pname" and "bid" only when present.
    nlohmann::json dictionary() const;
};

struct QTR_SHARED2_EXPORT BSD_BundleInformation {
    std::string bundleID;
    int64_t time = 0;  // host time (ns) at which the entry was made
};

class QTR_SHARED2_EXPORT BSDProcUtils {
public:
    // Every process, in the kernel's order; empty when the table cannot be read.
    static std::vector<ProcessEntry> getBSDProcessList();
    // The application id installed under the name, from a cache fresh for 30 s; names
    // without an application are remembered as such and not asked again. A name that is
    // not a plain desktop-file id (it holds '/', starts with '.', …) has none.
    static std::optional<std::string> bundleIdentifierForApplicationName(const std::optional<std::string>& name);
    static bool _getEntryFromCache(const std::string& name, BSD_BundleInformation* target);
    static std::optional<std::filesystem::path> pathToNamedApp(const std::string& identifier);
    static std::string machineBrandString();
    static std::string serialNumber();  // "None" when unreadable (it is readable by root only)
    // Tests replace the procfs and sysfs roots and the caches' clock through
    // AudioDeviceTesting.h.
};

// Status codes: 0 found, -1 none, -2 bad arguments, -3 the table cannot be read
// (`error` gets errno), -4 out of memory, -5 more matches than `capacity` (the first
// `capacity` IDs are stored). Names are compared on their first 15 characters, all
// that Linux keeps of a process name.
QTR_SHARED2_EXPORT int getAllPIDsForProcessName(const char* name, int32_t* pids, size_t capacity, size_t* count, int* error);

}  // namespace qtr
