// Attachments of a pixel buffer: named values in two modes, those that travel on to
// buffers and samples derived from it (propagate) and those that stay (do not propagate).
// Colour tags for the writer live here.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "platform/media/PlatformMediaExport.h"

namespace qtr::platform {

using AttachmentValue = std::variant<std::string, double, std::int64_t, std::vector<std::uint8_t>>;
using AttachmentDictionary = std::map<std::string, AttachmentValue>;

enum class AttachmentMode { shouldPropagate, shouldNotPropagate };

// A dictionary as a log line reads it: {key: value, ...}, bytes as their count.
inline std::string describeAttachments(const AttachmentDictionary& values) {
    std::ostringstream out;
    out << '{';
    const char* separator = "";
    for (const auto& [key, value] : values) {
        out << separator << key << ": ";
        if (const auto* text = std::get_if<std::string>(&value)) out << *text;
        else if (const auto* number = std::get_if<double>(&value)) out << *number;
        else if (const auto* integer = std::get_if<std::int64_t>(&value)) out << *integer;
        else out << '<' << std::get<std::vector<std::uint8_t>>(value).size() << " bytes>";
        separator = ", ";
    }
    out << '}';
    return out.str();
}

// Threads: any (capture threads set, the writer copies); `mutex_` guards both dictionaries.
class QTR_PLATFORM_MEDIA_EXPORT BufferAttachments {
public:
    AttachmentDictionary copy(AttachmentMode mode) const {
        std::lock_guard lock(mutex_);
        return mode == AttachmentMode::shouldPropagate ? propagate_ : stay_;
    }
    void set(AttachmentMode mode, AttachmentDictionary values) {
        std::lock_guard lock(mutex_);
        (mode == AttachmentMode::shouldPropagate ? propagate_ : stay_) = std::move(values);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        propagate_.clear();
        stay_.clear();
    }

private:
    mutable std::mutex mutex_;
    AttachmentDictionary propagate_, stay_;
};

}  // namespace qtr::platform
