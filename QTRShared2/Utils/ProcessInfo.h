// Answers about the running process, the machine and the build.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Utils/TextEncoding.h"

namespace qtr {

struct QTR_SHARED2_EXPORT OperatingSystemVersion {
    int majorVersion = 0;
    int minorVersion = 0;
    int patchVersion = 0;
    friend bool operator==(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;
    // "major.minor.patch"
    std::string text() const;
};

// True when `running` is at least `wanted`, comparing major, then minor, then patch.
QTR_SHARED2_EXPORT bool isOperatingSystemAtLeast(const OperatingSystemVersion& running, const OperatingSystemVersion& wanted);

struct QTR_SHARED2_EXPORT ProcessInfo {
    // True when the environment has "__XCODE_BUILT_PRODUCTS_DIR_PATHS" or
    // "OS_ACTIVITY_DT_MODE" (presence counts). Reads the environment on every call.
    static bool isWithinXCode();

    // The release the release tests below compare with. These tests describe releases
    // of another system; on Linux they answer as the oldest release the recorder's
    // behaviour was specified for (13.1.0).
    static OperatingSystemVersion releaseForCompatibilityTests();
    static bool isCatalina();
    static bool isBigSurOrLater();
    static bool isMontereyOrLater();
    static bool isVenturaOrLater();
    static bool isSonomaOrLater();
    static bool isSonoma144OrLater();

    // The running kernel's release (uname) as major.minor.patch; zeros when unreadable.
    static OperatingSystemVersion operatingSystemVersion();

    // The kernel's machine name ("x86_64", "aarch64", "arm64"), from uname.
    static std::string machineArchName();
    static bool isAppleSilicon();
    // The processor brand text; empty when none can be read.
    static std::string machineBrandString();
    static bool isAppleSiliconM3();
    static bool isAppleSiliconM1MaxOrPro();

    // The tests above on given answers, for callers that already hold them.
    static bool isAppleSiliconM3(const std::string& archName, const std::string& brand);
    static bool isAppleSiliconM1MaxOrPro(const std::string& archName, const std::string& brand);
};

// Whether the process runs under a test runner. Computed once, on first read or write.
struct QTR_SHARED2_EXPORT TestUtils {
    // True when the environment has "XCInjectBundle", "XCTestBundlePath",
    // "XCTestConfigurationFilePath", or "QTR_TESTING" (set by our own test environment).
    static bool runningInTest();
    // Replaces the flag for the rest of the process.
    static void setRunningInTest(bool value);
};

struct QTR_SHARED2_EXPORT BuildDate {
    // When the running executable was made (its birth time, else its modification
    // time); the current time when neither can be read.
    static std::chrono::system_clock::time_point buildDate();
    static std::chrono::system_clock::time_point buildDate(const std::filesystem::path& executable);
};

struct QTR_SHARED2_EXPORT Machine {
    // The processor brand text the kernel reports in `procRoot`/cpuinfo for the first
    // processor ("model name" on x86; "Model", "Hardware" or "Processor" on ARM). The
    // empty text when the file cannot be read, names no brand or the answer does not fit
    // 255 bytes; no text at all when the bytes are not valid UTF-8. Stateless; any thread.
    static std::optional<std::string> processorBrand(const std::filesystem::path& procRoot = "/proc");
    // The hardware model: DMI product name (`sysRoot`/sys/class/dmi/id/product_name), or
    // the device-tree model on ARM boards, trimmed of control characters at both ends;
    // "Unknown" when neither can be read or decoded.
    static std::string modelIdentifier(const std::filesystem::path& sysRoot = "/");
};

}  // namespace qtr
