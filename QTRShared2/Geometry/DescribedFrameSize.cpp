#include "QTRShared2/Geometry/DescribedFrameSize.h"

#include <cmath>

#include "QTRShared2/Geometry/Hasher.h"
#include "QTRShared2/Geometry/NumberText.h"

namespace qtr {

std::string DescribedFrameSize::id() const {
    return name + ", (" + plainNumberText(size.width) + ", " + plainNumberText(size.height) + ")";
}

std::string DescribedFrameSize::description() const {
    std::string text;
    NumberFormatter::withSharedFormatter([&](NumberFormatter& f) {
        text = name + " - " + f.format(static_cast<float>(size.width)) + "x" + f.format(static_cast<float>(size.height));
    });
    return text;
}

std::int64_t DescribedFrameSize::hashValue() const {
    Hasher hasher(0);
    hasher.combine(std::string_view(name));
    hasher.combine(size.width * 37);
    hasher.combine(size.height);
    return hasher.finalize();
}

std::vector<DescribedFrameSize> DescribedFrameSize::humanReadableFrameSizes() {
    return {
        {"Half HD", {720, 576}},   {"High Definition", {1280, 720}}, {"Full HD", {1920, 1080}},
        {"Quad HD", {2560, 1440}}, {"2K Video", {2048, 1080}},       {"4K Video", {3840, 2160}},
        {"8K Video", {7680, 4320}},
    };
}

std::vector<Size> DescribedFrameSize::humanReadableSizes() {
    std::vector<Size> sizes;
    for (const auto& row : humanReadableFrameSizes()) sizes.push_back(row.size);
    return sizes;
}

DescribedFrameSize DescribedFrameSize::defaultSize() { return {"High Definition", {1280, 720}}; }

DescribedFrameSize DescribedFrameSize::sizeWithVertical(std::int64_t height,
                                                        const std::optional<DescribedFrameSize>& fallback) {
    for (const auto& row : humanReadableFrameSizes())
        if (static_cast<std::int64_t>(row.size.height) == height) return row;
    return fallback.value_or(defaultSize());
}

std::optional<DescribedFrameSize> DescribedFrameSize::closestTo(const Size& size) {
    for (const auto& row : humanReadableFrameSizes())
        if (std::fabs(row.size.width - size.width) <= 1 && std::fabs(row.size.height - size.height) <= 1) return row;
    return std::nullopt;
}

void to_json(nlohmann::json& json, const DescribedFrameSize& value) {
    json = nlohmann::json{{"name", value.name}, {"size", {value.size.width, value.size.height}}};
}

void from_json(const nlohmann::json& json, DescribedFrameSize& value) {
    const auto& size = json.at("size");
    if (!size.is_array() || size.size() != 2) throw nlohmann::json::type_error::create(302, "size must be [width, height]", &json);
    value.name = json.at("name").get<std::string>();
    value.size = {size.at(0).get<double>(), size.at(1).get<double>()};
}

}  // namespace qtr
