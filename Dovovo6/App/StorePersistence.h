// One JSON file of the application's data folder ($XDG_DATA_HOME/Dovovo6, created when
// missing): "presets.json", "recordings.json"; "-testing.json" in their place while the test
// marker QTR_TESTING is set.
//
//   StorePersistence presets("presets");
//   auto loaded = presets.load();            // the parsed file, or none (see status())
//   presets.save(state.toJSON());            // atomic replace; throws on failure
//
// Nothing is lost: a file that cannot be read or does not parse (also one that is no regular
// file, too large, or nested too deep; see QTRShared2/Runtime/DataFiles.h), or that the
// caller cannot decode (reported through keepAside), is moved to "<name>.unreadable-<time>",
// and a file changed on disk by someone else since it was last read or written here is
// moved to "<name>.changed-<time>" before the new state replaces it. Each such move is reported through the notice handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"

namespace dovovo {

// Threads: loads and saves happen on the main thread (the application's store subscriptions);
// only the save count is read from elsewhere (tests waiting for a save), hence the atomic.
class DOVOVO6_EXPORT StorePersistence {
public:
    enum class LoadStatus { notLoaded, loaded, missing, unreadable };
    using NoticeHandler = std::function<void(const std::string& message)>;

    explicit StorePersistence(std::string filenamePrefix, std::optional<std::filesystem::path> folder = std::nullopt);
    StorePersistence(StorePersistence&& other) noexcept { *this = std::move(other); }
    StorePersistence& operator=(StorePersistence&& other) noexcept {
        prefix_ = std::move(other.prefix_);
        folderOverride_ = std::move(other.folderOverride_);
        status_ = other.status_;
        lastKnownBytes_ = std::move(other.lastKnownBytes_);
        knowsFile_ = other.knowsFile_;
        notice_ = std::move(other.notice_);
        saves_ = other.saves_.load();
        return *this;
    }

    // The data folder (created when missing); throws std::filesystem::filesystem_error.
    std::filesystem::path folder() const;
    std::string fileName() const;
    std::filesystem::path fileURL() const { return folder() / fileName(); }

    // None for a missing or unreadable file (the latter kept aside); throws the folder's error.
    std::optional<Json> load();
    // The caller could not decode what load() answered: the file is kept aside.
    void keepAside(const std::string& why);
    // Throws the folder's, encoding's or writing's error.
    void save(const Json& state);

    LoadStatus status() const { return status_; }
    int saveCount() const { return saves_.load(); }
    void setNoticeHandler(NoticeHandler handler) { notice_ = std::move(handler); }

    static bool testMarkerSet();
    static std::filesystem::path defaultFolder();
    // Why `folder` cannot take the recorder's files (made when missing; a folder on a
    // read-only file system or without the right to write counts), or none when it can.
    static std::optional<std::string> unwritableFolderProblem(const std::filesystem::path& folder);
    // The text to start with, or none: the data folder and the settings' folder must both take
    // files, or a start would read them and then lose every change made to them.
    static std::optional<std::string> startUpFolderProblem();

private:
    std::filesystem::path moveAside(const std::filesystem::path& file, const std::string& tag);

    std::string prefix_;
    std::optional<std::filesystem::path> folderOverride_;
    LoadStatus status_ = LoadStatus::notLoaded;
    // What the file held when this process last read or wrote it; none: no file then.
    std::optional<std::string> lastKnownBytes_;
    bool knowsFile_ = false;
    NoticeHandler notice_;
    std::atomic<int> saves_{0};
};

}  // namespace dovovo
