#include "platform/media/MovieProbe.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/media/FfmpegFile.h"

namespace qtr::platform {

std::optional<MovieTracks> probeMovieTracks(const std::filesystem::path& file, std::string& error) {
    // The recording history names any path: a FIFO there must not hold the asking thread.
    ffmpeg::MediaInput input;
    if (!input.open(file, error)) return std::nullopt;
    AVFormatContext* context = input.get();
    std::optional<MovieTracks> tracks;
    if (const int rc = avformat_find_stream_info(context, nullptr); rc < 0) {
        error = input.timedOut() ? "it did not read in time" : ffmpeg::errorText(rc);
    } else {
        tracks.emplace();
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVStream* stream = context->streams[i];
            switch (stream->codecpar->codec_type) {
            case AVMEDIA_TYPE_VIDEO:
                if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) ++tracks->videoTracks;
                break;
            case AVMEDIA_TYPE_AUDIO: ++tracks->audioTracks; break;
            default: break;
            }
        }
        if (tracks->videoTracks == 0 && tracks->audioTracks == 0) {
            error = "the file holds no audio or video track";
            tracks.reset();
        }
    }
    return tracks;
}

std::optional<MovieVideoTimes> readMovieVideoTimes(const std::filesystem::path& file, std::string& error) {
    AVFormatContext* context = nullptr;
    if (const int rc = avformat_open_input(&context, file.c_str(), nullptr, nullptr); rc < 0) {
        error = ffmpeg::errorText(rc);
        return std::nullopt;
    }
    std::optional<MovieVideoTimes> result;
    if (const int rc = avformat_find_stream_info(context, nullptr); rc < 0) {
        error = ffmpeg::errorText(rc);
        avformat_close_input(&context);
        return result;
    }
    result.emplace();
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        result->durationSeconds = static_cast<double>(context->duration) / AV_TIME_BASE;
    int video = -1;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            video = static_cast<int>(i);
            break;
        }
    }
    if (video >= 0) {
        const AVStream* stream = context->streams[video];
        result->hasVideo = true;
        result->width = stream->codecpar->width;
        result->height = stream->codecpar->height;
        const AVRational base = stream->time_base;
        AVPacket* packet = av_packet_alloc();
        while (packet && av_read_frame(context, packet) >= 0) {
            if (packet->stream_index == video) {
                if (packet->pts == AV_NOPTS_VALUE || base.den <= 0)
                    result->presentationTimes.push_back(MediaTime::invalid());
                else
                    result->presentationTimes.push_back({packet->pts * base.num, base.den});
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
    }
    avformat_close_input(&context);
    return result;
}

}  // namespace qtr::platform
