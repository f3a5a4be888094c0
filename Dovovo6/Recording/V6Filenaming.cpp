#include "Dovovo6/Recording/V6Filenaming.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "QTRShared2/Extensions/StringExtensions.h"

namespace dovovo {

namespace {

namespace fs = std::filesystem;

constexpr int kNumbersTriedPastCompanions = 10000;

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::set<std::string> entriesOf(const fs::path& folder) {
    std::set<std::string> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.insert(it->path().filename().string());
    return entries;
}

bool hasCompanion(const std::set<std::string>& entries, const std::string& stem) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const std::string& entry) { return V6Filenaming::isCompanionName(entry, stem); });
}

// `path` (what the folder's numbering answered for "<base>.<extension>"), or the next
// numbered name after it that neither exists nor has companion files in the folder.
std::string clearOfCompanions(const std::string& folder, const std::string& base, const std::string& extension,
                              const std::string& path) {
    const fs::path answered(path);
    std::error_code ec;
    if (!fs::is_directory(answered.parent_path(), ec)) return path;
    const auto entries = entriesOf(answered.parent_path());
    if (!hasCompanion(entries, answered.stem().string())) return path;
    const std::string stem = trimmed(base), ext = trimmed(extension);
    long long number = 1;
    const std::string answeredStem = answered.stem().string();
    if (answeredStem.size() > stem.size() + 1 && answeredStem.compare(0, stem.size() + 1, stem + " ") == 0) {
        try {
            number = std::stoll(answeredStem.substr(stem.size() + 1));
        } catch (...) {
        }
    }
    for (long long n = number + 1; n <= number + kNumbersTriedPastCompanions; ++n) {
        const std::string candidateStem = stem + " " + std::to_string(n);
        const std::string name = ext.empty() ? candidateStem : candidateStem + "." + ext;
        if (entries.count(name) || fs::exists(answered.parent_path() / name, ec)) continue;
        if (!hasCompanion(entries, candidateStem)) return folder + "/" + name;
    }
    return path;
}

}  // namespace

std::string V6Filenaming::uniqueRecordingPath(const std::string& folder, const std::string& baseName,
                                              const std::string& fileExtension) {
    for (const std::string& base : {baseName, std::string("Recording")}) {
        try {
            const auto path = qtr::uniquelyNumbered(folder, base + "." + fileExtension);
            return clearOfCompanions(folder, base, fileExtension, path);
        } catch (...) {
        }
    }
    return folder + "/Recording." + fileExtension;
}

bool V6Filenaming::isCompanionName(const std::string& entry, const std::string& movieStem) {
    if (movieStem.empty() || entry.compare(0, movieStem.size(), movieStem) != 0) return false;
    const std::string rest = entry.substr(movieStem.size());
    if (rest == ".txt") return true;
    static const std::string captions = "_captions", srt = ".srt";
    if (rest.size() < captions.size() + srt.size() || rest.compare(0, captions.size(), captions) != 0 ||
        rest.compare(rest.size() - srt.size(), srt.size(), srt) != 0)
        return false;
    const std::string postfix = rest.substr(captions.size(), rest.size() - captions.size() - srt.size());
    if (postfix.empty()) return true;
    return postfix.size() > 1 && postfix[0] == '_' &&
           std::all_of(postfix.begin() + 1, postfix.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::vector<std::string> V6Filenaming::companionFiles(const std::string& moviePath) {
    const fs::path movie(moviePath);
    const std::string stem = movie.stem().string();
    std::vector<std::string> found;
    for (const auto& entry : entriesOf(movie.parent_path())) {
        if (!isCompanionName(entry, stem)) continue;
        std::error_code ec;
        if (fs::symlink_status(movie.parent_path() / entry, ec).type() == fs::file_type::regular)
            found.push_back((movie.parent_path() / entry).string());
    }
    return found;
}

}  // namespace dovovo
