#include <gtest/gtest.h>

#include <regex>

#include <cerrno>
#include <cstring>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "QTRShared2/Extensions/FileManager.h"
#include "QTRShared2/Extensions/tests/TestSupport.h"

namespace qtr {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

using testing::fileURL;
fs::path pathOf(const QUrl& url) { return fs::path(url.toLocalFile().toStdString()); }

class FileManagerTest : public ::testing::Test {
protected:
    TempHome home;
    fs::path folder() const { return home.home() / "Movies"; }
};

TEST_F(FileManagerTest, SizeCountsLikeNamedItemsButNotHiddenOnes) {
    TempHome::write(folder() / "movie.mov", std::string(100, 'a'));
    TempHome::write(folder() / "movie.mov.srt", std::string(10, 'b'));
    TempHome::write(folder() / "sub/movie.mov", std::string(5, 'c'));
    TempHome::write(folder() / ".movie.mov", std::string(1000, 'd'));
    TempHome::write(folder() / ".hidden/movie.mov", std::string(1000, 'e'));
    TempHome::write(folder() / "other.mov", std::string(1000, 'f'));
    EXPECT_EQ(FileManager::sizeOfFileInBytes(fileURL(folder() / "movie.mov"), false), 105u);
    EXPECT_EQ(FileManager::sizeOfFileInBytes(fileURL(folder() / "movie.mov"), true), 115u);
    EXPECT_EQ(FileManager::sizeOfFileInBytes(fileURL(home.home() / "nowhere/movie.mov"), true), 0u);
}

TEST_F(FileManagerTest, TrashTestComparesTextsOnly) {
    const fs::path trash = home.dataHome() / "Trash/files";
    EXPECT_TRUE(FileManager::isURLInTrash(fileURL(trash / "gone.mov")));
    EXPECT_TRUE(FileManager::isURLInTrash(fileURL(trash / "folder/inner/gone.mov")));
    EXPECT_FALSE(FileManager::isURLInTrash(fileURL(folder() / "kept.mov")));
    // A sibling whose name only begins like the trash folder is not inside it.
    EXPECT_FALSE(FileManager::isURLInTrash(fileURL(home.dataHome() / "Trash2/x.mov")));
    // Per-volume trash folders count too.
    EXPECT_TRUE(FileManager::isURLInTrash(fileURL(fs::path("/.Trash-" + std::to_string(getuid())) / "files/x.mov")));
}

TEST_F(FileManagerTest, FreeSpaceOfExistingAndMissingPaths) {
    auto space = FileManager::freeSpaceInBytes(fileURL(home.home()));
    ASSERT_TRUE(space.has_value());
    EXPECT_GT(*space, 0);
    EXPECT_EQ(FileManager::freeSpaceInBytes(fileURL(home.home() / "missing/deeper")), std::nullopt);
    EXPECT_EQ(FileManager::freeSpaceInBytes(QUrl("https://example.invalid/")), std::nullopt);
}

// A folder on a volume mounted read-only has room on its file system but takes no byte:
// its free space is none. (Mounted in a mount namespace of a thread of its own, where the
// process may make one.)
TEST_F(FileManagerTest, FreeSpaceOfAReadOnlyVolumeIsNone) {
    const fs::path mountPoint = home.home() / "read-only";
    fs::create_directories(mountPoint);
    std::string skipped;
    std::optional<std::int64_t> space, writable;
    std::thread([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            skipped = std::string("no mount namespace: ") + std::strerror(errno);
            return;
        }
        if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) {
            skipped = std::string("no tmpfs: ") + std::strerror(errno);
            return;
        }
        writable = FileManager::freeSpaceInBytes(fileURL(mountPoint));
        if (::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0)
            space = FileManager::freeSpaceInBytes(fileURL(mountPoint));
        else
            skipped = std::string("no read-only remount: ") + std::strerror(errno);
        ::umount(mountPoint.c_str());
    }).join();
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_TRUE(writable.has_value());
    EXPECT_GT(*writable, 0);  // the same volume, writable, has room
    EXPECT_EQ(space, std::optional<std::int64_t>(0));
}

TEST_F(FileManagerTest, TemporaryNames) {
    const QUrl clip = fileURL(folder() / "clip.mov");
    const std::string fresh = pathOf(FileManager::temporaryFileFor(clip)).filename().string();
    EXPECT_TRUE(std::regex_match(fresh, std::regex("clip_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mov")))
        << fresh;
    TempHome::write(folder() / "clip_t.mov", "x");
    TempHome::write(folder() / "clip_t_1.mov", "x");
    EXPECT_EQ(pathOf(FileManager::temporaryFileFor(clip, "t")), folder() / "clip_t_2.mov");
    EXPECT_EQ(pathOf(FileManager::temporaryFileFor(clip, "u")), folder() / "clip_u.mov");
    // No extension: the dot is still written.
    const std::string bare = pathOf(FileManager::temporaryFileFor(fileURL(folder() / "clip"))).filename().string();
    EXPECT_EQ(bare.back(), '.');
    EXPECT_THROW(FileManager::temporaryFileFor(QUrl("https://example.invalid/clip.mov")), FileError);
    EXPECT_THROW(FileManager::temporaryFileFor(QUrl("https://example.invalid/clip.mov"), "t"), FileError);
}

