// A named channel label of the audio hardware layer. Labels are equal when their label
// numbers are; the stored form is {"name": string, "label": number}.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "QTRShared2/Audio/AudioDevice/QTRError.h"
#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2CoreAudio/CAHALTypes.h"

namespace qtr {

class ChannelLabel;
using ChannelLabelPtr = std::shared_ptr<const ChannelLabel>;

class QTR_SHARED2_EXPORT ChannelLabel {
public:
    ChannelLabel() = delete;  // labels are made only with a name and a label
    ChannelLabel(std::string name, AudioChannelLabel label) : name_(std::move(name)), label_(label) {}
    static ChannelLabelPtr initWithNameAndTag(const std::string& name, AudioChannelLabel label) {
        return std::make_shared<const ChannelLabel>(name, label);
    }

    // The system's name for the description's label; nil (and the error, when asked) when
    // the label has no name.
    static ChannelLabelPtr labelForAudioChannelDescription(const AudioChannelDescription& description,
                                                           QTRError* error = nullptr);
    static ChannelLabelPtr labelForChannelTag(AudioChannelLabel label);

    static ChannelLabelPtr mono();     // ("Mono", 42)
    static ChannelLabelPtr unknown();  // ("Unknown", 0xFFFFFFFF)
    static ChannelLabelPtr unused();   // ("Unused", 0)
    static ChannelLabelPtr left();
    static ChannelLabelPtr right();
    static ChannelLabelPtr leftSurround();
    static ChannelLabelPtr rightSurround();

    const std::string& name() const { return name_; }
    AudioChannelLabel label() const { return label_; }
    std::string description() const { return name_; }
    std::string fullDescription() const;  // "name (label)"
    bool isEqual(const ChannelLabel& other) const { return label_ == other.label_; }
    friend bool operator==(const ChannelLabel& a, const ChannelLabel& b) { return a.isEqual(b); }

    nlohmann::json archive() const;
    // nullopt for a value that is not an object with a string "name" and a 32-bit "label".
    static ChannelLabelPtr unarchive(const nlohmann::json& value);

private:
    std::string name_;
    AudioChannelLabel label_;
};

}  // namespace qtr
