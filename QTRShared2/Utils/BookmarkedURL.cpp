#include "QTRShared2/Utils/BookmarkedURL.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

#include <QHash>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "platform/desktop/XdgDirs.h"

namespace qtr {
namespace fs = std::filesystem;

bool BookmarkedURL::supportsSecureCoding = true;

namespace {

std::string describe(const std::optional<QUrl>& url) {
    return url ? url->toString().toStdString() : std::string("none");
}

struct Identity {
    std::uint64_t device = 0, inode = 0;
};

std::optional<Identity> identityOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return Identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<fs::path> findByIdentity(const fs::path& folder, const Identity& wanted) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto found = identityOf(it->path());
        if (found && found->device == wanted.device && found->inode == wanted.inode) return it->path();
    }
    return std::nullopt;
}

struct Resolution {
    fs::path path;
    bool stale = false;
};

// Throws std::runtime_error with the reason when the bytes cannot be resolved.
Resolution resolve(const QByteArray& bytes) {
    const auto json = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object() || json.value("kind", "") != "qtr.bookmark" ||
        !json.contains("path") || !json["path"].is_string() || !json.contains("device") ||
        !json["device"].is_number_unsigned() || !json.contains("inode") || !json["inode"].is_number_unsigned()) {
        throw std::runtime_error("the data is not a bookmark");
    }
    const fs::path path = json["path"].get<std::string>();
    if (!path.is_absolute()) throw std::runtime_error("the data is not a bookmark");
    const Identity wanted{json["device"].get<std::uint64_t>(), json["inode"].get<std::uint64_t>()};
    if (const auto here = identityOf(path); here && here->device == wanted.device && here->inode == wanted.inode) {
        return {path, false};
    }
    // Moved or renamed: the same item in its old folder, or put in a trash can.
    std::vector<fs::path> places{path.parent_path()};
    for (const auto& trash : platform::XdgDirs::trashFolders()) places.push_back(trash / "files");
    for (const auto& place : places) {
        if (auto found = findByIdentity(place, wanted)) return {*found, true};
    }
    // Replaced by another item of the same name (saved by rename): that item now.
    if (identityOf(path)) return {path, true};
    throw std::runtime_error("no item of this bookmark exists any more (it was at " + path.string() + ")");
}

}  // namespace

BookmarkedURL::BookmarkedURL(const QUrl& url) : url_(url) {
    data_ = createBookmarkData(url, url_);
    resolveBookmark();
}

BookmarkedURL BookmarkedURL::fromData(const QByteArray& data) {
    BookmarkedURL made;
    made.data_ = data;
    made.resolveBookmark();
    return made;
}

std::optional<QByteArray> BookmarkedURL::createBookmarkData(const QUrl& url, const std::optional<QUrl>& storedForLog) {
    std::string failure;
    if (!url.isLocalFile()) {
        failure = "not a file URL";
    } else {
        const fs::path path = fs::path(url.toLocalFile().toStdString()).lexically_normal();
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            failure = std::strerror(errno);
        } else {
            std::error_code error;
            const fs::path absolute = fs::absolute(path, error);
            nlohmann::ordered_json bookmark{{"kind", "qtr.bookmark"},
                                            {"path", absolute.string()},
                                            {"device", static_cast<std::uint64_t>(info.st_dev)},
                                            {"inode", static_cast<std::uint64_t>(info.st_ino)}};
            const std::string text = bookmark.dump();
            return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
        }
    }
    QTR_LOG_ERROR(Shared2::bookmarks(), "Cannot create a bookmark for: {}. Err: {}", describe(storedForLog), failure);
    return std::nullopt;
}

bool BookmarkedURL::resolveBookmark() {
    if (!data_) {
        QTR_LOG_WARNING(Shared2::bookmarks(), "Cannot resolve bookmark: there is no data");
        return false;
    }
    Resolution resolution;
    try {
        resolution = resolve(*data_);
    } catch (const std::exception& error) {
        QTR_LOG_ERROR(Shared2::bookmarks(), "Cannot resolve the bookmark from data: {}", error.what());
        return false;
    }
    url_ = QUrl::fromLocalFile(QString::fromStdString(resolution.path.string()));
    if (resolution.stale && resolution.path == "/") {
        url_.reset();
        return true;
    }
    QTR_LOG_DEBUG(Shared2::bookmarks(), "Successfully resolved data -> {}", describe(url_));
    return true;
}

std::optional<std::string> BookmarkedURL::path() const {
    if (!url_) return std::nullopt;
    return url_->isLocalFile() ? url_->toLocalFile().toStdString() : url_->path().toStdString();
}

std::size_t BookmarkedURL::hash() const {
    if (!url_) return 0;
    return static_cast<std::size_t>(qHash(*url_));
}

nlohmann::json BookmarkedURL::toJSON() const {
    nlohmann::ordered_json json;
    json["url"] = url_ ? nlohmann::ordered_json(url_->toString(QUrl::FullyEncoded).toStdString()) : nlohmann::ordered_json();
    json["data"] = data_ ? nlohmann::ordered_json(data_->toBase64().toStdString()) : nlohmann::ordered_json();
    return nlohmann::json::parse(json.dump());
}

BookmarkedURL BookmarkedURL::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) throw std::invalid_argument("a bookmarked URL is an object");
    BookmarkedURL made;
    if (auto it = json.find("url"); it != json.end() && !it->is_null()) {
        if (!it->is_string()) throw std::invalid_argument("\"url\" is not a URL text");
        const QUrl url(QString::fromStdString(it->get<std::string>()), QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty()) throw std::invalid_argument("\"url\" is not a URL text");
        made.url_ = url;
    }
    if (auto it = json.find("data"); it != json.end() && !it->is_null()) {
        if (!it->is_string()) throw std::invalid_argument("\"data\" is not Base64 text");
        const std::string text = it->get<std::string>();
        auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) throw std::invalid_argument("\"data\" is not Base64 text");
        made.data_ = *decoded;
    }
    made.resolveBookmark();
    return made;
}

QByteArray BookmarkedURL::archive() const {
    nlohmann::ordered_json json{{"class", archivedClassName}};
    if (data_) json["data"] = data_->toBase64().toStdString();
    const std::string text = json.dump();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<BookmarkedURL> BookmarkedURL::unarchive(const QByteArray& archive) {
    const auto json = nlohmann::json::parse(archive.constData(), archive.constData() + archive.size(), nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("class") || json["class"] != archivedClassName) {
        QTR_LOG_ERROR(Shared2::bookmarks(), "Cannot unarchive a bookmarked URL: not an archive of {}", archivedClassName);
        return std::nullopt;
    }
    BookmarkedURL made;
    if (auto it = json.find("data"); it != json.end() && it->is_string()) {
        const std::string text = it->get<std::string>();
        auto decoded = QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        // Anything that is not bytes counts as no data.
        if (decoded) made.data_ = *decoded;
    }
    made.resolveBookmark();
    return made;
}

}  // namespace qtr
