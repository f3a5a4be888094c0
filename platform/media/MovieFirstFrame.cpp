#include "platform/media/MovieFirstFrame.h"

#include "platform/media/FfmpegFile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace qtr::platform {

namespace {
std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Quarter turns clockwise the picture needs to stand upright.
int quarterTurns(const AVStream* stream) {
    const std::uint8_t* matrix = nullptr;
#if LIBAVCODEC_VERSION_MAJOR >= 60
    const AVPacketSideData* side = av_packet_side_data_get(stream->codecpar->coded_side_data,
                                                           stream->codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
    if (side) matrix = side->data;
#else
    matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
#endif
    if (!matrix) return 0;
    const double degrees = -av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (!std::isfinite(degrees)) return 0;
    const long turns = std::lround(degrees / 90.0);
    return static_cast<int>(((turns % 4) + 4) % 4);
}

FirstFrame rotate(const FirstFrame& in, int turns) {
    if (turns == 0) return in;
    FirstFrame out;
    out.width = turns % 2 ? in.height : in.width;
    out.height = turns % 2 ? in.width : in.height;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            int nx = x, ny = y;
            if (turns == 1) { nx = in.height - 1 - y; ny = x; }
            else if (turns == 2) { nx = in.width - 1 - x; ny = in.height - 1 - y; }
            else { nx = y; ny = in.width - 1 - x; }
            std::copy_n(&in.pixels[(static_cast<std::size_t>(y) * in.width + x) * 4], 4,
                        &out.pixels[(static_cast<std::size_t>(ny) * out.width + nx) * 4]);
        }
    return out;
}
}  // namespace

std::optional<FirstFrame> readFirstFrame(const std::filesystem::path& file, std::string& error, int maxSide) {
    // A picture for a list row is not worth more than a few seconds of a worker thread.
    ffmpeg::MediaInput format(std::chrono::seconds(5));
    if (!format.open(file, error)) return std::nullopt;
    int rc = 0;
    if ((rc = avformat_find_stream_info(format.get(), nullptr)) < 0) {
        error = format.timedOut() ? "it did not read in time" : averror(rc);
        return std::nullopt;
    }
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (index < 0 || !codec || (format->streams[index]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        error = "no video track";
        return std::nullopt;
    }
    AVStream* stream = format->streams[index];
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> context(avcodec_alloc_context3(codec),
                                                                       [](AVCodecContext* c) { avcodec_free_context(&c); });
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0 ||
        (rc = avcodec_open2(context.get(), codec, nullptr)) < 0) {
        error = rc < 0 ? averror(rc) : "the decoder does not open";
        return std::nullopt;
    }
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    bool decoded = false;
    bool flushing = false;
    for (int packets = 0; !decoded && packets < 500;) {
        if (!flushing) {
            rc = av_read_frame(format.get(), packet.get());
            if (rc < 0) {
                flushing = true;
                avcodec_send_packet(context.get(), nullptr);
            } else {
                if (packet->stream_index == index) {
                    ++packets;
                    avcodec_send_packet(context.get(), packet.get());
                }
                av_packet_unref(packet.get());
            }
        }
        rc = avcodec_receive_frame(context.get(), frame.get());
        if (rc == 0) decoded = true;
        else if (rc == AVERROR_EOF || (flushing && rc == AVERROR(EAGAIN))) break;
    }
    if (!decoded || frame->width <= 0 || frame->height <= 0) {
        error = format.timedOut() ? "it did not read in time" : "no picture decodes";
        return std::nullopt;
    }
    double scale = 1.0;
    if (maxSide > 0 && std::max(frame->width, frame->height) > maxSide)
        scale = static_cast<double>(maxSide) / std::max(frame->width, frame->height);
    FirstFrame out;
    out.width = std::max(1, static_cast<int>(std::lround(frame->width * scale)));
    out.height = std::max(1, static_cast<int>(std::lround(frame->height * scale)));
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), out.width,
                                     out.height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) {
        error = "the picture cannot be converted";
        return std::nullopt;
    }
    std::uint8_t* planes[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {out.width * 4, 0, 0, 0};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(sws);
    return rotate(out, quarterTurns(stream));
}

}  // namespace qtr::platform