TEST_F(FileManagerTest, ApplicationFolders) {
    const QUrl support = FileManager::appSupportFolder("Dovovo6", false);
    EXPECT_EQ(pathOf(support), home.dataHome() / "Dovovo6");
    EXPECT_FALSE(fs::exists(home.dataHome() / "Dovovo6"));
    FileManager::appSupportFolder("Dovovo6", true);
    EXPECT_TRUE(fs::is_directory(home.dataHome() / "Dovovo6"));
    EXPECT_EQ(pathOf(FileManager::appCachesFolder("Dovovo6", true)), home.home() / ".cache/Dovovo6");
    EXPECT_TRUE(fs::is_directory(home.home() / ".cache/Dovovo6"));
    // A plain file where the folder must be is an error.
    TempHome::write(home.dataHome() / "Blocked", "file");
    EXPECT_THROW(FileManager::appSupportFolder("Blocked", true), Error);
}

TEST_F(FileManagerTest, FindFilesByExtension) {
    TempHome::write(folder() / "a.mov", "");
    TempHome::write(folder() / "b.MOV", "");
    TempHome::write(folder() / "sub/c.mov", "");
    TempHome::write(folder() / "d.mp4", "");
    TempHome::write(folder() / ".hidden/e.mov", "");
    auto all = FileManager::findFiles(fileURL(folder()), {"mov", "mp4"}, 1, 100);
    std::vector<std::string> names;
    for (const auto& url : all) names.push_back(pathOf(url).filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.mov", "c.mov", "d.mp4"}));
    EXPECT_EQ(FileManager::findFiles(fileURL(folder()), {"mov"}, 0, 0).size(), 1u);
    EXPECT_EQ(FileManager::findFiles(fileURL(folder()), {"mov", "mp4"}, 0, 2).size(), 2u);
    EXPECT_TRUE(FileManager::findFiles(fileURL(home.home() / "missing"), {"mov"}, 0, 10).empty());
}

TEST_F(FileManagerTest, DesktopFileReplacesAnExistingItem) {
    const fs::path desktop = home.home() / "Desktop";
    TempHome::write(desktop / "frame.png", "old");
    TempHome::write(desktop / "dump.txt/inner", "folder");
    EXPECT_EQ(FileManager::filenameOnDesktopNamedDeletingIfItExists("frame", "png"), (desktop / "frame.png").string());
    EXPECT_FALSE(fs::exists(desktop / "frame.png"));
    EXPECT_EQ(pathOf(FileManager::urlOnDesktopNamedDeletingIfItExists("dump", "txt")), desktop / "dump.txt");
    EXPECT_FALSE(fs::exists(desktop / "dump.txt"));
    // The desktop folder follows user-dirs.dirs.
    TempHome::write(home.home() / ".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_EQ(FileManager::filenameOnDesktopNamedDeletingIfItExists("x", "png"), (home.home() / "Schreibtisch/x.png").string());
}

TEST_F(FileManagerTest, DesktopNamesThatAreNotPlainAreRefusedAndNothingIsDeleted) {
    const fs::path desktop = home.home() / "Desktop";
    TempHome::write(home.home() / "precious/keep.txt", "keep");
    TempHome::write(desktop / "inner/keep.txt", "keep");
    struct Case { std::string name, ext; };
    for (const Case& c : {Case{"../precious", ""}, Case{"..", ""}, Case{".", ""}, Case{"inner/keep", "txt"},
                          Case{"x", "/../../precious"}, Case{"~/precious", "txt"}, Case{std::string("a\0b", 3), "png"}}) {
        Error error("", 0, "");
        EXPECT_EQ(FileManager::filenameOnDesktopNamedDeletingIfItExists(c.name, c.ext, &error), std::nullopt) << c.name;
        EXPECT_EQ(error.domain(), "QTR");
        EXPECT_THROW(FileManager::urlOnDesktopNamedDeletingIfItExists(c.name, c.ext), Error);
    }
    EXPECT_TRUE(fs::exists(home.home() / "precious/keep.txt"));
    EXPECT_TRUE(fs::exists(desktop / "inner/keep.txt"));
    EXPECT_TRUE(fs::exists(desktop));
}

TEST_F(FileManagerTest, EnsureFolderExists) {
    const fs::path deep = home.home() / "a/b/c";
    FileManager::ensureFolderExists(deep.string());
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_NO_THROW(FileManager::ensureFolderExists(deep.string()));
    // A plain file in the way: an error, not success, and the file is untouched.
    TempHome::write(home.home() / "plain", "data");
    Error error("", 0, "");
    EXPECT_FALSE(FileManager::ensureFolderExists((home.home() / "plain").string(), &error));
    EXPECT_FALSE(error.localizedDescription().empty());
    EXPECT_TRUE(fs::is_regular_file(home.home() / "plain"));
    EXPECT_FALSE(FileManager::ensureFolderExists((home.home() / "plain/below").string(), nullptr));
    EXPECT_TRUE(FileManager::ensureFolderExists((home.home() / "fresh").string(), nullptr));
}

TEST(ErrorHelpers, MessageErrors) {
    const Error made = Error::error("went wrong");
    EXPECT_EQ(made.domain(), "QTR");
    EXPECT_EQ(made.code(), 0);
    EXPECT_EQ(made.localizedDescription(), "went wrong");
    Error::create(nullptr, "ignored");
    Error stored("x", 5, "y");
    Error::create(&stored, "kept");
    EXPECT_EQ(stored, Error::error("kept"));
}

}  // namespace
}  // namespace qtr
