#include "QTRVideo2/Writing/WriterConstants.h"

namespace qtr {

ColorProperties WriterVideoConstants::sdColorProperties() { return {"SMPTE_C", "ITU_R_709_2", "ITU_R_601_4"}; }
ColorProperties WriterVideoConstants::hdColorProperties() { return {"ITU_R_709_2", "ITU_R_709_2", "ITU_R_709_2"}; }
ColorProperties WriterVideoConstants::wideHDColorProperties() { return {"P3_D65", "ITU_R_709_2", "ITU_R_709_2"}; }

std::string v6Description(platform::AssetWriterStatus status) {
    switch (status) {
        case platform::AssetWriterStatus::unknown: return "unknown";
        case platform::AssetWriterStatus::writing: return "writing";
        case platform::AssetWriterStatus::completed: return "completed";
        case platform::AssetWriterStatus::failed: return "failed";
        case platform::AssetWriterStatus::cancelled: return "cancelled";
    }
    return "unknown";
}

std::string statusDescription(platform::AssetWriterStatus status, const std::optional<std::string>& errorDescription) {
    std::string text = v6Description(status);
    if (errorDescription) text += ", error: " + *errorDescription;
    return text;
}

}  // namespace qtr
