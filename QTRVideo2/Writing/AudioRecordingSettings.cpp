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
    object["mBitsPerChannel"] = d.bitsPerChannel;
    object["mBytesPerFrame"] = d.bytesPerFrame;
    object["mBytesPerPacket"] = d.bytesPerPacket;
    object["mChannelsPerFrame"] = d.channelsPerFrame;
    object["mFormatFlags"] = d.formatFlags;
    object["mFormatID"] = d.formatID;
    object["mFramesPerPacket"] = d.framesPerPacket;
    object["mReserved"] = 0;  // always zero in a stream description
    object["mSampleRate"] = settings_json::finiteForWriting(d.sampleRate, "mSampleRate");
    return object;
}

AudioSettingsImpl AudioSettingsImpl::fromJSON(const OrderedJSON& object) {
    using namespace settings_json;
    const bool recordAudio = readBool(object, "recordAudio");
    AudioStreamDescription d;
    d.bitsPerChannel = readUInt32(object, "mBitsPerChannel");
    d.bytesPerFrame = readUInt32(object, "mBytesPerFrame");
    d.bytesPerPacket = readUInt32(object, "mBytesPerPacket");
    d.channelsPerFrame = readUInt32(object, "mChannelsPerFrame");
    d.formatFlags = readUInt32(object, "mFormatFlags");
    d.formatID = readUInt32(object, "mFormatID");
    d.framesPerPacket = readUInt32(object, "mFramesPerPacket");
    readUInt32(object, "mReserved");  // required, carries nothing
    d.sampleRate = readFiniteNumber(object, "mSampleRate");
    const auto format = AudioFormat::fromStreamDescription(d);
    if (!format) throw SettingsDecodingError("the stream description is not a usable linear PCM audio format");
    return AudioSettingsImpl(recordAudio, *format);
}

std::size_t AudioSettingsImpl::hashValue() const {
    return (recordAudio_ ? 0x9e3779b97f4a7c15ULL : 0) ^ (format_.hashValue() * 31);
}

}  // namespace qtr
