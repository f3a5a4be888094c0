#include "platform/media/MovieProbe.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/media/FfmpegFile.h"

namespace qtr::platform {

std::optional<MovieTracks> probeMovieTracks(const std::filesystem::path& file, std::string& error) {
    AVFormatContext* context = nullptr;
    if (const int rc = avformat_open_input(&context, file.c_str(), nullptr, nullptr); rc < 0) {
        error = ffmpeg::errorText(rc);
        return std::nullopt;
    }
    std::optional<MovieTracks> tracks;
    if (const int rc = avformat_find_stream_info(context, nullptr); rc < 0) {
        error = ffmpeg::errorText(rc);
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
    avformat_close_input(&context);
    return tracks;
}

}  // namespace qtr::platform
