#include "QTRShared2/Extensions/FileManager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QUuid>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "platform/desktop/XdgDirs.h"

namespace qtr {
namespace fs = std::filesystem;

namespace {

Error platformError(const std::error_code& code, const std::string& context) {
    return Error("POSIX", code.value(), context + ": " + code.message());
}

bool isHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

// Walks every level below `root`, leaving out hidden items and what is inside hidden
// folders. Calls `visit` with each path; stops when it returns false.
template <typename Visit>
bool walkVisible(const fs::path& root, Visit&& visit) {
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    if (error) return false;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        if (isHidden(it->path())) {
            if (it->is_directory(error)) it.disable_recursion_pending();
            continue;
        }
        if (!visit(it->path())) break;
    }
    return true;
}

void requireFileURL(const QUrl& url) {
    if (!url.isLocalFile()) throw FileError(FileError::Code::URLIsNotAFileBasedURL);
}

struct SplitName {
    fs::path folder;
    std::string base, extension;
};

SplitName split(const QUrl& url) {
    const fs::path path(url.toLocalFile().toStdString());
    SplitName parts{path.parent_path(), path.stem().string(), path.extension().string()};
    if (!parts.extension.empty()) parts.extension.erase(0, 1);
    // "name." has stem "name." and no extension in std::filesystem; keep the platform's view.
    return parts;
}

QUrl folderUnder(const fs::path& root, const std::string& appName, bool create) {
    const fs::path folder = root / appName;
    if (create) {
        std::error_code error;
        const auto status = fs::symlink_status(folder, error);
        if (!fs::exists(status)) {
            FileManager::ensureFolderExists(folder.string());
        } else if (!fs::is_directory(fs::status(folder, error))) {
            throw Error::error("Not a folder: " + folder.string());
        }
    }
    return QUrl::fromLocalFile(QString::fromStdString(folder.string()));
}

bool isPlainFileNamePart(const std::string& part) {
    return part.find('/') == std::string::npos && part.find('\0') == std::string::npos &&
           part.find("..") == std::string::npos;
}

}  // namespace

std::uint64_t FileManager::sizeOfFileInBytes(const QUrl& url, bool includeMatchingOthers) {
    const fs::path path(url.toLocalFile().toStdString());
    const std::string target = path.filename().string();
    std::uint64_t total = 0;
    walkVisible(path.parent_path(), [&](const fs::path& item) {
        const std::string name = item.filename().string();
        const bool matches = includeMatchingOthers ? name.rfind(target, 0) == 0 : name == target;
        struct stat info {};
        if (matches && ::lstat(item.c_str(), &info) == 0) total += static_cast<std::uint64_t>(info.st_size);
        return true;
    });
    return total;
}

bool FileManager::isURLInTrash(const QUrl& url) {
    const QString text = url.toString(QUrl::FullyEncoded);
    for (const auto& folder : platform::XdgDirs::trashFolders()) {
        const QString trash = QUrl::fromLocalFile(QString::fromStdString(folder.string()) + "/").toString(QUrl::FullyEncoded);
        if (text.startsWith(trash)) return true;
    }
    return false;
}

