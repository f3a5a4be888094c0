#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "QTRShared2/Runtime/DataFiles.h"
#include "QTRShared2/Runtime/tests/DataFileFixtures.h"

namespace fs = std::filesystem;
using qtr::DataFileRead;

namespace {

using qtr::testing::readFile;
using qtr::testing::writeFile;

// A folder of the test's own.
struct TempDir : qtr::testing::TempDir {
    TempDir() : qtr::testing::TempDir("qtr-datafiles") {}
};


TEST(DataFiles, ReadsRegularFilesUpToTheBoundAndRefusesEverythingElse) {
    TempDir dir;
    writeFile(dir.path / "plain.json", "{\"a\": 1}");
    fs::create_symlink(dir.path / "plain.json", dir.path / "link.json");
    writeFile(dir.path / "ten.json", "0123456789");
    ASSERT_TRUE(qtr::testing::makeFifo(dir.path / "fifo.json"));
    fs::create_symlink("/dev/zero", dir.path / "zero.json");
    fs::create_directory(dir.path / "folder.json");

    struct Case {
        const char* name;
        std::uint64_t bound;
        DataFileRead::Status status;
        std::string bytesOrProblem;
    };
    const Case cases[] = {
        {"plain.json", qtr::kDataFileMaxBytes, DataFileRead::Status::read, "{\"a\": 1}"},
        {"link.json", qtr::kDataFileMaxBytes, DataFileRead::Status::read, "{\"a\": 1}"},
        {"ten.json", 10, DataFileRead::Status::read, "0123456789"},
        {"ten.json", 9, DataFileRead::Status::refused, "is larger than the 9 bytes a data file may hold"},
        {"missing.json", qtr::kDataFileMaxBytes, DataFileRead::Status::missing, ""},
        {"fifo.json", qtr::kDataFileMaxBytes, DataFileRead::Status::refused, "is not a regular file"},
        {"zero.json", qtr::kDataFileMaxBytes, DataFileRead::Status::refused, "is not a regular file"},
        {"folder.json", qtr::kDataFileMaxBytes, DataFileRead::Status::refused, "is not a regular file"},
    };
    for (const auto& c : cases) {
        DataFileRead read;
        const auto path = dir.path / c.name;
        ASSERT_TRUE(qtr::testing::returnsWithoutAWriter(dir.path / "fifo.json", [&] { read = qtr::readDataFile(path, c.bound); }))
            << c.name << " blocked";
        EXPECT_EQ(read.status, c.status) << c.name;
        EXPECT_EQ(c.status == DataFileRead::Status::read ? read.bytes : read.problem, c.bytesOrProblem) << c.name;
    }
}

TEST(DataFiles, TheDefaultBoundAdmitsLargePresetsAndRefusesMore) {
    TempDir dir;
    // Sparse: the size is what counts, not what is on the disk.
    const auto path = dir.path / "big.json";
    writeFile(path, "");
    fs::resize_file(path, qtr::kDataFileMaxBytes + 1);
    const auto read = qtr::readDataFile(path);
    EXPECT_EQ(read.status, DataFileRead::Status::refused);
    EXPECT_EQ(read.problem, "is larger than the 128 MiB a data file may hold");
    EXPECT_GE(qtr::kDataFileMaxBytes, 100u * 1000 * 1000);
}

TEST(DataFiles, NestingIsCountedOutsideStringsOnly) {
    struct Case {
        std::string text;
        int depth;
    };
    const Case cases[] = {
        {"", 0},
        {"1", 0},
        {"[]", 1},
        {"[[1],[2],{\"a\":[3]}]", 3},
        {"{\"a\":{\"b\":[]},\"c\":[]}", 3},
        {"[\"[[[{{{\"]", 1},             // brackets in a string
        {"[\"\\\"[[[\",[\"\\\\\"]]", 2},  // an escaped quote does not end the string; an escaped backslash does not escape it
        {"[\"\\\\\\\"[\",[]]", 2},      // three backslashes: the quote is escaped
        {"[\"[[[", 1},                   // a string without end
        {"]]]][", 1},                    // unbalanced: left to the parser to refuse
    };
    for (const auto& c : cases) EXPECT_EQ(qtr::jsonNestingDepth(c.text), c.depth) << c.text;
    // Counting stops once past the limit.
    EXPECT_EQ(qtr::jsonNestingDepth(qtr::testing::deepJSON(100000), 256), 257);
}

TEST(DataFiles, ParsingRefusesNestingPastTheLimit) {
    EXPECT_EQ(qtr::parseDataJSON(qtr::testing::deepJSON(qtr::kDataFileMaxDepth)).dump(), qtr::testing::deepJSON(256));
    try {
        (void)qtr::parseDataJSON(qtr::testing::deepJSON(80000));
        FAIL() << "80,000 levels accepted";
    } catch (const qtr::DataFileDepthError& error) {
        EXPECT_STREQ(error.what(), "is nested deeper than 256 levels");
    }
    EXPECT_THROW((void)qtr::parseDataJSON(qtr::testing::deepJSON(257)), qtr::DataFileDepthError);
    EXPECT_THROW((void)qtr::parseDataJSON("{\"a\": [1,"), nlohmann::json::parse_error);
}

}  // namespace

