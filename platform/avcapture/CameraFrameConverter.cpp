#include "platform/avcapture/CameraFrameConverter.h"

#include <linux/videodev2.h>

#include <libyuv/convert_argb.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace qtr::platform {

struct CameraFrameConverter::Decoder {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    ~Decoder() {
        if (scaler) sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

bool CameraFrameConverter::supports(std::uint32_t fourcc) {
    return fourcc == V4L2_PIX_FMT_YUYV || fourcc == V4L2_PIX_FMT_NV12 || fourcc == V4L2_PIX_FMT_MJPEG;
}

CameraFrameConverter::CameraFrameConverter(std::uint32_t fourcc, int width, int height, std::size_t bytesPerLine)
    : fourcc_(fourcc), width_(width), height_(height), bytesPerLine_(bytesPerLine) {
    if (fourcc_ == V4L2_PIX_FMT_MJPEG) {
        decoder_ = std::make_unique<Decoder>();
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        if (codec) {
            decoder_->context = avcodec_alloc_context3(codec);
            if (decoder_->context && avcodec_open2(decoder_->context, codec, nullptr) < 0)
                avcodec_free_context(&decoder_->context);
        }
        decoder_->frame = av_frame_alloc();
        decoder_->packet = av_packet_alloc();
    }
}

CameraFrameConverter::~CameraFrameConverter() = default;

bool CameraFrameConverter::convert(const std::uint8_t* data, std::size_t bytesUsed, PixelBuffer& out) {
    if (!data || out.width() != width_ || out.height() != height_) return false;
    const int dstStride = static_cast<int>(out.stride());
    switch (fourcc_) {
        case V4L2_PIX_FMT_YUYV: {
            std::size_t line = bytesPerLine_ ? bytesPerLine_ : static_cast<std::size_t>(width_) * 2;
            if (bytesUsed < line * static_cast<std::size_t>(height_)) return false;
            return libyuv::YUY2ToARGB(data, static_cast<int>(line), out.data(), dstStride, width_, height_) == 0;
        }
        case V4L2_PIX_FMT_NV12: {
            std::size_t line = bytesPerLine_ ? bytesPerLine_ : static_cast<std::size_t>(width_);
            std::size_t luma = line * static_cast<std::size_t>(height_);
            if (bytesUsed < luma + line * static_cast<std::size_t>((height_ + 1) / 2)) return false;
            return libyuv::NV12ToARGB(data, static_cast<int>(line), data + luma, static_cast<int>(line), out.data(),
                                      dstStride, width_, height_) == 0;
        }
        case V4L2_PIX_FMT_MJPEG: {
            if (!decoder_ || !decoder_->context || bytesUsed < 4) return false;
            // A JPEG starts with SOI; anything else is not worth handing to the decoder.
            if (data[0] != 0xFF || data[1] != 0xD8) return false;
            AVPacket* packet = decoder_->packet;
            av_packet_unref(packet);
            packet->data = const_cast<std::uint8_t*>(data);
            packet->size = static_cast<int>(bytesUsed);
            if (avcodec_send_packet(decoder_->context, packet) < 0) {
                avcodec_flush_buffers(decoder_->context);
                return false;
            }
            AVFrame* frame = decoder_->frame;
            if (avcodec_receive_frame(decoder_->context, frame) < 0) {
                avcodec_flush_buffers(decoder_->context);
                return false;
            }
            bool ok = false;
            if (frame->width == width_ && frame->height == height_ && !(frame->decode_error_flags) &&
                !(frame->flags & AV_FRAME_FLAG_CORRUPT)) {
                decoder_->scaler = sws_getCachedContext(decoder_->scaler, frame->width, frame->height,
                                                        static_cast<AVPixelFormat>(frame->format), width_, height_,
                                                        AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                if (decoder_->scaler) {
                    std::uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
                    int dstLines[4] = {dstStride, 0, 0, 0};
                    ok = sws_scale(decoder_->scaler, frame->data, frame->linesize, 0, frame->height, dst, dstLines) ==
                         height_;
                }
            }
            av_frame_unref(frame);
            return ok;
        }
        default: return false;
    }
}

}  // namespace qtr::platform
