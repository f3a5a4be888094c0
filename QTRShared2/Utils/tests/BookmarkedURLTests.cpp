#include <gtest/gtest.h>

#include <unordered_set>

#include "QTRShared2/Extensions/tests/TestSupport.h"
#include "QTRShared2/Utils/BookmarkedURL.h"

namespace qtr {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::TempHome;

using testing::fileURL;

class Bookmarks : public ::testing::Test {
protected:
    void SetUp() override { TempHome::write(movie(), "movie"); }
    fs::path movie() const { return home.home() / "Movies/take1.mov"; }
    TempHome home;
    LogCapture capture{Shared2::bookmarks()};
};

TEST_F(Bookmarks, FollowsARenameAndAMoveToTheTrash) {
    const BookmarkedURL original(fileURL(movie()));
    ASSERT_TRUE(original.data().has_value());
    EXPECT_EQ(original.path(), std::optional<std::string>(movie().string()));
    EXPECT_EQ(capture.count(log::Level::debug), 1u);

    fs::rename(movie(), home.home() / "Movies/renamed.mov");
    const auto renamed = BookmarkedURL::fromJSON(original.toJSON());
    EXPECT_EQ(renamed.path(), std::optional<std::string>((home.home() / "Movies/renamed.mov").string()));
    // The bytes are kept as they were.
    EXPECT_EQ(renamed.data(), original.data());

    const fs::path trashed = home.dataHome() / "Trash/files/renamed.mov";
    fs::create_directories(trashed.parent_path());
    fs::rename(home.home() / "Movies/renamed.mov", trashed);
    EXPECT_EQ(BookmarkedURL::fromData(*original.data()).path(), std::optional<std::string>(trashed.string()));
}

TEST_F(Bookmarks, AMissingItemKeepsTheGivenLocation) {
    const fs::path absent = home.home() / "Movies/never.mov";
    const BookmarkedURL bookmark(fileURL(absent));
    EXPECT_EQ(bookmark.data(), std::nullopt);
    EXPECT_EQ(bookmark.path(), std::optional<std::string>(absent.string()));
    EXPECT_EQ(capture.count(log::Level::error), 1u);    // cannot create
    EXPECT_EQ(capture.count(log::Level::warning), 1u);  // nothing to resolve
    EXPECT_TRUE(bookmark.toJSON().at("data").is_null());
}

TEST_F(Bookmarks, CorruptOrUnresolvableDataKeepsTheStoredPath) {
    const std::string stored = fileURL(home.home() / "Movies/stored.mov").toString().toStdString();
    for (const std::string& bytes : {std::string("garbage"), std::string("{\"kind\":\"qtr.bookmark\"}"),
                                     std::string("{\"kind\":\"qtr.bookmark\",\"path\":\"/nowhere/x.mov\",\"device\":1,\"inode\":2}")}) {
        const nlohmann::json entry{{"url", stored}, {"data", QByteArray::fromStdString(bytes).toBase64().toStdString()}};
        const auto decoded = BookmarkedURL::fromJSON(entry);
        EXPECT_EQ(decoded.url()->toString().toStdString(), stored) << bytes;
        EXPECT_TRUE(decoded.data().has_value());
    }
    EXPECT_EQ(capture.count(log::Level::error), 3u);
    // A deleted item: the same.
    const BookmarkedURL made(fileURL(movie()));
    fs::remove(movie());
    EXPECT_EQ(BookmarkedURL::fromJSON(made.toJSON()).path(), std::optional<std::string>(movie().string()));
    // No data at all: the decoded location with one warning.
    const auto noData = BookmarkedURL::fromJSON(nlohmann::json{{"url", stored}});
    EXPECT_EQ(noData.url()->toString().toStdString(), stored);
}

TEST_F(Bookmarks, CodedFormKeysAndStrictKinds) {
    const BookmarkedURL made(fileURL(movie()));
    const nlohmann::json json = made.toJSON();
    EXPECT_EQ(json.size(), 2u);
    EXPECT_TRUE(json.at("url").is_string());
    EXPECT_TRUE(json.at("data").is_string());
    EXPECT_EQ(BookmarkedURL::fromJSON(json), made);
    const auto empty = BookmarkedURL::fromJSON(nlohmann::json::object());
    EXPECT_EQ(empty.url(), std::nullopt);
    EXPECT_EQ(empty.toJSON(), nlohmann::json::parse(R"({"url":null,"data":null})"));
    for (const char* bad : {R"({"url":5})", R"({"data":true})", R"({"data":"***not base64***"})", R"([])",
                            R"({"url":"not a url"})"}) {
        EXPECT_THROW(BookmarkedURL::fromJSON(nlohmann::json::parse(bad)), std::invalid_argument) << bad;
    }
}

TEST_F(Bookmarks, ArchiveHoldsOnlyTheBytes) {
    const BookmarkedURL made(fileURL(movie()));
    const auto restored = BookmarkedURL::unarchive(made.archive());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->path(), made.path());
    const auto archived = nlohmann::json::parse(made.archive().toStdString());
    EXPECT_FALSE(archived.contains("url"));
    fs::remove(movie());
    const auto gone = BookmarkedURL::unarchive(made.archive());
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->url(), std::nullopt);
    EXPECT_EQ(BookmarkedURL::unarchive(R"({"class":"SomethingElse","data":""})"), std::nullopt);
    EXPECT_EQ(BookmarkedURL::unarchive("not json"), std::nullopt);
    const auto nonData = BookmarkedURL::unarchive(R"({"class":"BookmarkedURL","data":42})");
    ASSERT_TRUE(nonData);
    EXPECT_EQ(nonData->data(), std::nullopt);
}

TEST_F(Bookmarks, IdentityIsTheLocationOnly) {
    const BookmarkedURL a(fileURL(movie()));
    auto b = BookmarkedURL::fromJSON(nlohmann::json{{"url", a.url()->toString().toStdString()}, {"data", "AAAA"}});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    const auto none1 = BookmarkedURL::fromJSON(nlohmann::json::object());
    const auto none2 = BookmarkedURL::fromData(QByteArray("x"));
    EXPECT_EQ(none1, none2);
    EXPECT_FALSE(a == none1);
    std::unordered_set<BookmarkedURL> set{a, b, none1};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace qtr
