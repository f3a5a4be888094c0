#include "QTRShared2/Utils/ProcessInfo.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>


namespace qtr {
namespace fs = std::filesystem;

namespace {

bool hasEnvironmentVariable(const char* name) { return std::getenv(name) != nullptr; }

std::string readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string trimControlCharacters(std::string text) {
    auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    while (!text.empty() && isControl(text.back())) text.pop_back();
    std::size_t first = 0;
    while (first < text.size() && isControl(text[first])) ++first;
    return text.substr(first);
}

}  // namespace

std::string OperatingSystemVersion::text() const {
    return std::to_string(majorVersion) + "." + std::to_string(minorVersion) + "." + std::to_string(patchVersion);
}

bool isOperatingSystemAtLeast(const OperatingSystemVersion& running, const OperatingSystemVersion& wanted) {
    if (running.majorVersion != wanted.majorVersion) return running.majorVersion > wanted.majorVersion;
    if (running.minorVersion != wanted.minorVersion) return running.minorVersion > wanted.minorVersion;
    return running.patchVersion >= wanted.patchVersion;
}

bool ProcessInfo::isWithinXCode() {
    return hasEnvironmentVariable("__XCODE_BUILT_PRODUCTS_DIR_PATHS") || hasEnvironmentVariable("OS_ACTIVITY_DT_MODE");
}

OperatingSystemVersion ProcessInfo::releaseForCompatibilityTests() { return {13, 1, 0}; }

bool ProcessInfo::isCatalina() {
    const auto running = releaseForCompatibilityTests();
    return isOperatingSystemAtLeast(running, {10, 15, 0}) && !isOperatingSystemAtLeast(running, {10, 16, 0});
}
bool ProcessInfo::isBigSurOrLater() { return isOperatingSystemAtLeast(releaseForCompatibilityTests(), {10, 16, 0}); }
bool ProcessInfo::isMontereyOrLater() { return isOperatingSystemAtLeast(releaseForCompatibilityTests(), {12, 0, 0}); }
bool ProcessInfo::isVenturaOrLater() { return isOperatingSystemAtLeast(releaseForCompatibilityTests(), {13, 0, 0}); }
bool ProcessInfo::isSonomaOrLater() { return isOperatingSystemAtLeast(releaseForCompatibilityTests(), {14, 0, 0}); }
bool ProcessInfo::isSonoma144OrLater() { return isOperatingSystemAtLeast(releaseForCompatibilityTests(), {14, 4, 4}); }

OperatingSystemVersion ProcessInfo::operatingSystemVersion() {
    utsname names{};
    if (uname(&names) != 0) return {};
    OperatingSystemVersion version;
    int* parts[] = {&version.majorVersion, &version.minorVersion, &version.patchVersion};
    const char* cursor = names.release;
    for (int* part : parts) {
        char* end = nullptr;
        const long value = std::strtol(cursor, &end, 10);
        if (end == cursor) break;
        *part = static_cast<int>(value);
        if (*end != '.') break;
        cursor = end + 1;
    }
    return version;
}

std::string ProcessInfo::machineArchName() {
    utsname names{};
    std::memset(&names, 0, sizeof names);
    uname(&names);
    // Trailing zero bytes are dropped; zero bytes before the last non-zero byte stay.
    std::size_t length = sizeof names.machine;
    while (length > 0 && names.machine[length - 1] == '\0') --length;
    if (length == 0) length = sizeof names.machine;
    // Latin-1 to UTF-8.
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(names.machine[i]);
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
        } else {
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

bool ProcessInfo::isAppleSilicon() { return machineArchName() == "arm64"; }

std::string ProcessInfo::machineBrandString() { return Machine::processorBrand().value_or(std::string()); }

bool ProcessInfo::isAppleSiliconM3(const std::string& archName, const std::string& brand) {
    return archName == "arm64" && brand.find("M3") != std::string::npos;
}

bool ProcessInfo::isAppleSiliconM1MaxOrPro(const std::string& archName, const std::string& brand) {
    return archName == "arm64" && brand.find("M1") != std::string::npos &&
           (brand.find("Max") != std::string::npos || brand.find("Pro") != std::string::npos);
}

bool ProcessInfo::isAppleSiliconM3() { return isAppleSiliconM3(machineArchName(), machineBrandString()); }
bool ProcessInfo::isAppleSiliconM1MaxOrPro() { return isAppleSiliconM1MaxOrPro(machineArchName(), machineBrandString()); }

namespace {
std::once_flag runningInTestOnce;
std::atomic<bool> runningInTestFlag{false};

void computeRunningInTest() {
    runningInTestFlag.store(hasEnvironmentVariable("XCInjectBundle") || hasEnvironmentVariable("XCTestBundlePath") ||
                            hasEnvironmentVariable("XCTestConfigurationFilePath") ||
                            hasEnvironmentVariable("QTR_TESTING"));
}
}  // namespace

bool TestUtils::runningInTest() {
    std::call_once(runningInTestOnce, computeRunningInTest);
    return runningInTestFlag.load();
}

void TestUtils::setRunningInTest(bool value) {
    // A write before the first read replaces the computed value without consulting
    // the environment afterwards.
    std::call_once(runningInTestOnce, [] {});
    runningInTestFlag.store(value);
}

std::chrono::system_clock::time_point BuildDate::buildDate() { return buildDate("/proc/self/exe"); }

std::chrono::system_clock::time_point BuildDate::buildDate(const fs::path& executable) {
    const auto fallback = std::chrono::system_clock::now();
    struct statx info {};
    if (statx(AT_FDCWD, executable.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return fallback;
    const statx_timestamp stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    if (!(info.stx_mask & (STATX_BTIME | STATX_MTIME))) return fallback;
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
}

bool isValidUTF8(std::string_view bytes) {
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < bytes.size()) {
        const unsigned char c = at(i);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((at(i + k) & 0xC0) != 0x80) return false;
            code = (code << 6) | (at(i + k) & 0x3F);
        }
        static constexpr std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < minimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::optional<std::string> Machine::processorBrand(const fs::path& procRoot) {
    // The kernel query answers into a 255-byte buffer; a longer answer fails the query.
    static constexpr std::size_t bufferSize = 255;
    std::ifstream in(procRoot / "cpuinfo", std::ios::binary);
    if (!in) return std::string();
    std::string line;
    std::optional<std::string> found;
    int foundRank = 99;
    static constexpr std::string_view keys[] = {"model name", "Model", "Hardware", "Processor"};
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        for (int rank = 0; rank < 4; ++rank) {
            if (key != keys[rank] || rank >= foundRank) continue;
            std::string value = line.substr(colon + 1);
            const auto first = value.find_first_not_of(" \t");
            value = first == std::string::npos ? std::string() : value.substr(first);
            while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
            found = value;
            foundRank = rank;
        }
    }
    if (!found || found->size() > bufferSize) return std::string();
    if (!isValidUTF8(*found)) return std::nullopt;
    return found;
}

std::string Machine::modelIdentifier(const fs::path& sysRoot) {
    for (const fs::path& source : {sysRoot / "sys/class/dmi/id/product_name", sysRoot / "proc/device-tree/model"}) {
        std::string raw = readWholeFile(source);
        // Device-tree strings end in a zero byte.
        while (!raw.empty() && raw.back() == '\0') raw.pop_back();
        if (raw.empty()) continue;
        if (!isValidUTF8(raw)) return "Unknown";
        std::string trimmed = trimControlCharacters(raw);
        if (!trimmed.empty()) return trimmed;
    }
    return "Unknown";
}

}  // namespace qtr
