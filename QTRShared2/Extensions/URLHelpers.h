// URL helpers: bundle resources, canonical paths, the applications that can open a URL,
// and two resource values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QUrl>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Utils/PossibleApp.h"

namespace qtr {

class Bundle;

struct QTR_SHARED2_EXPORT URLHelpers {
    // The bundle's resource of that full name (a file URL, or "qrc:" for compiled-in
    // resources); absent when there is none.
    static std::optional<QUrl> urlFromFileInBundle(const std::string& file, const Bundle& bundle);
    // The URL with its folder replaced by the folder's canonical path; only the folder
    // must exist. Absent for non-file URLs, empty paths or a folder that cannot be resolved.
    static std::optional<QUrl> canonicalPathQTR(const QUrl& url);
    // Replaces `appsArray` with the applications that can open the URL and answers true;
    // answers false and leaves the list alone when the URL's type is unknown.
    static bool handlersForURL(const QUrl& url, std::vector<PossibleApp>& appsArray);
    // The MIME type of the file (our stand-in for a type identifier); absent when the
    // file does not exist.
    static std::optional<std::string> typeIdentifier(const QUrl& url);
    // The name the file shows to the user; absent when it does not exist.
    static std::optional<std::string> localizedName(const QUrl& url);
};

}  // namespace qtr
