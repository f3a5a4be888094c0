#include "platform/media/ImageFile.h"

#include <cerrno>
#include <cstdio>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/media/AssetWriter.h"
#include "platform/media/FfmpegFile.h"

namespace qtr::platform {

void writeTIFF(const PixelBuffer& buffer, const std::string& path) {
    if (buffer.format() != PixelFormat::bgra8) throw WriterException({AVERROR(EINVAL), "Only BGRA buffers can be saved as TIFF"});
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_TIFF);
    if (!codec) throw WriterException({AVERROR_ENCODER_NOT_FOUND, "No TIFF encoder"});
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> context(avcodec_alloc_context3(codec), [](AVCodecContext* c) {
        avcodec_free_context(&c);
    });
    context->width = buffer.width();
    context->height = buffer.height();
    context->pix_fmt = AV_PIX_FMT_RGBA;
    context->time_base = {1, 1};
    int r = avcodec_open2(context.get(), codec, nullptr);
    if (r < 0) throw WriterException({r, "Could not open the TIFF encoder: " + ffmpeg::errorText(r)});
    std::unique_ptr<AVFrame, void (*)(AVFrame*)> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = buffer.width();
    frame->height = buffer.height();
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw WriterException({AVERROR(ENOMEM), "Out of memory"});
    for (int y = 0; y < buffer.height(); ++y) {
        const std::uint8_t* s = buffer.data() + buffer.stride() * static_cast<std::size_t>(y);
        std::uint8_t* d = frame->data[0] + static_cast<std::size_t>(frame->linesize[0]) * y;
        for (int x = 0; x < buffer.width(); ++x, s += 4, d += 4) {
            const int a = s[3];
            auto straight = [a](int c) { return a == 0 ? 0 : std::min(255, (c * 255 + a / 2) / a); };
            d[0] = static_cast<std::uint8_t>(straight(s[2]));
            d[1] = static_cast<std::uint8_t>(straight(s[1]));
            d[2] = static_cast<std::uint8_t>(straight(s[0]));
            d[3] = static_cast<std::uint8_t>(a);
        }
    }
    std::unique_ptr<AVPacket, void (*)(AVPacket*)> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
    r = avcodec_send_frame(context.get(), frame.get());
    if (r >= 0) r = avcodec_receive_packet(context.get(), packet.get());
    if (r < 0) throw WriterException({r, "Could not encode the TIFF image: " + ffmpeg::errorText(r)});
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) throw WriterException({AVERROR(errno), "Cannot create " + path});
    if (std::fwrite(packet->data, 1, static_cast<std::size_t>(packet->size), file.get()) != static_cast<std::size_t>(packet->size) ||
        std::fflush(file.get()) != 0)
        throw WriterException({AVERROR(EIO), "Cannot write " + path});
}

}  // namespace qtr::platform
