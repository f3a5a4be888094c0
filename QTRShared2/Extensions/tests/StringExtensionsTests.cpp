#include <gtest/gtest.h>

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <limits>

#include <grp.h>
#include <unistd.h>

#include "QTRShared2/Extensions/Error.h"
#include "QTRShared2/Extensions/StringExtensions.h"

namespace {

using qtr::StringCompareOptions;

class Folder {
public:
    Folder() { EXPECT_TRUE(dir_.isValid()); }
    std::string path() const { return dir_.path().toStdString(); }
    void touch(const std::string& name) const { std::ofstream(path() + "/" + name) << "x"; }
    void mkdir(const std::string& name) const { QDir(dir_.path()).mkdir(QString::fromStdString(name)); }

private:
    QTemporaryDir dir_;
};

TEST(NextHighestNumber, Table) {
    struct Case {
        std::string name;
        std::vector<std::string> content;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"Clip.mov", {}, std::nullopt},
        {"Clip.mov", {"Clip.mov"}, 2},
        {"Clip.mov", {"Clip.mov", "Clip 7.mov"}, 8},
        {"Clip.mov", {"Clip3.mov"}, 4},
        {"Clip.mov", {"Other.mov", "notes.txt"}, std::nullopt},
        {"Clip.mov", {"clip 4.MOV", "Clip.mov"}, 5},
        {"Clip.mov", {"Clip 7.mov.srt"}, 8},
        {"Clip.mov", {"Copy of Clip 3.mov"}, 4},
        {"Clip.mov", {"Clipboard.mov", "Clip_2.mov"}, std::nullopt},
        {"Clip.mov", {"ClipXmov"}, std::nullopt},  // the dot is literal
        {"Clip.mov", {"Clip 99999999999999999999.mov"}, std::nullopt},  // not a 64-bit number: ignored
        {"Demo (final).mov", {"Demo (final).mov", "Demo (final) 3.mov"}, 4},
        {"C++ talk.mp4", {"C++ talk.mp4"}, 2},
        {"[a]+?.mov", {"[a]+?.mov", "a.mov"}, 2},
        {"Demo (final).mov", {"Demo final.mov"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(qtr::nextHighestNumberFor(c.name, c.content), c.expected) << c.name;
}

TEST(UniquelyNumbered, Table) {
    struct Case {
        std::vector<std::string> existing;
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "Clip.mov", "Clip.mov"},
        {{"Clip.mov"}, "Clip.mov", "Clip 2.mov"},
        {{"Clip.mov", "Clip 7.mov"}, "Clip.mov", "Clip 8.mov"},
        {{"clip 4.MOV"}, "Clip.mov", "Clip 5.mov"},
        {{"Clip.mov", "Clip 2.mov.srt", "Clip 3.mov"}, "Clip.mov", "Clip 4.mov"},
        {{"My Recording.mp4", "My Recording 2.mp4"}, "My Recording.mp4", "My Recording 3.mp4"},
        {{"Demo (final).mov"}, "Demo (final).mov", "Demo (final) 2.mov"},
        {{"C++ talk.mp4", "C++ talk 2.mp4"}, "C++ talk.mp4", "C++ talk 3.mp4"},
        {{"a.b.mov"}, "a.b.mov", "a.b 2.mov"},
        {{" Clip .mov"}, " Clip .mov", "Clip 2.mov"},  // trimmed parts, untrimmed search
        {{"Clip"}, "Clip", "Clip 2"},                   // no extension: still stepped past the file
        {{"Clip 8.mov"}, "Clip.mov", "Clip 9.mov"},
    };
    for (const auto& c : cases) {
        Folder folder;
        for (const auto& name : c.existing) folder.touch(name);
        EXPECT_EQ(qtr::uniquelyNumbered(folder.path(), c.name), folder.path() + "/" + c.expected) << c.name;
    }
}

TEST(UniquelyNumbered, StepsUntilThePathIsFree) {
    Folder folder;
    folder.touch("Clip.mov");
    folder.touch("clip 3.MOV");
    folder.touch("Clip 4.mov");  // the next number by the pattern, 4... is taken as well
    folder.mkdir("Clip 5.mov");  // ...and so is 5, by a folder
    EXPECT_EQ(qtr::uniquelyNumbered(folder.path(), "Clip.mov"), folder.path() + "/Clip 6.mov");

    Folder full;
    full.touch("Clip 9223372036854775807.mov");  // the largest number: no next one
    const std::string path = qtr::uniquelyNumbered(full.path(), "Clip.mov");
    EXPECT_EQ(path.rfind(full.path() + "/Clip ", 0), 0u);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    EXPECT_NE(path, full.path() + "/Clip 9223372036854775807.mov");
}

TEST(UniquelyNumbered, FolderCases) {
    EXPECT_EQ(qtr::uniquelyNumbered("/nonexistent/folder", "Clip.mov"), "/nonexistent/folder/Clip.mov");
    const std::string tilde = qtr::uniquelyNumbered("~/qtr-no-such-folder", "Clip.mov");
    EXPECT_EQ(tilde, "~/qtr-no-such-folder/Clip.mov");

    // A folder reached through "~" is read, and the result keeps the "~".
    QTemporaryDir inHome(QDir::homePath() + "/qtr-unique-XXXXXX");
    ASSERT_TRUE(inHome.isValid());
    std::ofstream(inHome.path().toStdString() + "/Clip.mov") << "x";
    const std::string relative = "~/" + QDir::home().relativeFilePath(inHome.path()).toStdString();
    EXPECT_EQ(qtr::uniquelyNumbered(relative, "Clip.mov"), relative + "/Clip 2.mov");

    Folder folder;
    folder.touch("plain");
    EXPECT_EQ(qtr::uniquelyNumbered(folder.path() + "/plain", "Clip.mov"), folder.path() + "/plain/Clip.mov");
}

TEST(UniquelyNumbered, NamesThatLeaveTheFolderAreRefused) {
    Folder folder;
    for (const std::string name : {"", ".", "..", "../escape.mov", "a/b.mov"})
        EXPECT_THROW(qtr::uniquelyNumbered(folder.path(), name), qtr::Error) << name;
}

TEST(UniquelyNumbered, UnreadableFolderThrows) {
    Folder folder;
    const std::string locked = folder.path() + "/locked";
    folder.mkdir("locked");
    QFile::setPermissions(QString::fromStdString(locked), QFileDevice::WriteOwner);
    const auto throwsError = [&] {
        try {
            qtr::uniquelyNumbered(locked, "Clip.mov");
        } catch (const qtr::Error&) {
            return true;
        }
        return false;
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(throwsError());
    } else {
        // Root reads every folder: the call runs in a child that gives root up first
        // (nobody may pass through the temporary folder but not read "locked").
        QFile::setPermissions(folder.path().c_str(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner | QFileDevice::ExeOther);
        EXPECT_EXIT(
            {
                if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) std::_Exit(2);
                std::_Exit(throwsError() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
    QFile::setPermissions(QString::fromStdString(locked), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(Words, MatchingAndReduction) {
    struct Case {
        std::string a, b;
        int count;
        StringCompareOptions options;
        bool expected;
    };
    const Case cases[] = {
        {"Notes - Start", "notes: news", 1, StringCompareOptions::caseInsensitive, true},
        {"Notes - Start", "notes: news", 2, StringCompareOptions::caseInsensitive, false},
        {"Notes - Start", "notes: news", 1, StringCompareOptions::none, false},
        {"same text", "same text", 0, StringCompareOptions::none, false},
        {"same text", "same text", -1, StringCompareOptions::none, false},
        {"one", "one two", 2, StringCompareOptions::none, false},
        {"Terminal — ~/src", "Terminal — /tmp", 1, StringCompareOptions::none, true},
        {"Édition 2", "édition 3", 1, StringCompareOptions::caseInsensitive, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qtr::matchesWordsOf(c.a, c.b, c.count, c.options), c.expected) << c.a << " / " << c.b;

    EXPECT_EQ(qtr::removeNonAlphaNumerics("  hello, world!  "), "hello world");
    EXPECT_EQ(qtr::removeNonAlphaNumerics("a-b"), "a b");
    EXPECT_EQ(qtr::removeNonAlphaNumerics(""), "");
    EXPECT_EQ(qtr::removeNonAlphaNumerics("café—naïve 42½"), "café naïve 42½");
}

TEST(Words, Initials) {
    EXPECT_EQ(qtr::initials("john paul smith"), "JS");
    EXPECT_EQ(qtr::initials("madonna"), "M");
    EXPECT_EQ(qtr::initials(""), "");
    EXPECT_EQ(qtr::initials("   "), "");
    EXPECT_EQ(qtr::initials("éva  ölund"), "ÉÖ");
}

TEST(Texts, SmallForms) {
    EXPECT_EQ(qtr::optionalText("size", std::string("x")), "[size: x]");
    EXPECT_EQ(qtr::optionalText("size", std::string()), "");
    EXPECT_EQ(qtr::optionalText("size", std::nullopt), "");
    const std::string home = QDir::homePath().toStdString();
    EXPECT_EQ(qtr::expandingTildeInPath("~"), home);
    EXPECT_EQ(qtr::expandingTildeInPath("~/Desktop/a~b"), home + "/Desktop/a~b");
    EXPECT_EQ(qtr::expandingTildeInPath("/data/a~b"), "/data/a~b");
    EXPECT_EQ(qtr::osTypeToString(0x6C70636D), "1819304813");  // 'lpcm'
    EXPECT_EQ(qtr::osTypeToString(0), "0");
    EXPECT_EQ(qtr::osTypeToString(std::numeric_limits<std::uint32_t>::max()), "4294967295");
}

TEST(Texts, DrawnWidth) {
    static int argc = 1;
    static char name[] = "StringExtensionsTests";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
    QFont font(QStringLiteral("DejaVu Sans Mono"), 12);
    const double clock = qtr::widthOfString("00:00", font);
    EXPECT_GT(clock, 10.0);
    EXPECT_NEAR(qtr::widthOfString("0000000000", font), 2 * qtr::widthOfString("00000", font), 0.5);
    QFont bigger = font;
    bigger.setPointSize(24);
    EXPECT_GT(qtr::widthOfString("00:00", bigger), clock * 1.5);
    EXPECT_EQ(qtr::widthOfString("", font), 0.0);
}

}  // namespace
