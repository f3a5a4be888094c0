#include "Dovovo6/Views/Settings/AppsThatCanOpen.h"

#include <algorithm>

#include <QString>

#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "platform/desktop/DesktopEntry.h"

namespace dovovo {

using qtr::platform::ApplicationDirectory;
using qtr::platform::DesktopEntry;

namespace {
const std::string kFileManagerEntryID = "com.apple.Finder";

std::string describe(const std::vector<AppsThatCanOpen::AppInfo>& apps) {
    std::string text = "[";
    for (std::size_t i = 0; i < apps.size(); ++i) text += (i ? ", " : "") + apps[i].description();
    return text + "]";
}

// The file manager: named after the application that opens folders, when there is one.
AppsThatCanOpen::AppInfo fileManagerEntry() {
    std::string name = "File Manager";
    for (const auto& id : ApplicationDirectory::applicationsForMimeType("inode/directory")) {
        if (auto info = AppsThatCanOpen::appInfo(id)) {
            name = info->name;
            break;
        }
    }
    return {name, kFileManagerEntryID, ""};
}
}  // namespace

const std::vector<std::string>& AppsThatCanOpen::videoTypes() {
    static const std::vector<std::string> types = {"video/mp4", "video/quicktime", "video/x-m4v"};
    return types;
}

const std::vector<std::string>& AppsThatCanOpen::audioTypes() {
    static const std::vector<std::string> types = {"audio/mp4", "audio/x-aiff", "audio/x-wav", "video/mp4"};
    return types;
}

std::optional<std::string> AppsThatCanOpen::configuredCompanionEditorID() {
    return qtr::UserDefaults::standard().get<std::string>("companionVideoEditorID");
}

AppsThatCanOpen::AppsThatCanOpen(std::optional<std::string> companionEditorID)
    : companionEditorID_(std::move(companionEditorID)) {
    discoverVideoApps();
    discoverAudioApps();
}

std::optional<AppsThatCanOpen::AppInfo> AppsThatCanOpen::appInfo(const std::string& id) {
    if (isShowInFileManagerID(id)) return fileManagerEntry();
    auto file = ApplicationDirectory::findApplication(id);
    if (!file) return std::nullopt;
    auto entry = DesktopEntry::load(*file);
    if (!entry) return std::nullopt;
    std::string name;
    if (auto n = entry->localizedValue("Name"); n && !n->empty())
        name = *n;
    else if (auto g = entry->localizedValue("GenericName"); g && !g->empty())
        name = *g;
    else
        name = file->stem().string();
    return AppInfo{name, id, file->string()};
}

std::vector<AppsThatCanOpen::AppInfo> AppsThatCanOpen::discoverApps(const std::vector<std::string>& ids,
                                                                    const std::vector<std::string>& types) {
    std::vector<std::string> collected = ids;
    for (const auto& type : types) {
        for (const auto& id : ApplicationDirectory::applicationsForMimeType(type)) collected.push_back(id);
    }
    std::vector<AppInfo> apps;
    for (const auto& id : collected) {
        auto info = appInfo(id);
        if (!info) continue;
        if (std::find(apps.begin(), apps.end(), *info) == apps.end()) apps.push_back(*info);
    }
    return apps;
}

void AppsThatCanOpen::discoverVideoApps() {
    std::vector<std::string> ids = {kFileManagerEntryID};
    auto players = ApplicationDirectory::applicationsForMimeType("video/mp4");
    if (!players.empty()) ids.push_back(players.front());
    if (companionEditorID_ && !companionEditorID_->empty()) {
        if (auto editor = appInfo(*companionEditorID_)) ids.push_back(editor->bundleID);
    }
    videoApps_ = discoverApps(ids, videoTypes());
    QTR_LOG_INFO(qtr::Logging::loggerWithID("app"), "Video apps: {}", describe(videoApps_));
}

void AppsThatCanOpen::discoverAudioApps() {
    audioApps_ = discoverApps({kFileManagerEntryID}, audioTypes());
    QTR_LOG_INFO(qtr::Logging::loggerWithID("app"), "Audio apps: {}", describe(audioApps_));
}

std::vector<AppsThatCanOpen::AppInfo> AppsThatCanOpen::sortedForDisplay(std::vector<AppInfo> apps) {
    std::stable_sort(apps.begin(), apps.end(), [](const AppInfo& a, const AppInfo& b) {
        const int c = QString::fromStdString(a.name).compare(QString::fromStdString(b.name), Qt::CaseInsensitive);
        if (c != 0) return c < 0;
        return a.bundleID < b.bundleID;
    });
    return apps;
}

}  // namespace dovovo
