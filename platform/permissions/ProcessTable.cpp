#include "platform/permissions/ProcessTable.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace qtr::platform {

namespace fs = std::filesystem;

std::optional<ProcessRecord> parseProcessStat(const std::string& line) {
    auto open = line.find('(');
    auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    ProcessRecord r;
    try {
        r.pid = std::stoi(line.substr(0, open));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    r.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    if (!(rest >> state >> r.ppid)) return std::nullopt;
    return r;
}

std::optional<std::vector<ProcessRecord>> readProcessTable(const fs::path& procRoot) {
    std::error_code error;
    fs::directory_iterator it(procRoot, error);
    if (error) return std::nullopt;
    std::vector<ProcessRecord> records;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        // Only numeric entries are processes; the path is built from those digits alone.
        const std::string entry = it->path().filename().string();
        if (entry.empty() || !std::all_of(entry.begin(), entry.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        std::ifstream stat(procRoot / entry / "stat");
        std::string line;
        if (!stat || !std::getline(stat, line)) continue;  // exited meanwhile
        if (auto r = parseProcessStat(line)) records.push_back(*r);
    }
    std::sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.pid < b.pid; });
    return records;
}

std::string processorBrand(const fs::path& cpuinfo) {
    std::ifstream in(cpuinfo);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) != 0) continue;
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        auto value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        return value;
    }
    return "";
}

std::optional<std::string> hardwareSerialNumber(const fs::path& dmiFolder) {
    std::ifstream in(dmiFolder / "product_serial");
    std::string value;
    if (!in || !std::getline(in, value)) return std::nullopt;
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    if (value.empty()) return std::nullopt;
    return value;
}

}  // namespace qtr::platform
