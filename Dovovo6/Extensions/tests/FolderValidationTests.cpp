#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QTemporaryDir>

#include "Dovovo6/Extensions/FolderValidation.h"

using namespace dovovo;
namespace fs = std::filesystem;

namespace {

// A scripted file system: which steps fail and with what.
class ScriptedFileSystem final : public FolderFileSystem {
public:
    bool present = true;
    std::optional<std::string> createError, createProbeError, writeError, removeError;
    std::vector<std::string> calls;

    bool exists(const std::string&) override {
        calls.push_back("exists");
        return present;
    }
    std::optional<std::string> createDirectories(const std::string&) override {
        calls.push_back("create");
        return createError;
    }
    Probe writeProbe(const std::string& folder, const std::string& bytes) override {
        calls.push_back("probe " + bytes);
        if (createProbeError) return {std::nullopt, createProbeError};
        return {folder + "/.probe", writeError};
    }
    std::optional<std::string> remove(const std::string& path) override {
        calls.push_back("remove " + path);
        return removeError;
    }
};

std::string outcome(FolderFileSystem& fs) {
    try {
        checkCanWriteToFolder("/rec", fs);
        return "ok";
    } catch (const ValidationError& e) {
        return e.errorDescription();
    }
}

}  // namespace

TEST(FolderValidation, OutcomesFollowWhereTheCheckFailed) {
    struct Case {
        const char* name;
        bool present;
        std::optional<std::string> createError, createProbeError, writeError;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"writable folder", true, {}, {}, {}, "ok"},
        {"read-only folder", true, {}, "Permission denied", {}, "Cannot write to folder: Permission denied"},
        {"full disk", true, {}, {}, "No space left on device", "Cannot write to folder: No space left on device"},
        {"missing, created", false, {}, {}, {}, "ok"},
        {"missing, cannot create", false, "Permission denied", {}, {}, "Cannot create folder: Permission denied"},
        {"created, refuses the probe", false, {}, "Permission denied", {},
         "Cannot create folder: Cannot write to folder: Permission denied"},
    };
    for (auto& c : cases) {
        ScriptedFileSystem fs;
        fs.present = c.present;
        fs.createError = c.createError;
        fs.createProbeError = c.createProbeError;
        fs.writeError = c.writeError;
        EXPECT_EQ(outcome(fs), c.expected) << c.name;
    }
}

TEST(FolderValidation, TheWrappedErrorIsKeptAndTheProbeIsRemovedEvenAfterAFailedWrite) {
    ScriptedFileSystem fs;
    fs.present = false;
    fs.createProbeError = "Read-only file system";
    try {
        checkCanWriteToFolder("/rec", fs);
        FAIL();
    } catch (const ValidationError& e) {
        EXPECT_EQ(e.kind(), ValidationError::Kind::cannotCreateFolder);
        ASSERT_NE(e.wrapped(), nullptr);
        EXPECT_EQ(e.wrapped()->kind(), ValidationError::Kind::cannotWriteToFolder);
        EXPECT_EQ(e.wrapped()->reason(), "Read-only file system");
    }

    ScriptedFileSystem partial;
    partial.writeError = "No space left on device";
    partial.removeError = "Input/output error";  // logged, never fails the check
    EXPECT_EQ(outcome(partial), "Cannot write to folder: No space left on device");
    EXPECT_EQ(partial.calls, (std::vector<std::string>{"exists", "probe Hello", "remove /rec/.probe"}));
}

TEST(FolderValidation, OnTheRealFileSystemNothingOfTheUsersIsTouched) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    {
        std::ofstream(root / "test-file") << "mine";
    }
    EXPECT_NO_THROW(checkCanWriteToFolder(root.string()));
    std::ifstream in(root / "test-file");
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept, "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1) << "no probe left behind";

    const auto nested = root / "a" / "b" / "Dovovo6";
    EXPECT_NO_THROW(checkCanWriteToFolder(nested.string()));
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_TRUE(fs::is_empty(nested));

    // A regular file where the folder should be: nothing can be written below it.
    try {
        checkCanWriteToFolder((root / "test-file").string());
        FAIL();
    } catch (const ValidationError& e) {
        EXPECT_EQ(e.kind(), ValidationError::Kind::cannotWriteToFolder);
        EXPECT_EQ(e.errorDescription().rfind("Cannot write to folder: ", 0), 0u);
    }
    // Below a regular file no folder can be made.
    try {
        checkCanWriteToFolder((root / "test-file" / "sub").string());
        FAIL();
    } catch (const ValidationError& e) {
        EXPECT_EQ(e.kind(), ValidationError::Kind::cannotCreateFolder);
    }
}

TEST(FolderValidation, TheAlertShowsTheTitleAndTheDescription) {
    ValidationError e(ValidationError::Kind::cannotWriteToFolder, "Permission denied");
    auto text = errorAlertText("Could not record", e);
    EXPECT_EQ(text.message, "Could not record");
    EXPECT_EQ(text.informative, "Cannot write to folder: Permission denied");
}
