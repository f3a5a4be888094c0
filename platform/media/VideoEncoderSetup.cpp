#include "platform/media/VideoEncoderSetup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace qtr::platform {

namespace {

constexpr CodecChoice kCodecs[] = {
    {"avc1", "libx264", AV_PIX_FMT_YUV420P, YUVLayout::yuv420p, -1},
    {"hvc1", "libx265", AV_PIX_FMT_YUV420P, YUVLayout::yuv420p, -1},
    {"jpeg", "mjpeg", AV_PIX_FMT_YUVJ420P, YUVLayout::yuvj420p, -1},
    {"apco", "prores_ks", AV_PIX_FMT_YUV422P10LE, YUVLayout::yuv422p10, 0},
    {"apcs", "prores_ks", AV_PIX_FMT_YUV422P10LE, YUVLayout::yuv422p10, 1},
    {"apcn", "prores_ks", AV_PIX_FMT_YUV422P10LE, YUVLayout::yuv422p10, 2},
    {"apch", "prores_ks", AV_PIX_FMT_YUV422P10LE, YUVLayout::yuv422p10, 3},
    {"ap4h", "prores_ks", AV_PIX_FMT_YUVA444P10LE, YUVLayout::yuva444p10, 4},
};

}  // namespace

const CodecChoice* findCodec(const std::string& identifier) {
    for (const auto& c : kCodecs)
        if (identifier == c.identifier) return &c;
    return nullptr;
}

AVDictionary* setUpVideoEncoder(AVCodecContext& c, const VideoOutputSettings& s, const CodecChoice& codec,
                                const HevcThreads& hevcThreads) {
    c.pix_fmt = codec.pixelFormat;
    c.time_base = kVideoTimeBase;
    const double fps = s.expectedFrameRate > 0 && std::isfinite(s.expectedFrameRate) ? s.expectedFrameRate : 30;
    c.framerate = av_d2q(fps, 1000);
    c.sample_aspect_ratio = {1, 1};
    c.thread_count = std::max(1, s.encoderThreads);
    c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const bool jpeg = codec.layout == YUVLayout::yuvj420p;
    c.color_range = jpeg ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    c.color_primaries = s.color.primaries == ColorPrimaries::p3D65    ? AVCOL_PRI_SMPTE432
                        : s.color.primaries == ColorPrimaries::smpteC ? AVCOL_PRI_SMPTE170M
                                                                      : AVCOL_PRI_BT709;
    c.color_trc = AVCOL_TRC_BT709;
    // JPEG pictures are converted with the JFIF matrix, whatever was asked.
    c.colorspace = jpeg || s.color.matrix == YCbCrMatrix::bt601 ? AVCOL_SPC_SMPTE170M : AVCOL_SPC_BT709;
    if (s.maxKeyFrameInterval) c.gop_size = *s.maxKeyFrameInterval;
    AVDictionary* options = nullptr;
    const std::string id = s.codec;
    if (id == "avc1") {
        av_dict_set(&options, "preset", "superfast", 0);
        av_dict_set(&options, "bf", "0", 0);  // no reordering: cuts and trims stay exact
        c.max_b_frames = 0;
    } else if (id == "hvc1") {
        av_dict_set(&options, "preset", kTakeHevcPreset, 0);
        const std::string params = "log-level=error:bframes=0:" + hevcThreadParams(hevcThreads) +
                                   (s.maxKeyFrameInterval ? ":keyint=" + std::to_string(*s.maxKeyFrameInterval) : "");
        av_dict_set(&options, "x265-params", params.c_str(), 0);
        c.codec_tag = MKTAG('h', 'v', 'c', '1');
    } else if (id == "jpeg") {
        const double quality = std::clamp(s.quality.value_or(0.75), 0.0, 1.0);
        const int q = static_cast<int>(std::lround(2 + (1 - quality) * 29));
        c.flags |= AV_CODEC_FLAG_QSCALE;
        c.global_quality = q * FF_QP2LAMBDA;
        c.qmin = c.qmax = q;
    } else {
        av_dict_set_int(&options, "profile", codec.proResProfile, 0);
        av_dict_set(&options, "vendor", "apl0", 0);
    }
    if (s.averageBitRate && *s.averageBitRate > 0 && codec.proResProfile < 0 && id != "jpeg") {
        // The H.264 and HEVC encoders take their rate in whole kilobits a second: a smaller
        // picture's rate (a canvas of 8 x 8, or a slow rate at a low quality) would be none,
        // and they would refuse to open.
        const std::int64_t rate = std::max<std::int64_t>(*s.averageBitRate, 1000);
        c.bit_rate = rate;
        c.rc_max_rate = rate * 3 / 2;
        c.rc_buffer_size = static_cast<int>(std::min<std::int64_t>(INT32_MAX, rate * 2));
    }
    return options;
}

}  // namespace qtr::platform
