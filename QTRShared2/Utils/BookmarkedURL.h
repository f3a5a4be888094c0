// A reference to a file or folder that survives the item being moved or renamed: the
// location together with bookmark bytes made from it. Every creation resolves the bookmark
// once, so `url` is the item's current location.
//
// Bookmark bytes are ours: a small JSON object with the path and the item's device and
// inode numbers. Resolving finds the item at its path, else by identity in its original
// folder or in the trash ("stale"); else it fails and the stored location stays.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <QByteArray>
#include <QUrl>
#include <nlohmann/json.hpp>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

class QTR_SHARED2_EXPORT BookmarkedURL {
public:
    // Stores the URL, makes its bookmark (absent when that fails), then resolves.
    explicit BookmarkedURL(const QUrl& url);
    // Stores the bytes, no location, then resolves.
    static BookmarkedURL fromData(const QByteArray& data);

    // The coded form: {"url": text or null, "data": Base64 text or null}; both keys are
    // always written. Reading accepts missing or null keys; a value of the wrong kind
    // throws std::invalid_argument and makes no object.
    nlohmann::json toJSON() const;
    static BookmarkedURL fromJSON(const nlohmann::json& json);

    // The archived form (image layers): only the bookmark bytes, under "data", in an
    // archive naming this class. Unarchiving refuses any other class or shape.
    QByteArray archive() const;
    static std::optional<BookmarkedURL> unarchive(const QByteArray& archive);
    static constexpr const char* archivedClassName = "BookmarkedURL";

    const std::optional<QUrl>& url() const { return url_; }
    const std::optional<QByteArray>& data() const { return data_; }
    std::optional<std::string> path() const;

    // Equality and hashing look at the location only.
    friend bool operator==(const BookmarkedURL& a, const BookmarkedURL& b) { return a.url_ == b.url_; }
    std::size_t hash() const;

    static bool supportsSecureCoding;

private:
    BookmarkedURL() = default;
    // True when the bookmark resolved; logs on the bookmarks logger either way.
    bool resolveBookmark();
    static std::optional<QByteArray> createBookmarkData(const QUrl& url, const std::optional<QUrl>& storedForLog);

    std::optional<QUrl> url_;
    std::optional<QByteArray> data_;
};

}  // namespace qtr

template <>
struct std::hash<qtr::BookmarkedURL> {
    std::size_t operator()(const qtr::BookmarkedURL& value) const { return value.hash(); }
};
