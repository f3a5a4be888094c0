// The streams of one process as the test sound server lists them to a volume control
// (`pactl list source-outputs` or `sink-inputs`): each stream's application and media names.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace qtr::testing {

struct ListedStream {
    std::string application, media;
};

// `kind`: "source-outputs" or "sink-inputs".
inline std::vector<ListedStream> listedStreams(const std::string& kind, long pid) {
    std::vector<ListedStream> streams;
    FILE* p = ::popen(("pactl list " + kind + " 2>/dev/null").c_str(), "r");
    if (!p) return streams;
    // A property line reads `\t\tkey = "value"`; each stream's block begins with a line
    // without indentation.
    const auto valueOf = [](const std::string& line, const std::string& key) -> std::optional<std::string> {
        const std::string prefix = key + " = \"";
        const auto at = line.find(prefix);
        if (at == std::string::npos || line.find_first_not_of('\t') != at) return std::nullopt;
        const auto from = at + prefix.size();
        const auto to = line.rfind('"');
        return to > from ? line.substr(from, to - from) : std::string();
    };
    ListedStream current;
    std::string owner;
    const auto finish = [&] {
        if (owner == std::to_string(pid)) streams.push_back(current);
        current = {};
        owner.clear();
    };
    char buffer[4096];
    bool any = false;
    while (std::fgets(buffer, sizeof buffer, p)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty() && line[0] != '\t' && line[0] != ' ') {
            if (any) finish();
            any = true;
            continue;
        }
        if (auto v = valueOf(line, "application.name")) current.application = *v;
        else if (auto v = valueOf(line, "media.name")) current.media = *v;
        else if (auto v = valueOf(line, "application.process.id")) owner = *v;
    }
    if (any) finish();
    ::pclose(p);
    return streams;
}

}  // namespace qtr::testing
