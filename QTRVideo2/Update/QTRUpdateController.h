// The application's door to software updates: starts checks (interactive, background, or
// information only), adds the query entries the feed expects and turns outcomes into the
// two callbacks. A failed check reaches the callbacks as "no update" and is logged.
// Downloads are verified before they are offered and never run: installing opens the
// file with the desktop's handler.
//
// The feed address and the Ed25519 key are settings ("updateFeedURL", "updatePublicKey")
// with no built-in value; without them a check fails (as "no update").
//
// Only a check that answered (found or not) counts as the last check: a failed one leaves
// "updateLastCheckTime" as it was. The application's own controller also runs the
// automatic checks (startAutomaticChecks, UpdateCheckSchedule): background checks while
// "updateAutomaticallyCheck" is on, which need a configured feed.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QTRShared2/Extensions/Bundle.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "QTRVideo2/Update/UpdateCheckSchedule.h"
#include "platform/update/Updater.h"

namespace qtr {

class QTR_VIDEO2_EXPORT QTRUpdateController : public std::enable_shared_from_this<QTRUpdateController> {
public:
    using UpdateCallback = std::function<void(bool)>;
    using UpdateWithInfoCallback = std::function<void(bool, std::optional<platform::UpdateItem>)>;
    // Presents an interactive outcome (found or not, with the item); the application's
    // dialog. Without one, interactive checks behave like background checks.
    using Presenter = std::function<void(std::shared_ptr<QTRUpdateController>, std::optional<platform::UpdateItem>,
                                         bool showIfNoUpdate)>;

    static constexpr const char* kFeedURLKey = "updateFeedURL";
    static constexpr const char* kPublicKeyKey = "updatePublicKey";
    static constexpr const char* kLastCheckKey = "updateLastCheckTime";  // seconds since 1970
    // The updater's own switches (on while absent): automatic checks, and whether a check
    // started by the user sends the system profile.
    static constexpr const char* kAutomaticChecksKey = "updateAutomaticallyCheck";
    static constexpr const char* kSendProfileKey = "updateSendSystemProfile";

    static std::shared_ptr<QTRUpdateController> make(std::shared_ptr<platform::Updater> updater = nullptr,
                                                     BundleInfo bundle = Bundle::main().info());

    bool checkBetaUpdates = false;
    bool sendProfile = false;
    // Test use only: plain http to a loopback host.
    bool allowInsecureLoopback = false;
    // Override the settings (tools, tests); empty keeps the settings' values.
    std::optional<std::string> feedURLOverride, publicKeyOverride;
    std::optional<std::string> currentVersionOverride;
    Presenter presenter;

    void checkForUpdates(bool showDialogIfNoUpdate, UpdateCallback callback);
    void checkForAnAvailableUpdateNoUI(UpdateWithInfoCallback callback);
    bool updateInProgress() const { return inProgress_; }
    // Why the last check failed; empty when it answered (found or not).
    const std::string& lastCheckError() const { return lastCheckError_; }
    std::optional<std::chrono::system_clock::time_point> lastUpdated() const;

    // The query entries of a check, in order.
    std::vector<platform::FeedParameter> feedParameters(bool sendingProfile) const;
    // The address a check asks.
    std::string requestURL() const;
    platform::UpdaterConfiguration configuration() const;

    // Fetches and verifies the item into `folder`; the completion gets the verified file
    // or the error (logged). Runs on the HTTP client's thread.
    void download(const platform::UpdateItem& item, const std::filesystem::path& folder,
                  std::function<void(const platform::Updater::DownloadResult&)> completion);
    // Opens a verified file (or the release page when no file) with the desktop's handler.
    static bool install(const std::optional<std::filesystem::path>& file, const std::string& releasePage);

    // Plans background checks while the automatic-check switch is on, following the switch;
    // call on the main queue. A scheduled check sends the system profile as the
    // "updateSendSystemProfile" switch says (on while unset).
    void startAutomaticChecks(UpdateCheckSchedule::Environment environment = {});
    void stopAutomaticChecks();
    // The running schedule, if any (for tests and diagnostics).
    const UpdateCheckSchedule* automaticChecks() const { return schedule_.get(); }

    // Outcome handling, as the updater reports it (public for tests).
    void didFindValidUpdate(const platform::UpdateItem& item);
    void didNotFindUpdate();

private:
    QTRUpdateController(std::shared_ptr<platform::Updater> updater, BundleInfo bundle);
    void run(bool interactive, bool showIfNoUpdate);

    std::shared_ptr<platform::Updater> updater_;
    BundleInfo bundle_;
    UpdateCallback updateCallback_;
    UpdateWithInfoCallback updateWithInfoCallback_;
    std::optional<std::chrono::system_clock::time_point> updaterLastCheck_;
    bool inProgress_ = false;
    std::string lastCheckError_;
    std::unique_ptr<UpdateCheckSchedule> schedule_;
    rx::Cancellable switchFollower_;
};

}  // namespace qtr
