#include "platform/media/MovieFileType.h"

namespace qtr::platform {

std::string_view preferredExtension(MovieFileType type) {
    switch (type) {
        case MovieFileType::quickTimeMovie: return "mov";
        case MovieFileType::mpeg4: return "mp4";
        case MovieFileType::appleM4V: return "m4v";
        case MovieFileType::appleM4A: return "m4a";
    }
    return "mov";
}

std::string_view movieFileTypeName(MovieFileType type) { return preferredExtension(type); }

}  // namespace qtr::platform
