#include "QTRVideo2/Writing/AudioRecordingSettings.h"

namespace qtr {

AudioSettingsImpl::AudioSettingsImpl() : AudioSettingsImpl(true) {}

AudioSettingsImpl::AudioSettingsImpl(bool recordAudio)
    : AudioSettingsImpl(recordAudio, AudioFormat::twoChannel48kStandardFormat()) {}

AudioSettingsImpl::AudioSettingsImpl(bool recordAudio, AudioFormat recordAudioFormat)
    : recordAudio_(recordAudio), format_(recordAudioFormat) {}

AudioSettingsImpl AudioSettingsImpl::defaultSettings() {
    static const AudioSettingsImpl value(true);
    return value;
}

AudioSettingsImpl AudioSettingsImpl::none() {
    static const AudioSettingsImpl value(false);
    return value;
}

OrderedJSON AudioSettingsImpl::toJSON() const {
    const auto& d = format_.streamDescription();
    OrderedJSON object = OrderedJSON::object();
    object["recordAudio"] = recordAudio_;
    object["mBitsPerChannel"] = d.mBitsPerChannel;
    object["mBytesPerFrame"] = d.mBytesPerFrame;
    object["mBytesPerPacket"] = d.mBytesPerPacket;
    object["mChannelsPerFrame"] = d.mChannelsPerFrame;
    object["mFormatFlags"] = d.mFormatFlags;
    object["mFormatID"] = d.mFormatID;
    object["mFramesPerPacket"] = d.mFramesPerPacket;
    object["mReserved"] = d.mReserved;
    object["mSampleRate"] = settings_json::finiteForWriting(d.mSampleRate, "mSampleRate");
    return object;
}

AudioSettingsImpl AudioSettingsImpl::fromJSON(const OrderedJSON& object) {
    using namespace settings_json;
    const bool recordAudio = readBool(object, "recordAudio");
    AudioStreamDescription d;
    d.mBitsPerChannel = readUInt32(object, "mBitsPerChannel");
    d.mBytesPerFrame = readUInt32(object, "mBytesPerFrame");
    d.mBytesPerPacket = readUInt32(object, "mBytesPerPacket");
    d.mChannelsPerFrame = readUInt32(object, "mChannelsPerFrame");
    d.mFormatFlags = readUInt32(object, "mFormatFlags");
    d.mFormatID = readUInt32(object, "mFormatID");
    d.mFramesPerPacket = readUInt32(object, "mFramesPerPacket");
    d.mReserved = readUInt32(object, "mReserved");
    d.mSampleRate = readFiniteNumber(object, "mSampleRate");
    const auto format = AudioFormat::fromStreamDescription(d);
    if (!format) throw SettingsDecodingError("the stream description is not a usable linear PCM audio format");
    return AudioSettingsImpl(recordAudio, *format);
}

std::size_t AudioSettingsImpl::hashValue() const {
    return (recordAudio_ ? 0x9e3779b97f4a7c15ULL : 0) ^ (format_.hashValue() * 31);
}

}  // namespace qtr
