// The kinds of movie file the writer makes, and the status of a movie writer.
#pragma once

#include <string_view>

#include "platform/media/PlatformMediaExport.h"

namespace qtr::platform {

enum class MovieFileType {
    quickTimeMovie,  // .mov
    mpeg4,           // .mp4
    appleM4V,        // .m4v: MPEG-4 with the M4V brand
    appleM4A,        // .m4a: audio only
};

// The preferred file-name extension ("mov", "mp4", "m4v", "m4a").
QTR_PLATFORM_MEDIA_EXPORT std::string_view preferredExtension(MovieFileType type);
// A stable name for logs and tools ("mov", "mp4", "m4v", "m4a"); the same as the extension.
std::string_view movieFileTypeName(MovieFileType type);

enum class AssetWriterStatus { unknown, writing, completed, failed, cancelled };

}  // namespace qtr::platform
