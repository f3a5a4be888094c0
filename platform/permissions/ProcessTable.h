// The kernel's process table and machine facts, read from procfs and sysfs. The root
// folders are parameters so that tests can point them at a fixture tree. Process names
// are whatever a process chose for itself: they are returned as data and never used to
// form a path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/permissions/PlatformPermissionsExport.h"

namespace qtr::platform {

struct QTR_PLATFORM_PERMISSIONS_EXPORT ProcessRecord {
    int32_t pid = 0;
    int32_t ppid = 0;
    std::string name;  // the kernel's short name (at most 15 characters on Linux)
};

// Every process in /proc in the kernel's order; nullopt when the table cannot be read.
// Processes that exit while the table is read are skipped.
QTR_PLATFORM_PERMISSIONS_EXPORT std::optional<std::vector<ProcessRecord>> readProcessTable(const std::filesystem::path& procRoot = "/proc");

// Parses one /proc/<pid>/stat line: the name is between the first '(' and the last ')'.
QTR_PLATFORM_PERMISSIONS_EXPORT std::optional<ProcessRecord> parseProcessStat(const std::string& line);

// "model name" of the first processor in cpuinfo; empty when there is none.
QTR_PLATFORM_PERMISSIONS_EXPORT std::string processorBrand(const std::filesystem::path& cpuinfo = "/proc/cpuinfo");

// The DMI product serial (readable by root only); nullopt when missing or unreadable.
QTR_PLATFORM_PERMISSIONS_EXPORT std::optional<std::string> hardwareSerialNumber(const std::filesystem::path& dmiFolder = "/sys/class/dmi/id");

}  // namespace qtr::platform
