// Checking for a newer version of the recorder, and fetching it safely.
//
// The feed is RSS 2.0 at an address the settings give (no built-in address): each <item>
// carries <version>, <shortVersion>, <minimumSystemVersion>, <releaseNotes> and
//   <enclosure url="..." length="bytes" signature="Base64 Ed25519 signature of the file"/>.
// Feeds are fetched over HTTPS with the certificate checked (plain http only to a loopback
// host, and only when a test asks for it explicitly); redirects are not followed; a feed
// with a DTD (and so any entity) or larger than 1 MiB is refused. A download is checked
// against its length and signature, written to a hidden file of its own, checked again as
// written and only then given a free name in the folder (numbered past the files there): a
// file already in the folder is never replaced or removed, and a failed download leaves
// nothing behind. A download is never run: installing means opening the file with the
// desktop's handler.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/HttpClient.h"
#include "platform/update/PlatformUpdateExport.h"

namespace qtr::platform {

struct QTR_PLATFORM_UPDATE_EXPORT UpdateItem {
    std::string version;       // compared with the running build's version
    std::string shortVersion;  // shown to people
    std::string minimumSystemVersion;
    std::string releaseNotes;
    std::string url;
    std::uint64_t length = 0;
    std::string signature;  // Base64
};

struct QTR_PLATFORM_UPDATE_EXPORT FeedParameter {
    std::string key, value;
    std::optional<std::string> displayKey, displayValue;
};

struct QTR_PLATFORM_UPDATE_EXPORT UpdaterConfiguration {
    std::string feedURL;
    std::string publicKeyBase64;  // Ed25519, 32 bytes
    std::string currentVersion;   // the running build's version
    std::string systemVersion;    // x.y.z
    bool allowInsecureLoopback = false;
    double timeoutSeconds = 20;
};

// Parses a feed; throws std::runtime_error with the reason when it is malformed or
// declares a DTD.
QTR_PLATFORM_UPDATE_EXPORT std::vector<UpdateItem> parseUpdateFeed(const std::string& xml);
// Dotted versions compared part by part: numbers as numbers, other parts as text; a
// missing part counts as 0. Negative, zero or positive like strcmp.
QTR_PLATFORM_UPDATE_EXPORT int compareVersions(const std::string& a, const std::string& b);
// The newest item newer than `current` that runs on `system`, if any.
QTR_PLATFORM_UPDATE_EXPORT std::optional<UpdateItem> newestApplicableItem(const std::vector<UpdateItem>& items, const std::string& current,
                                               const std::string& system);
// The feed address with the parameters appended as a query, in their order.
QTR_PLATFORM_UPDATE_EXPORT std::string feedRequestURL(const std::string& feedURL, const std::vector<FeedParameter>& parameters);
// Empty when the address may be fetched; else why not (decided before any name lookup).
QTR_PLATFORM_UPDATE_EXPORT std::string refuseAddress(const std::string& url, bool allowInsecureLoopback);
// Whether `signatureBase64` is the Ed25519 signature of `data` by `publicKeyBase64`.
bool verifyEd25519(const std::string& data, const std::string& signatureBase64, const std::string& publicKeyBase64);
// The operating system's version from os-release's VERSION_ID as x.y.z ("12" -> "12.0.0").
QTR_PLATFORM_UPDATE_EXPORT std::string systemVersionFromOsRelease(const std::filesystem::path& osRelease = "/etc/os-release");

class QTR_PLATFORM_UPDATE_EXPORT Updater {
public:
    struct CheckResult {
        std::optional<UpdateItem> item;  // absent: no update (or a failure)
        std::string error;               // non-empty when the check failed
    };
    struct DownloadResult {
        std::optional<std::filesystem::path> path;  // the verified file
        std::string error;
    };

    explicit Updater(std::shared_ptr<HttpClient> http = nullptr);

    static constexpr std::size_t kMaxFeedBytes = 1024 * 1024;

    // Completions run once, on the HTTP client's thread.
    void check(const UpdaterConfiguration& configuration, const std::vector<FeedParameter>& parameters,
               std::function<void(const CheckResult&)> completion);
    // The file is named after the address's last component ("update.download" when it has
    // none that stays in the folder), numbered when that name is taken.
    void download(const UpdaterConfiguration& configuration, const UpdateItem& item,
                  const std::filesystem::path& folder, std::function<void(const DownloadResult&)> completion);

private:
    static DownloadResult store(const std::string& data, const std::filesystem::path& folder, const std::string& name,
                                const std::function<std::string(const std::string&)>& verify);
    std::shared_ptr<HttpClient> http_;
};

}  // namespace qtr::platform
