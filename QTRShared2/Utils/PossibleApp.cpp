#include "QTRShared2/Utils/PossibleApp.h"

#include "QTRShared2/Extensions/Bundle.h"
#include "QTRShared2/Extensions/ImageOps.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {

namespace {
std::optional<QImage> iconFor(const std::string& bundleID) {
    const int side = static_cast<int>(PossibleApp::appIconSize);
    return ImageOps::applicationIcon(bundleID, QSize(side, side));
}
}  // namespace

std::optional<PossibleApp> PossibleApp::fromURLToApp(const std::filesystem::path& urlToApp) {
    auto name = Bundle::nameOfApp(urlToApp, Shared2::general());
    if (!name) return std::nullopt;
    auto id = Bundle::bundleID(urlToApp);
    if (!id) return std::nullopt;
    return PossibleApp(*id, name, iconFor(*id));
}

std::optional<PossibleApp> PossibleApp::fromBundleID(const std::string& bundleID) {
    auto path = Bundle::urlForApplication(bundleID);
    if (!path) {
        QTR_LOG_DEBUG(Shared2::general(), "Cannot find path for app with bundle ID: {}", bundleID);
        return std::nullopt;
    }
    auto name = Bundle::nameOfApp(*path, Shared2::general());
    if (!name) return std::nullopt;
    return PossibleApp(bundleID, name, iconFor(bundleID), *path);
}

}  // namespace qtr
