#include "platform/desktop/DesktopEntry.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/desktop/XdgDirs.h"

namespace qtr::platform {
namespace fs = std::filesystem;

namespace {

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string unescape(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            switch (next) {
                case 's': out.push_back(' '); break;
                case 'n': out.push_back('\n'); break;
                case 't': out.push_back('\t'); break;
                case 'r': out.push_back('\r'); break;
                case '\\': out.push_back('\\'); break;
                default: out.push_back('\\'); out.push_back(next); break;
            }
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

std::vector<std::string> splitList(const std::string& value) {
    std::vector<std::string> items;
    std::string item;
    std::stringstream stream(value);
    while (std::getline(stream, item, ';')) {
        item = trim(item);
        if (!item.empty()) items.push_back(item);
    }
    return items;
}

// Locale names to try, most specific first: lang_COUNTRY@MODIFIER, lang_COUNTRY,
// lang@MODIFIER, lang.
std::vector<std::string> localeCandidates() {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            locale = value;
            break;
        }
    }
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    std::string modifier;
    if (auto at = locale.find('@'); at != std::string::npos) {
        modifier = locale.substr(at);
        locale.erase(at);
    }
    if (auto dot = locale.find('.'); dot != std::string::npos) locale.erase(dot);
    std::string lang = locale, country;
    if (auto underscore = locale.find('_'); underscore != std::string::npos) {
        lang = locale.substr(0, underscore);
        country = locale.substr(underscore);
    }
    std::vector<std::string> candidates;
    if (!country.empty() && !modifier.empty()) candidates.push_back(lang + country + modifier);
    if (!country.empty()) candidates.push_back(lang + country);
    if (!modifier.empty()) candidates.push_back(lang + modifier);
    candidates.push_back(lang);
    return candidates;
}

bool isPlainID(const std::string& id) {
    return !id.empty() && id.find('/') == std::string::npos && id.find("..") == std::string::npos &&
           id.find('\0') == std::string::npos;
}

// Reads the ids of one group of a mimeapps.list for the MIME type.
std::vector<std::string> mimeAppsGroup(const fs::path& file, const std::string& group, const std::string& mimeType) {
    std::ifstream in(file);
    std::string line, current;
    std::vector<std::string> ids;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
            continue;
        }
        if (current != group) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos || trim(line.substr(0, equals)) != mimeType) continue;
        for (auto& id : splitList(line.substr(equals + 1))) {
            if (id.size() > 8 && id.compare(id.size() - 8, 8, ".desktop") == 0) id.erase(id.size() - 8);
            ids.push_back(id);
        }
    }
    return ids;
}

std::vector<fs::path> mimeAppsFiles() {
    std::vector<fs::path> files{XdgDirs::configHome() / "mimeapps.list",
                                XdgDirs::dataHome() / "applications" / "mimeapps.list"};
    for (const auto& dir : XdgDirs::dataDirs()) files.push_back(dir / "applications" / "mimeapps.list");
    return files;
}

}  // namespace

std::optional<DesktopEntry> DesktopEntry::load(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    return parse(buffer.str());
}

std::optional<DesktopEntry> DesktopEntry::parse(const std::string& text) {
    DesktopEntry entry;
    bool inGroup = false, sawGroup = false;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = trim(line.substr(0, equals));
        if (key.empty() || entry.entries_.count(key) != 0) continue;  // the first occurrence wins
        entry.entries_[key] = unescape(trim(line.substr(equals + 1)));
    }
    if (!sawGroup) return std::nullopt;
    return entry;
}

std::optional<std::string> DesktopEntry::value(const std::string& key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> DesktopEntry::localizedValue(const std::string& key) const {
    for (const auto& locale : localeCandidates()) {
        if (auto found = value(key + "[" + locale + "]")) return found;
    }
    return value(key);
}

std::vector<std::string> DesktopEntry::listValue(const std::string& key) const {
    auto found = value(key);
    return found ? splitList(*found) : std::vector<std::string>{};
}

std::string DesktopEntry::description() const {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, value] : entries_) {
        out += (first ? "" : "; ") + key + " = " + value;
        first = false;
    }
    return out + "}";
}

std::vector<fs::path> ApplicationDirectory::applicationFolders() {
    std::vector<fs::path> folders{XdgDirs::dataHome() / "applications"};
    for (const auto& dir : XdgDirs::dataDirs()) folders.push_back(dir / "applications");
    return folders;
}

std::optional<std::string> ApplicationDirectory::desktopFileID(const fs::path& file) {
    const fs::path normal = file.lexically_normal();
    if (normal.extension() != ".desktop") return std::nullopt;
    std::string id;
    for (const auto& folder : applicationFolders()) {
        const fs::path relative = normal.lexically_relative(folder.lexically_normal());
        if (relative.empty() || *relative.begin() == "..") continue;
        id = relative.string();
        std::replace(id.begin(), id.end(), '/', '-');
        break;
    }
    if (id.empty()) id = normal.filename().string();
    id.erase(id.size() - 8);  // ".desktop"
    if (id.empty()) return std::nullopt;
    return id;
}

