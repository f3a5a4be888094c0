#include "QTRVideo2/Writing/VideoCodecType.h"

#include <array>
#include <cmath>

namespace qtr {
namespace {

struct CatalogueEntry {
    const char* identifier;
    const char* name;
    const char* advice;
    bool proRes;
    bool dividerAfter;
};

// Known codecs; the order is irrelevant, lookups are by identifier.
constexpr std::array<CatalogueEntry, 8> kCatalogue{{
    {"hvc1", "HEVC", "The default. Great compression & speed. Use this if you don't know what else to select.", false, true},
    {"avc1", "H.264", "For modern systems use HEVC. H264 is good if you need compatibility with older systems.", false, false},
    {"apco", "ProRes 422 Proxy", "Very high quality (more compression that 422 LT, for use in offline workflows).", true, false},
    {"apcs", "ProRes 422 LT", "Very high quality (more compressed ProRes 422. ~70% the data rate).", true, false},
    {"apch", "ProRes 422 HQ", "Very high quality (high data rate version of 422).", true, false},
    {"ap4h", "ProRes 4444", "Utmost possible quality, but high file sizes.", true, true},
    {"jpeg", "Motion JPEG",
     "Motion JPEG. Quick to compress (low CPU), but large file sizes. Not used much any more (use HEVC unless you know you need this).",
     false, false},
    {"apcn", "ProRes 422", "Fabulous quality (uses less space than ProRes 4444).", true, false},
}};

const CatalogueEntry* findEntry(const std::string& identifier) {
    for (const auto& entry : kCatalogue)
        if (identifier == entry.identifier) return &entry;
    return nullptr;
}

struct EstimateParameters {
    const char* identifier;
    double baseMegabits;
    double floor;
    double exponent;
};

// Searched in this order.
constexpr std::array<EstimateParameters, 8> kEstimates{{
    {"avc1", 12, 0.05, 1.2},
    {"hvc1", 6, 0.05, 1},
    {"ap4h", 330, 0.1, 1},
    {"apcn", 230, 0.1, 1},
    {"apco", 45, 0.1, 1},
    {"apch", 250, 0.1, 1},
    {"apcs", 60, 0.1, 1},
    {"jpeg", 30, 0.1, 2},
}};

constexpr Size kReferenceSize{1920, 1080};
constexpr double kReferenceFrameRate = 30;

}  // namespace

double clampUnit(double value) {
    if (!(value >= 0)) return 0;  // negative or NaN
    return value > 1 ? 1 : value;
}

std::string VideoCodecType::userReadableDescription() const {
    const auto* entry = findEntry(identifier_);
    return entry ? entry->name : "Unknown";
}

std::string VideoCodecType::reasonToUse() const {
    const auto* entry = findEntry(identifier_);
    return entry ? entry->advice : "Unknown";
}

bool VideoCodecType::isProRes() const {
    const auto* entry = findEntry(identifier_);
    return entry && entry->proRes;
}

bool VideoCodecType::shouldDividerAppearAfterThis() const {
    const auto* entry = findEntry(identifier_);
    return entry && entry->dividerAfter;
}

std::vector<VideoCodecType> VideoCodecType::typicalEncodeTypes(bool containerIsMp4) {
    if (containerIsMp4) return {hevc(), h264(), jpeg()};
    return {hevc(), h264(), proRes422Proxy(), proRes422LT(), proRes422HQ(), proRes4444(), jpeg()};
}

std::optional<InformationAmount> VideoCodecType::estimatedBitRate(Size size, double quality0To1,
                                                                  double frameRate) const {
    const double quality = clampUnit(quality0To1);
    for (const auto& p : kEstimates) {
        if (identifier_ != p.identifier) continue;
        return InformationAmount::fromMegabits(exponentialBitRateEstimation(
            size, p.baseMegabits, kReferenceFrameRate, frameRate, kReferenceSize, quality, p.floor, p.exponent));
    }
    return std::nullopt;
}

double squash(double quality, double minQual) { return quality * (1 - minQual) + minQual; }

double exponentialBitRateEstimation(Size size, double baselineBitRate, double baselineFrameRate,
                                    double frameRate, Size baselineArea, double quality0To1,
                                    double minQual, double exponential) {
    const double q = clampUnit(quality0To1);
    const double m = clampUnit(minQual);
    const double factor = std::pow(q, exponential) * (1 - m) + m;
    return factor * baselineBitRate * (size.width * size.height) / (baselineArea.width * baselineArea.height) *
           frameRate / baselineFrameRate;
}

InformationAmount rawBitsPerSecond(Size size, double frameRate) {
    return {frameRate * size.width * size.height * 32};
}

}  // namespace qtr