std::optional<std::int64_t> FileManager::freeSpaceInBytes(const QUrl& url) {
    if (!url.isLocalFile()) return std::nullopt;
    struct statvfs info {};
    if (::statvfs(url.toLocalFile().toLocal8Bit().constData(), &info) != 0) return std::nullopt;
    // A volume mounted read-only takes no byte, whatever room its file system has left.
    if (info.f_flag & ST_RDONLY) return 0;
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

QUrl FileManager::temporaryFileFor(const QUrl& url) {
    requireFileURL(url);
    const SplitName parts = split(url);
    const std::string uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    const fs::path result = parts.folder / (parts.base + "_" + uuid + "." + parts.extension);
    return QUrl::fromLocalFile(QString::fromStdString(result.string()));
}

QUrl FileManager::temporaryFileFor(const QUrl& url, const std::string& tag) {
    requireFileURL(url);
    const SplitName parts = split(url);
    fs::path candidate = parts.folder / (parts.base + "_" + tag + "." + parts.extension);
    std::error_code error;
    for (int n = 1; fs::exists(fs::symlink_status(candidate, error)); ++n) {
        candidate = parts.folder / (parts.base + "_" + tag + "_" + std::to_string(n) + "." + parts.extension);
    }
    return QUrl::fromLocalFile(QString::fromStdString(candidate.string()));
}

QUrl FileManager::appSupportFolder(const std::string& appName, bool createIfDoesntExist) {
    return folderUnder(platform::XdgDirs::dataHome(), appName, createIfDoesntExist);
}

QUrl FileManager::appCachesFolder(const std::string& appName, bool createIfDoesntExist) {
    return folderUnder(platform::XdgDirs::cacheHome(), appName, createIfDoesntExist);
}

std::vector<QUrl> FileManager::findFiles(const QUrl& folder, const std::vector<std::string>& extensions, int /*maxDepth*/,
                                         int maxCount) {
    std::vector<QUrl> found;
    walkVisible(fs::path(folder.toLocalFile().toStdString()), [&](const fs::path& item) {
        std::string extension = item.extension().string();
        if (!extension.empty()) extension.erase(0, 1);
        if (extension.empty() || std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) {
            return true;
        }
        found.push_back(QUrl::fromLocalFile(QString::fromStdString(item.string())));
        return static_cast<long>(found.size()) < static_cast<long>(maxCount);
    });
    return found;
}

std::string FileManager::filenameOnDesktopNamedDeletingIfItExists(const std::string& name, const std::string& ext) {
    const std::string fileName = name + "." + ext;
    if (!isPlainFileNamePart(name) || !isPlainFileNamePart(ext) || fileName == "." || fileName == "..") {
        throw Error::error("Not a plain file name for the desktop: " + fileName);
    }
    const fs::path path = platform::XdgDirs::userDir("DESKTOP") / fileName;
    std::error_code error;
    if (fs::exists(fs::symlink_status(path, error))) {
        fs::remove_all(path, error);
        if (error) throw platformError(error, "Cannot remove " + path.string());
    }
    return path.string();
}

std::optional<std::string> FileManager::filenameOnDesktopNamedDeletingIfItExists(const std::string& name,
                                                                                 const std::string& ext, Error* error) {
    try {
        return filenameOnDesktopNamedDeletingIfItExists(name, ext);
    } catch (const Error& thrown) {
        if (error != nullptr) *error = thrown;
        return std::nullopt;
    }
}

QUrl FileManager::urlOnDesktopNamedDeletingIfItExists(const std::string& name, const std::string& ext) {
    return QUrl::fromLocalFile(QString::fromStdString(filenameOnDesktopNamedDeletingIfItExists(name, ext)));
}

std::optional<QUrl> FileManager::urlOnDesktopNamedDeletingIfItExists(const std::string& name, const std::string& ext,
                                                                     Error* error) {
    auto path = filenameOnDesktopNamedDeletingIfItExists(name, ext, error);
    if (!path) return std::nullopt;
    return QUrl::fromLocalFile(QString::fromStdString(*path));
}

void FileManager::ensureFolderExists(const std::string& path) {
    std::error_code error;
    const auto status = fs::status(path, error);
    if (fs::is_directory(status)) return;
    if (fs::exists(fs::symlink_status(path, error))) {
        throw Error("POSIX", ENOTDIR, "Cannot create the folder " + path + ": an item that is not a folder is there");
    }
    fs::create_directories(path, error);
    if (error) throw platformError(error, "Cannot create the folder " + path);
}

bool FileManager::ensureFolderExists(const std::string& path, Error* error) {
    try {
        ensureFolderExists(path);
        return true;
    } catch (const Error& thrown) {
        if (error != nullptr) *error = thrown;
        return false;
    }
}

void FileManager::revealInFileManager(const std::string& path) {
    const QUrl file = QUrl::fromLocalFile(QString::fromStdString(path));
    auto bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    bool available = false;
    if (bus.isConnected()) {
        auto* names = bus.interface();
        available = names && (names->isServiceRegistered(service).value() ||
                              names->activatableServiceNames().value().contains(service));
    }
    if (available) {
        auto call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"), service,
                                                   QStringLiteral("ShowItems"));
        call << QStringList{file.toString()} << QString();
        bus.asyncCall(call);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(std::filesystem::path(path).parent_path().string())));
}

}  // namespace qtr
