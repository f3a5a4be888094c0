// Colour tags for the writers' video output settings, and the texts of a movie writer's
// status.
#pragma once

#include <optional>
#include <string>

#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/media/MovieFileType.h"

namespace qtr {

struct QTR_VIDEO2_EXPORT ColorProperties {
    std::string colorPrimaries;    // "SMPTE_C", "ITU_R_709_2" or "P3_D65"
    std::string transferFunction;  // "ITU_R_709_2"
    std::string yCbCrMatrix;       // "ITU_R_601_4" or "ITU_R_709_2"
    friend bool operator==(const ColorProperties&, const ColorProperties&) = default;
};

namespace WriterVideoConstants {
QTR_VIDEO2_EXPORT ColorProperties sdColorProperties();
ColorProperties hdColorProperties();
QTR_VIDEO2_EXPORT ColorProperties wideHDColorProperties();
}  // namespace WriterVideoConstants

// "unknown", "writing", "completed", "failed" or "cancelled".
std::string v6Description(platform::AssetWriterStatus status);
// The status text, followed by ", error: " and the error's description when there is one.
QTR_VIDEO2_EXPORT std::string statusDescription(platform::AssetWriterStatus status, const std::optional<std::string>& errorDescription);

}  // namespace qtr
