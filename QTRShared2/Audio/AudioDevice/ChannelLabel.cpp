#include "QTRShared2/Audio/AudioDevice/ChannelLabel.h"

#include <fmt/format.h>

#include "QTRShared2CoreAudio/CAChannelLabelNames.h"

namespace qtr {

ChannelLabelPtr ChannelLabel::labelForAudioChannelDescription(const AudioChannelDescription& description,
                                                              QTRError* error) {
    std::string name;
    int status = CopyChannelLabelName(description.mChannelLabel, name) ? 0 : -1;
    if (status == 0 && !name.empty()) return initWithNameAndTag(name, description.mChannelLabel);
    if (error) {
        *error = QTRError::errorWithMessage(
            fmt::format("Could not create a human readable label from description, code: {}", status));
    }
    return nullptr;
}

ChannelLabelPtr ChannelLabel::labelForChannelTag(AudioChannelLabel label) {
    AudioChannelDescription d;
    d.mChannelLabel = label;
    return labelForAudioChannelDescription(d, nullptr);
}

ChannelLabelPtr ChannelLabel::mono() {
    static auto l = initWithNameAndTag("Mono", kAudioChannelLabel_Mono);
    return l;
}
ChannelLabelPtr ChannelLabel::unknown() {
    static auto l = initWithNameAndTag("Unknown", kAudioChannelLabel_Unknown);
    return l;
}
ChannelLabelPtr ChannelLabel::unused() {
    static auto l = initWithNameAndTag("Unused", kAudioChannelLabel_Unused);
    return l;
}
ChannelLabelPtr ChannelLabel::left() { return labelForChannelTag(kAudioChannelLabel_Left); }
ChannelLabelPtr ChannelLabel::right() { return labelForChannelTag(kAudioChannelLabel_Right); }
ChannelLabelPtr ChannelLabel::leftSurround() { return labelForChannelTag(kAudioChannelLabel_LeftSurround); }
ChannelLabelPtr ChannelLabel::rightSurround() { return labelForChannelTag(kAudioChannelLabel_RightSurround); }

std::string ChannelLabel::fullDescription() const { return fmt::format("{} ({})", name_, label_); }

nlohmann::json ChannelLabel::archive() const { return nlohmann::json{{"name", name_}, {"label", label_}}; }

ChannelLabelPtr ChannelLabel::unarchive(const nlohmann::json& value) {
    if (!value.is_object()) return nullptr;
    auto name = value.find("name");
    auto label = value.find("label");
    if (name == value.end() || !name->is_string() || label == value.end() || !label->is_number_integer())
        return nullptr;
    auto number = label->get<int64_t>();
    if (number < 0 || number > int64_t(UINT32_MAX)) return nullptr;
    return initWithNameAndTag(name->get<std::string>(), AudioChannelLabel(number));
}

}  // namespace qtr
