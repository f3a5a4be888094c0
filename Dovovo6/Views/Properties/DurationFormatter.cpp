#include "Dovovo6/Views/Properties/DurationFormatter.h"

#include <charconv>
#include <vector>

namespace dovovo {

namespace {
std::int64_t pieceValue(const std::string& piece) {
    std::string_view text = piece;
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return 0;  // one sign only
    }
    if (text.empty() || text.front() == '+') return 0;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

std::string twoDigits(std::int64_t v) {
    std::string s = std::to_string(v);
    return (v >= 0 && v < 10) ? "0" + s : s;
}
}  // namespace

std::optional<DateComponents> DurationFormatter::parse(const std::string& text) {
    std::vector<std::string> pieces;
    std::string current;
    for (char c : text) {
        if (c == ':') {
            if (!current.empty()) pieces.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) pieces.push_back(current);
    if (pieces.empty() || pieces.size() > 3) return std::nullopt;
    std::int64_t values[3] = {0, 0, 0};  // hour, minute, second
    const std::size_t skip = 3 - pieces.size();
    for (std::size_t i = 0; i < pieces.size(); ++i) values[skip + i] = pieceValue(pieces[i]);
    DateComponents c;
    c.hour = values[0];
    c.minute = values[1];
    c.second = values[2];
    return c;
}

std::string DurationFormatter::format(const DateComponents& c) {
    return std::to_string(c.hour.value_or(0)) + ":" + twoDigits(c.minute.value_or(0)) + ":" +
           twoDigits(c.second.value_or(0));
}

}  // namespace dovovo