std::optional<fs::path> ApplicationDirectory::findApplication(const std::string& desktopFileID) {
    if (!isPlainID(desktopFileID)) return std::nullopt;
    for (const auto& folder : applicationFolders()) {
        std::error_code error;
        if (!fs::is_directory(folder, error)) continue;
        // Direct hit first; subfolders contribute their names joined by "-".
        std::optional<fs::path> hit;
        const fs::path direct = folder / (desktopFileID + ".desktop");
        if (fs::is_regular_file(direct, error)) {
            hit = direct;
        } else {
            for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
                 !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
                if (!it->is_regular_file(error) || it->path().extension() != ".desktop") continue;
                std::string id = it->path().lexically_relative(folder).string();
                std::replace(id.begin(), id.end(), '/', '-');
                if (id == desktopFileID + ".desktop") {
                    hit = it->path();
                    break;
                }
            }
        }
        if (!hit) continue;
        auto entry = DesktopEntry::load(*hit);
        if (!entry || entry->value("Hidden") == "true") return std::nullopt;
        return hit;
    }
    return std::nullopt;
}

std::vector<std::string> ApplicationDirectory::applicationsForMimeType(const std::string& mimeType) {
    std::vector<std::string> ordered;
    std::set<std::string> seen, removed;
    for (const auto& file : mimeAppsFiles()) {
        for (const auto& id : mimeAppsGroup(file, "Removed Associations", mimeType)) removed.insert(id);
    }
    auto add = [&](const std::string& id) {
        if (removed.count(id) == 0 && seen.insert(id).second && findApplication(id)) ordered.push_back(id);
    };
    for (const char* group : {"Default Applications", "Added Associations"}) {
        for (const auto& file : mimeAppsFiles()) {
            for (const auto& id : mimeAppsGroup(file, group, mimeType)) add(id);
        }
    }
    for (const auto& folder : applicationFolders()) {
        std::error_code error;
        if (!fs::is_directory(folder, error)) continue;
        std::vector<fs::path> files;
        for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file(error) && it->path().extension() == ".desktop") files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            auto entry = DesktopEntry::load(file);
            if (!entry) continue;
            auto types = entry->listValue("MimeType");
            if (std::find(types.begin(), types.end(), mimeType) == types.end()) continue;
            if (auto id = desktopFileID(file)) add(*id);
        }
    }
    return ordered;
}

std::optional<fs::path> ApplicationDirectory::findIcon(const std::string& iconName, int preferredSize) {
    std::error_code error;
    if (iconName.empty()) return std::nullopt;
    if (fs::path(iconName).is_absolute()) {
        if (fs::is_regular_file(iconName, error)) return fs::path(iconName);
        return std::nullopt;
    }
    if (!isPlainID(iconName)) return std::nullopt;
    std::vector<fs::path> bases{XdgDirs::home() / ".icons"};
    bases.push_back(XdgDirs::dataHome() / "icons");
    for (const auto& dir : XdgDirs::dataDirs()) bases.push_back(dir / "icons");
    // Prefer the smallest bitmap at least as large as asked for, then the largest,
    // then scalable; pixmaps last.
    std::optional<fs::path> best;
    int bestSize = 0;
    std::optional<fs::path> scalable;
    for (const auto& base : bases) {
        const fs::path apps = base / "hicolor";
        if (!fs::is_directory(apps, error)) continue;
        for (const auto& sizeDir : fs::directory_iterator(apps, error)) {
            const std::string name = sizeDir.path().filename().string();
            for (const char* ext : {".png", ".svg", ".xpm"}) {
                const fs::path candidate = sizeDir.path() / "apps" / (iconName + ext);
                if (!fs::is_regular_file(candidate, error)) continue;
                if (name == "scalable") {
                    if (!scalable) scalable = candidate;
                    continue;
                }
                const int size = std::atoi(name.c_str());
                const bool better = !best || (bestSize < preferredSize ? size > bestSize
                                                                        : size >= preferredSize && size < bestSize);
                if (better) {
                    best = candidate;
                    bestSize = size;
                }
            }
        }
    }
    if (best && bestSize >= preferredSize) return best;
    if (scalable) return scalable;
    if (best) return best;
    for (const auto& dir : XdgDirs::dataDirs()) {
        for (const char* ext : {".png", ".svg", ".xpm"}) {
            const fs::path candidate = dir / "pixmaps" / (iconName + ext);
            if (fs::is_regular_file(candidate, error)) return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace qtr::platform
