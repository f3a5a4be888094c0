// The encoder size rules against the encoders themselves: each opens at the rule's smallest
// side, refuses one pixel less, and takes or refuses an odd side as the rule says.
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "platform/media/EncoderSizes.h"

namespace {

using qtr::platform::encoderSizeRule;
using qtr::platform::encoderTakes;

// Each codec's encoder and picture format, as the writer opens them.
struct Encoder {
    const char* identifier;
    const char* name;
    AVPixelFormat format;
    int proResProfile;
};
const std::vector<Encoder> kEncoders{
    {"avc1", "libx264", AV_PIX_FMT_YUV420P, -1},          {"hvc1", "libx265", AV_PIX_FMT_YUV420P, -1},
    {"jpeg", "mjpeg", AV_PIX_FMT_YUVJ420P, -1},           {"apco", "prores_ks", AV_PIX_FMT_YUV422P10LE, 0},
    {"apcn", "prores_ks", AV_PIX_FMT_YUV422P10LE, 2},     {"apch", "prores_ks", AV_PIX_FMT_YUV422P10LE, 3},
    {"ap4h", "prores_ks", AV_PIX_FMT_YUVA444P10LE, 4},
};

bool opens(const Encoder& e, int width, int height) {
    const AVCodec* codec = avcodec_find_encoder_by_name(e.name);
    if (!codec) {
        ADD_FAILURE() << "no " << e.name << " in this FFmpeg";
        return false;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = width;
    c->height = height;
    c->pix_fmt = e.format;
    c->time_base = {1, 90000};
    c->framerate = {30, 1};
    c->sample_aspect_ratio = {1, 1};
    c->thread_count = 1;
    AVDictionary* options = nullptr;
    const std::string id = e.identifier;
    if (id == "avc1") {
        av_dict_set(&options, "preset", "superfast", 0);
    } else if (id == "hvc1") {
        av_dict_set(&options, "preset", "ultrafast", 0);
        av_dict_set(&options, "x265-params", "log-level=none:pools=1", 0);
    } else if (id == "jpeg") {
        c->flags |= AV_CODEC_FLAG_QSCALE;
        c->global_quality = 10 * FF_QP2LAMBDA;
        c->color_range = AVCOL_RANGE_JPEG;
    } else {
        av_dict_set_int(&options, "profile", e.proResProfile, 0);
    }
    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);  // refusals are expected here
    const bool opened = avcodec_open2(c, codec, &options) >= 0;
    av_log_set_level(level);
    av_dict_free(&options);
    avcodec_free_context(&c);
    return opened;
}

}  // namespace

TEST(EncoderSizes, EachEncoderOpensExactlyWhereItsRuleSays) {
    for (const auto& e : kEncoders) {
        SCOPED_TRACE(e.identifier);
        const auto rule = encoderSizeRule(e.identifier);
        const int n = rule.smallestSide + (rule.evenSides && rule.smallestSide % 2 ? 1 : 0);
        const int odd = n % 2 ? n : n + 1;
        for (const auto& [w, h] : std::vector<std::pair<int, int>>{
                 {n, n}, {n, 1080}, {1920, n}, {n - 1, 1080}, {1920, n - 1}, {odd, 1080}, {1920, odd}, {odd, odd}}) {
            if (w < 1 || h < 1) continue;
            EXPECT_EQ(encoderTakes(e.identifier, w, h), opens(e, w, h)) << w << " x " << h;
        }
    }
}

// The bad sizes people meet, for each codec.
TEST(EncoderSizes, SmallPicturesForEachCodec) {
    for (const auto& e : kEncoders)
        for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1, 1}, {17, 9}, {8, 8}, {16, 8}, {16, 16}, {2, 1080}}) {
            SCOPED_TRACE(std::string(e.identifier) + " at " + std::to_string(w) + " x " + std::to_string(h));
            EXPECT_EQ(encoderTakes(e.identifier, w, h), opens(e, w, h));
        }
    EXPECT_FALSE(encoderTakes("hvc1", 8, 8));
    EXPECT_TRUE(encoderTakes("avc1", 16, 8));
    EXPECT_FALSE(encoderTakes("avc1", 17, 9));
    EXPECT_TRUE(encoderTakes("ap4h", 17, 9));
}
