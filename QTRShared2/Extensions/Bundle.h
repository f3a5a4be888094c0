// What the application says about itself, and the names and ids of other installed
// applications. On Linux an application "bundle" is its desktop entry: its identifier
// is the desktop-file id and its name the entry's Name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

// The information entries of a bundle; absent entries are absent, not empty.
struct QTR_SHARED2_EXPORT BundleInfo {
    std::optional<std::string> displayName;   // "CFBundleDisplayName"
    std::optional<std::string> name;          // "CFBundleName"
    std::optional<std::string> identifier;    // "CFBundleIdentifier"
    std::optional<std::string> shortVersion;  // "CFBundleShortVersionString"
    std::optional<std::string> version;       // "CFBundleVersion"
};

class QTR_SHARED2_EXPORT Bundle {
public:
    // `resourceRoot` is a folder, or a Qt resource prefix such as ":/".
    Bundle(std::string resourceRoot, BundleInfo info);

    // The running application: its entries come from the build, its resources are the
    // Qt resources compiled into it.
    static const Bundle& main();

    const BundleInfo& info() const { return info_; }
    const std::string& resourceRoot() const { return resourceRoot_; }
    // The resource of that full name (no separate extension) when it exists.
    std::optional<std::string> pathForResource(const std::string& fullName) const;

    std::optional<std::string> appName() const;  // display name, else name
    std::string longVersion() const;             // short version, else "0.0.0"
    std::string buildVersion() const;            // version, else "0"
    std::string niceVersion() const;             // "6.1.2|1234"

    // The main bundle's answers.
    static std::optional<std::string> appNameFromMainBundle();
    static std::string applicationName();  // "<Unknown>" when absent
    static std::string applicationName(const std::string& defaultValue);
    static std::string longVersionString();
    static std::string buildVersionString();
    static std::string niceVersionString();

    // The localised Name of the desktop entry at `appPath`; absent (with one warning to
    // `logger` when given) when the entry cannot be loaded or has no Name.
    static std::optional<std::string> nameOfApp(const std::filesystem::path& appPath, const LoggerPtr& logger);
    // The name of the installed application with that desktop-file id.
    static std::optional<std::string> nameOfAppWithBundleID(const std::string& bundleID, const LoggerPtr& logger);
    // The desktop-file id of the desktop entry at `appPath`, when it loads.
    static std::optional<std::string> bundleID(const std::filesystem::path& appPath);
    // The desktop entry of the installed application with that id.
    static std::optional<std::filesystem::path> urlForApplication(const std::string& bundleID);

private:
    std::string resourceRoot_;
    BundleInfo info_;
};

}  // namespace qtr
