#include "platform/desktop/XdgDirs.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <pwd.h>
#include <unistd.h>

namespace qtr::platform {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// Relative values are invalid per the base-directory rules and are ignored.
fs::path absoluteEnvOr(const char* name, const fs::path& fallback) {
    auto value = env(name);
    if (value && fs::path(*value).is_absolute()) return fs::path(*value);
    return fallback;
}

}  // namespace

fs::path XdgDirs::home() {
    if (auto value = env("HOME")) return fs::path(*value);
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return fs::path(entry->pw_dir);
    }
    return fs::path("/");
}

fs::path XdgDirs::dataHome() { return absoluteEnvOr("XDG_DATA_HOME", home() / ".local/share"); }
fs::path XdgDirs::configHome() { return absoluteEnvOr("XDG_CONFIG_HOME", home() / ".config"); }
fs::path XdgDirs::cacheHome() { return absoluteEnvOr("XDG_CACHE_HOME", home() / ".cache"); }

std::vector<fs::path> XdgDirs::dataDirs() {
    std::string joined = env("XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share");
    std::vector<fs::path> dirs;
    std::stringstream stream(joined);
    std::string item;
    while (std::getline(stream, item, ':')) {
        if (!item.empty() && fs::path(item).is_absolute()) dirs.emplace_back(item);
    }
    return dirs;
}

fs::path XdgDirs::userDir(const std::string& key) {
    static const std::map<std::string, std::string> conventional = {
        {"DESKTOP", "Desktop"},     {"DOWNLOAD", "Downloads"}, {"TEMPLATES", "Templates"},
        {"PUBLICSHARE", "Public"},  {"DOCUMENTS", "Documents"}, {"MUSIC", "Music"},
        {"PICTURES", "Pictures"},   {"VIDEOS", "Videos"}};
    const fs::path homeDir = home();
    std::ifstream file(configHome() / "user-dirs.dirs");
    const std::string wanted = "XDG_" + key + "_DIR=";
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(wanted, 0) != 0) continue;
        std::string value = line.substr(wanted.size());
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) {
            std::string rest = value.substr(5);
            if (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
            return rest.empty() ? homeDir : homeDir / rest;
        }
        if (fs::path(value).is_absolute()) return fs::path(value);
    }
    auto it = conventional.find(key);
    return homeDir / (it != conventional.end() ? it->second : key);
}

std::vector<fs::path> XdgDirs::trashFolders() {
    std::vector<fs::path> folders{dataHome() / "Trash"};
    const std::string uid = std::to_string(getuid());
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint;
        if (!(fields >> device >> mountPoint)) continue;
        // /proc/self/mounts escapes spaces and tabs as octal sequences.
        std::string decoded;
        for (std::size_t i = 0; i < mountPoint.size(); ++i) {
            if (mountPoint[i] == '\\' && i + 3 < mountPoint.size()) {
                const std::string octal = mountPoint.substr(i + 1, 3);
                if (octal.find_first_not_of("01234567") == std::string::npos) {
                    decoded.push_back(static_cast<char>(std::stoi(octal, nullptr, 8)));
                    i += 3;
                    continue;
                }
            }
            decoded.push_back(mountPoint[i]);
        }
        const fs::path top(decoded);
        folders.push_back(top / ".Trash" / uid);
        folders.push_back(top / (".Trash-" + uid));
    }
    return folders;
}

}  // namespace qtr::platform