TEST(DataFiles, AWriteReplacesTheFileWholeWithItsPermissionsAndThroughALink) {
    TempDir dir;
    const auto plain = dir.path / "plain.json";
    writeFile(plain, "old");
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(qtr::writeDataFile(plain, "new and longer"), std::nullopt);
    EXPECT_EQ(readFile(plain), "new and longer");
    EXPECT_EQ(fs::status(plain).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A secret's file: its own permissions, whatever the umask lets through.
    const auto secret = dir.path / "secret.json";
    ASSERT_EQ(qtr::writeDataFile(secret, "{}", 0600u), std::nullopt);
    EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    fs::create_directory(dir.path / "kept");
    writeFile(dir.path / "kept" / "real.json", "old");
    fs::create_symlink(dir.path / "kept" / "real.json", dir.path / "link.json");
    ASSERT_EQ(qtr::writeDataFile(dir.path / "link.json", "through"), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.json"));
    EXPECT_EQ(readFile(dir.path / "kept" / "real.json"), "through");
    EXPECT_EQ(qtr::testing::namesIn(dir.path / "kept"), std::vector<std::string>{"real.json"});

    // A link to what is no regular file is replaced by the file, not written through.
    fs::create_symlink("/dev/null", dir.path / "device.json");
    ASSERT_EQ(qtr::writeDataFile(dir.path / "device.json", "{}"), std::nullopt);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path / "device.json")));
    EXPECT_EQ(readFile(dir.path / "device.json"), "{}");
}

TEST(DataFiles, AWriteThatCannotFinishLeavesTheOldFileByteForByteAndNothingElse) {
    TempDir dir;
    const auto path = dir.path / "presets.json";
    const std::string old = "{\"presets\": [1, 2, 3]}";
    writeFile(path, old);
    const auto before = qtr::testing::namesIn(dir.path);
    // Shorter than the write buffer of a buffered file, and longer: both must fail whole.
    for (const std::size_t size : {std::size_t{10'000}, std::size_t{100'000}}) {
        std::optional<std::string> problem;
        {
            qtr::testing::FileSizeLimit full(4096);
            problem = qtr::writeDataFile(path, std::string(size, 'x'));
        }
        EXPECT_EQ(problem, std::optional<std::string>("File too large")) << size;
        EXPECT_EQ(readFile(path), old) << size;
        EXPECT_EQ(qtr::testing::namesIn(dir.path), before) << size;
    }
    EXPECT_EQ(qtr::writeDataFile(dir.path / "no-folder" / "x.json", "{}"), std::optional<std::string>("No such file or directory"));
}

// A write that may only take a free name (a report beside the user's files): it goes in under
// a free name whole, and whatever is at a taken one (a file, a link to a file, to a folder, to
// nothing) is left as it was, with the step that failed said and nothing of ours left behind.
TEST(DataFiles, AWriteOnlyWhereTheNameIsFreeLeavesWhateverIsThere) {
    TempDir dir;
    const auto other = dir.path / "other.txt";
    writeFile(other, "the user's");
    fs::create_directory(dir.path / "kept");
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;  // what is at the name before
    };
    const Case cases[] = {
        {"a file", [](const fs::path& at) { writeFile(at, "old"); }},
        {"a link to a file", [&](const fs::path& at) { fs::create_symlink(other, at); }},
        {"a link to a folder", [&](const fs::path& at) { fs::create_symlink(dir.path / "kept", at); }},
        {"a link to nothing", [&](const fs::path& at) { fs::create_symlink(dir.path / "nothing", at); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto at = dir.path / (std::string(c.name) + ".txt");
        c.plant(at);
        const auto before = qtr::testing::namesIn(dir.path);
        const auto link = fs::is_symlink(at) ? fs::read_symlink(at) : fs::path();
        const auto problem = qtr::writeWholeFile(at, "report", {.onlyWhenFree = true});
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->step, qtr::WholeFileProblem::Step::place);
        EXPECT_EQ(problem->error, EEXIST);
        EXPECT_EQ(qtr::testing::namesIn(dir.path), before);
        if (!link.empty()) EXPECT_EQ(fs::read_symlink(at), link);
        else EXPECT_EQ(readFile(at), "old");
    }
    EXPECT_EQ(readFile(other), "the user's");
    EXPECT_TRUE(qtr::testing::namesIn(dir.path / "kept").empty());

    const auto free = dir.path / "free.txt";
    ASSERT_EQ(qtr::writeWholeFile(free, "report", {.onlyWhenFree = true}), std::nullopt);
    EXPECT_EQ(readFile(free), "report");

    // The step that failed: no folder to make the new file in; a write cut short by a limit.
    const auto missing = qtr::writeWholeFile(dir.path / "no-folder" / "x.txt", "report", {.onlyWhenFree = true});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->step, qtr::WholeFileProblem::Step::create);
    EXPECT_EQ(missing->text(), "No such file or directory");
    const auto names = qtr::testing::namesIn(dir.path);
    std::optional<qtr::WholeFileProblem> cut;
    {
        qtr::testing::FileSizeLimit full(4096);
        cut = qtr::writeWholeFile(dir.path / "large.txt", std::string(100'000, 'x'),
                                  {.onlyWhenFree = true, .flush = false});
    }
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->step, qtr::WholeFileProblem::Step::write);
    EXPECT_EQ(cut->error, EFBIG);
    EXPECT_EQ(qtr::testing::namesIn(dir.path), names);
}
