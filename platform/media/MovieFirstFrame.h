// The first picture of a movie, decoded and turned upright by the track's display rotation,
// as BGRA (premultiplied, rows top first). Any thread; opens the file and decodes at most a
// few packets of its first video track.
//
//   std::string why;
//   if (auto frame = qtr::platform::readFirstFrame(path, why)) use(frame->width, frame->pixels);
#pragma once

#include "platform/media/PlatformMediaExport.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qtr::platform {

struct FirstFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * 4 bytes a row
};

// None with `error` set when the file does not open, has no video track or no picture
// decodes. A picture larger than `maxSide` on its longer side is scaled down to it.
QTR_PLATFORM_MEDIA_EXPORT std::optional<FirstFrame> readFirstFrame(const std::filesystem::path& file, std::string& error, int maxSide = 512);

}  // namespace qtr::platform
