// Attachments of a pixel buffer: named values in two modes, those that travel on to
// buffers and samples derived from it (propagate) and those that stay (do not propagate).
// Colour tags for the writer live here.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/media/PlatformMediaExport.h"

namespace qtr::platform {

using AttachmentValue = std::variant<std::string, double, std::int64_t, std::vector<std::uint8_t>>;
using AttachmentDictionary = std::map<std::string, AttachmentValue>;

enum class AttachmentMode { shouldPropagate, shouldNotPropagate };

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
