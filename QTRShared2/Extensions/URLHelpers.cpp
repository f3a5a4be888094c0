#include "QTRShared2/Extensions/URLHelpers.h"

#include <cstdlib>
#include <filesystem>

#include <QFileInfo>
#include <QMimeDatabase>

#include "QTRShared2/Extensions/Bundle.h"
#include "QTRShared2/Extensions/ImageOps.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "platform/desktop/DesktopEntry.h"

namespace qtr {
namespace fs = std::filesystem;

std::optional<QUrl> URLHelpers::urlFromFileInBundle(const std::string& file, const Bundle& bundle) {
    auto path = bundle.pathForResource(file);
    if (!path) return std::nullopt;
    if (path->rfind(":/", 0) == 0) return QUrl(QString::fromStdString("qrc" + *path));
    return QUrl::fromLocalFile(QString::fromStdString(*path));
}

std::optional<QUrl> URLHelpers::canonicalPathQTR(const QUrl& url) {
    if (!url.isLocalFile()) return std::nullopt;
    const fs::path path(url.toLocalFile().toStdString());
    if (path.empty() || path.filename().empty()) return std::nullopt;
    std::error_code error;
    const fs::path folder = fs::canonical(path.parent_path(), error);
    if (error || !fs::is_directory(folder, error)) return std::nullopt;
    return QUrl::fromLocalFile(QString::fromStdString((folder / path.filename()).string()));
}

bool URLHelpers::handlersForURL(const QUrl& url, std::vector<PossibleApp>& appsArray) {
    const QString scheme = url.scheme().toLower();
    if (scheme == "http" || scheme == "https") {
        std::vector<PossibleApp> apps;
        const int side = static_cast<int>(PossibleApp::appIconSize);
        for (const auto& id : platform::ApplicationDirectory::applicationsForMimeType("x-scheme-handler/" + scheme.toStdString())) {
            auto path = Bundle::urlForApplication(id);
            if (!path) continue;
            auto name = Bundle::nameOfApp(*path, Shared2::general());
            if (!name) continue;
            apps.emplace_back(id, name, ImageOps::applicationIcon(id, QSize(side, side)));
        }
        appsArray = std::move(apps);
        return true;
    }
    auto type = typeIdentifier(url);
    if (!type) return false;
    std::vector<PossibleApp> apps;
    for (const auto& id : platform::ApplicationDirectory::applicationsForMimeType(*type)) {
        if (auto app = PossibleApp::fromBundleID(id)) apps.push_back(std::move(*app));
    }
    appsArray = std::move(apps);
    return true;
}

std::optional<std::string> URLHelpers::typeIdentifier(const QUrl& url) {
    if (!url.isLocalFile()) return std::nullopt;
    const QFileInfo info(url.toLocalFile());
    if (!info.exists()) return std::nullopt;
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(info);
    if (!type.isValid()) return std::nullopt;
    return type.name().toStdString();
}

std::optional<std::string> URLHelpers::localizedName(const QUrl& url) {
    if (!url.isLocalFile()) return std::nullopt;
    const QFileInfo info(url.toLocalFile());
    if (!info.exists()) return std::nullopt;
    if (info.suffix() == "desktop") {
        if (auto entry = platform::DesktopEntry::load(info.filePath().toStdString())) {
            if (auto name = entry->localizedValue("Name")) return name;
        }
    }
    return info.fileName().toStdString();
}

}  // namespace qtr
