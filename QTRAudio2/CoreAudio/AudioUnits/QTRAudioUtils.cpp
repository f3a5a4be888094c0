#include "QTRAudio2/CoreAudio/AudioUnits/QTRAudioUtils.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/coreaudio/AudioUnitTypes.h"

namespace qtr {

LoggerPtr audioLogger() {
    static const LoggerPtr logger = Logging::loggerWithID("audio");
    return logger;
}

namespace {
constexpr std::size_t kMaximumMessage = 1023;

std::string fourChars(ca::FourCharCode code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        text.push_back(c >= 32 && c < 127 ? c : '?');
    }
    return text;
}

std::uint32_t sampleSize(const ca::AudioStreamDescription& f) {
    if (f.bytesPerFrame == 0) return 0;
    if (f.isNonInterleaved()) return f.bytesPerFrame;
    return f.channelsPerFrame ? f.bytesPerFrame / f.channelsPerFrame : 0;
}
}  // namespace

bool alignmentIsSignificant(const ca::AudioStreamDescription& f) {
    return (f.bitsPerChannel & 7) != 0 || sampleSize(f) * 8 != f.bitsPerChannel;
}

std::string QTRAudioUtils::messageFor(ca::OSStatus status, const std::string& message) {
    std::string text = message;
    if (status == platform::au::kErrDeviceExclusivelyHeld)
        text = "some other application already has exclusive access to the device (" + message + ")";
    if (text.size() > kMaximumMessage) text.resize(kMaximumMessage);
    return text;
}

bool QTRAudioUtils::setError(QTRError* error, ca::OSStatus status, const std::string& message) {
    if (status == 0) return true;
    const std::string text = messageFor(status, message);
    if (error) {
        const QTRAudioException cause(fmt::format("{}, {}", text, status));
        QTRError::create(error, fmt::format("{}: code: {}", text, status), &cause);
    }
    return false;
}

void QTRAudioUtils::checkError(ca::OSStatus status, const std::string& message) {
    if (status == 0) return;
    throw QTRAudioException(fmt::format("{}, {}", messageFor(status, message), status));
}

std::string QTRAudioUtils::shortDescribeFormat(const ca::AudioStreamDescription& f) {
    return fmt::format("{:2d} ch, {:6.0f} Hz, '{:<4.4s}'", f.channelsPerFrame, f.sampleRate, fourChars(f.formatID));
}

std::string QTRAudioUtils::describeFormat(const ca::AudioStreamDescription* format) {
    if (!format) return "(no format)";
    const auto& f = *format;
    std::string text = fmt::format("{:2d} ch, {:6.0f} Hz, '{:<4.4s}' (0x{:08X}) ", f.channelsPerFrame, f.sampleRate,
                                   fourChars(f.formatID), f.formatFlags);
    if (f.formatID == ca::kAudioFormatAppleLossless) {
        int bits = 24;
        switch (f.formatFlags) {
            case 1: bits = 16; break;
            case 2: bits = 20; break;
            case 3: bits = 24; break;
            case 4: bits = 32; break;
            default: break;
        }
        text += fmt::format("{}-bits, {} frames/packet", bits, f.framesPerPacket);
    } else if (f.formatID == ca::kAudioFormatLinearPCM) {
        const std::uint32_t size = sampleSize(f);
        const bool isFloat = (f.formatFlags & ca::kFormatFlagIsFloat) != 0;
        std::string endian, packed, align;
        if (size >= 2)
            endian = (f.formatFlags & ca::kFormatFlagIsBigEndian) ? " big-endian" : " little-endian";
        const std::string sign = isFloat ? "" : ((f.formatFlags & ca::kFormatFlagIsSignedInteger) ? " signed" : " unsigned");
        if (size > 0) {
            if (size * 8 != f.bitsPerChannel)
                packed = fmt::format("{} in {} bytes",
                                     (f.formatFlags & ca::kFormatFlagIsPacked) ? "packed" : "unpacked", size);
            if (alignmentIsSignificant(f))
                align = (f.formatFlags & ca::kFormatFlagIsAlignedHigh) ? " high-aligned" : " low-aligned";
        }
        text += fmt::format("{}-bit{}{} {}{}{}{}{}", f.bitsPerChannel, endian, sign, isFloat ? "float" : "integer",
                            (!packed.empty() || !align.empty()) ? ", " : "", packed, align,
                            f.isNonInterleaved() ? ", deinterleaved" : ", interleaved");
    } else {
        text += fmt::format("{} bits/channel, {} bytes/packet, {} frames/packet, {} bytes/frame", f.bitsPerChannel,
                            f.bytesPerPacket, f.framesPerPacket, f.bytesPerFrame);
    }
    return text;
}

ca::AudioBufferListStorage QTRAudioUtils::allocateAudioBuffer(const ca::AudioStreamDescription* format,
                                                               std::uint32_t frames) {
    if (!format) throw QTRAudioException("An AudioStreamBasicDescription must be supplied");
    if (format->channelsPerFrame == 0 || format->channelsPerFrame > 256 || format->bytesPerFrame == 0 || frames > (1u << 24))
        throw QTRAudioException(fmt::format("Cannot allocate memory for audio buffer list, {} channels", format->channelsPerFrame));
    return ca::AudioBufferListStorage(*format, frames);
}

std::uint64_t QTRAudioUtils::bufferFramesForSource(std::uint32_t sourceMaxFrames, std::uint32_t destMaxFrames,
                                                   double inRate, double outRate, double seconds) {
    if (!(inRate > 0) || !(outRate > 0) || !std::isfinite(inRate) || !std::isfinite(outRate)) return 0;
    const double a = std::ceil(1.1 * sourceMaxFrames);
    const double b = std::ceil(1.1 * destMaxFrames);
    double n = std::ceil(b * inRate / outRate) + a;
    if (inRate != outRate) n += 16;
    const double wanted = std::isfinite(seconds) && seconds > 0 ? seconds * inRate : 0;
    return static_cast<std::uint64_t>(std::max(n, wanted));
}

}  // namespace qtr
