// An installed application that can open something: its desktop-file id, name, icon and
// the path of its desktop entry.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <QImage>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

struct QTR_SHARED2_EXPORT PossibleApp {
    static constexpr double appIconSize = 96.0;

    std::string bundleID;
    std::optional<std::string> name;
    std::optional<QImage> icon;
    std::optional<std::filesystem::path> urlToApp;

    PossibleApp(std::string id, std::optional<std::string> appName = std::nullopt,
                std::optional<QImage> appIcon = std::nullopt, std::optional<std::filesystem::path> url = std::nullopt)
        : bundleID(std::move(id)), name(std::move(appName)), icon(std::move(appIcon)), urlToApp(std::move(url)) {}

    // From a desktop entry: its name and id; `urlToApp` stays absent. Nothing when the
    // entry has no name or id.
    static std::optional<PossibleApp> fromURLToApp(const std::filesystem::path& urlToApp);
    // From a desktop-file id: the installed entry, its name and its path. Nothing (and
    // one debug line) when no application has that id.
    static std::optional<PossibleApp> fromBundleID(const std::string& bundleID);

    friend bool operator==(const PossibleApp& a, const PossibleApp& b) {
        return a.bundleID == b.bundleID && a.name == b.name && a.icon == b.icon && a.urlToApp == b.urlToApp;
    }
};

}  // namespace qtr
