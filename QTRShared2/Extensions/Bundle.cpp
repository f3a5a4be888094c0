#include "QTRShared2/Extensions/Bundle.h"

#include <QFile>
#include <QString>

#include "AppInfoGenerated.h"
#include "platform/desktop/DesktopEntry.h"

namespace qtr {

Bundle::Bundle(std::string resourceRoot, BundleInfo info) : resourceRoot_(std::move(resourceRoot)), info_(std::move(info)) {}

const Bundle& Bundle::main() {
    static const Bundle bundle(":/", BundleInfo{QTR_APP_DISPLAY_NAME, QTR_APP_NAME, QTR_APP_ID, QTR_APP_VERSION, QTR_APP_BUILD});
    return bundle;
}

std::optional<std::string> Bundle::pathForResource(const std::string& fullName) const {
    if (fullName.empty()) return std::nullopt;
    std::string path = resourceRoot_;
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path += fullName;
    if (!QFile::exists(QString::fromStdString(path))) return std::nullopt;
    return path;
}

std::optional<std::string> Bundle::appName() const {
    if (info_.displayName) return info_.displayName;
    return info_.name;
}

std::string Bundle::longVersion() const { return info_.shortVersion.value_or("0.0.0"); }
std::string Bundle::buildVersion() const { return info_.version.value_or("0"); }
std::string Bundle::niceVersion() const { return longVersion() + "|" + buildVersion(); }

std::optional<std::string> Bundle::appNameFromMainBundle() { return main().appName(); }
std::string Bundle::applicationName() { return applicationName("<Unknown>"); }
std::string Bundle::applicationName(const std::string& defaultValue) {
    return appNameFromMainBundle().value_or(defaultValue);
}
std::string Bundle::longVersionString() { return main().longVersion(); }
std::string Bundle::buildVersionString() { return main().buildVersion(); }
std::string Bundle::niceVersionString() { return main().niceVersion(); }

std::optional<std::string> Bundle::nameOfApp(const std::filesystem::path& appPath, const LoggerPtr& logger) {
    auto entry = platform::DesktopEntry::load(appPath);
    if (!entry) {
        QTR_LOG_WARNING(logger, "Cannot find app name for: {}. Cannot load a desktop entry at: {}", appPath.string(),
                        appPath.string());
        return std::nullopt;
    }
    if (auto name = entry->localizedValue("Name"); name && !name->empty()) return name;
    QTR_LOG_WARNING(logger, "Cannot find app name for: {}. No Name in desktop entry: {}", appPath.string(),
                    entry->description());
    return std::nullopt;
}

std::optional<std::string> Bundle::nameOfAppWithBundleID(const std::string& bundleID, const LoggerPtr& logger) {
    auto path = urlForApplication(bundleID);
    if (!path) return std::nullopt;
    return nameOfApp(*path, logger);
}

std::optional<std::string> Bundle::bundleID(const std::filesystem::path& appPath) {
    if (!platform::DesktopEntry::load(appPath)) return std::nullopt;
    return platform::ApplicationDirectory::desktopFileID(appPath);
}

std::optional<std::filesystem::path> Bundle::urlForApplication(const std::string& bundleID) {
    return platform::ApplicationDirectory::findApplication(bundleID);
}

}  // namespace qtr
