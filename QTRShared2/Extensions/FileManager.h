// File-system helpers: sizes, free space, the trash, temporary names, the application's
// folders, desktop output files and folder creation. Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QUrl>

#include "QTRShared2/Extensions/Error.h"
#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

struct QTR_SHARED2_EXPORT FileManager {
    // Total size of the item named like `url`'s last component and, with
    // `includeMatchingOthers`, of every item whose name begins with it, anywhere below
    // its folder (hidden items skipped). 0 when the folder cannot be walked.
    static std::uint64_t sizeOfFileInBytes(const QUrl& url, bool includeMatchingOthers);

    // True when the URL's text begins with the text of a trash folder (the home trash
    // or a volume's .Trash-$uid / .Trash/$uid). Compares texts; does not look at the disk.
    static bool isURLInTrash(const QUrl& url);

    // Free bytes available to the user on the volume holding the path (none on a volume
    // mounted read-only); absent on failure.
    static std::optional<std::int64_t> freeSpaceInBytes(const QUrl& url);

    // base + "_" + a new upper-case UUID + "." + extension, beside the file. Throws
    // FileError when the URL is not a file URL.
    static QUrl temporaryFileFor(const QUrl& url);
    // base + "_" + tag [+ "_" + n] + "." + extension: the first name with no item.
    static QUrl temporaryFileFor(const QUrl& url, const std::string& tag);

    // The named folder under the user's data folder ($XDG_DATA_HOME) or cache folder
    // ($XDG_CACHE_HOME), created on request. Throws Error when creation fails or a
    // non-folder is in the way.
    static QUrl appSupportFolder(const std::string& appName, bool createIfDoesntExist);
    static QUrl appCachesFolder(const std::string& appName, bool createIfDoesntExist);

    // Files below the folder whose extension is one of `extensions` (case-sensitive, no
    // dot), in walk order, stopping once `maxCount` are found (tested after each append).
    // `maxDepth` is accepted and not applied.
    static std::vector<QUrl> findFiles(const QUrl& folder, const std::vector<std::string>& extensions, int maxDepth,
                                       int maxCount);

    // The path of name + "." + ext in the user's desktop folder, after removing any item
    // already there. Names that are not a plain file name (a "/", "..", or a NUL) are
    // refused with an Error and nothing is removed.
    static std::string filenameOnDesktopNamedDeletingIfItExists(const std::string& name, const std::string& ext);
    static std::optional<std::string> filenameOnDesktopNamedDeletingIfItExists(const std::string& name,
                                                                               const std::string& ext, Error* error);
    static QUrl urlOnDesktopNamedDeletingIfItExists(const std::string& name, const std::string& ext);
    static std::optional<QUrl> urlOnDesktopNamedDeletingIfItExists(const std::string& name, const std::string& ext,
                                                                   Error* error);

    // Creates the folder with its missing parents when nothing is at the path. An existing
    // folder is success; an existing item that is not a folder is an Error.
    static void ensureFolderExists(const std::string& path);
    static bool ensureFolderExists(const std::string& path, Error* error);
    // Shows the file in the desktop's file manager (org.freedesktop.FileManager1 ShowItems on
    // the session bus); without one there, opens the folder holding it. Main thread.
    static void revealInFileManager(const std::string& path);
};

}  // namespace qtr
