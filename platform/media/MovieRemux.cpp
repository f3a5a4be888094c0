#include "platform/media/MovieRemux.h"

#include <cstdio>
#include <random>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/media/FfmpegFile.h"

namespace qtr::platform {
namespace {

std::string temporaryNameBeside(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
    std::random_device random;
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", random());
    return folder + "." + name + ".finishing-" + tag + extension;
}

struct InputCloser {
    AVFormatContext* context = nullptr;
    ~InputCloser() { avformat_close_input(&context); }
};
struct OutputCloser {
    AVFormatContext* context = nullptr;
    ~OutputCloser() { avformat_free_context(context); }
};

bool copyPackets(const std::string& source, AVFormatContext* out, bool m4vBrand, bool faststart) {
    InputCloser in;
    if (avformat_open_input(&in.context, source.c_str(), nullptr, nullptr) < 0) return false;
    if (avformat_find_stream_info(in.context, nullptr) < 0) return false;
    std::vector<int> map(in.context->nb_streams, -1);
    for (unsigned i = 0; i < in.context->nb_streams; ++i) {
        const AVStream* s = in.context->streams[i];
        if (s->codecpar->codec_type != AVMEDIA_TYPE_VIDEO && s->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        AVStream* o = avformat_new_stream(out, nullptr);
        if (!o || avcodec_parameters_copy(o->codecpar, s->codecpar) < 0) return false;
        // Keep the tags the first pass chose ("hvc1", the ProRes profiles) where the muxer
        // takes them; let it choose otherwise.
        if (avformat_query_codec(out->oformat, o->codecpar->codec_id, o->codecpar->codec_tag) != 1)
            o->codecpar->codec_tag = 0;
        o->time_base = s->time_base;
        o->avg_frame_rate = s->avg_frame_rate;
        o->sample_aspect_ratio = s->sample_aspect_ratio;
        map[i] = o->index;
    }
    AVDictionary* options = nullptr;
    if (faststart) av_dict_set(&options, "movflags", "faststart+write_colr", 0);
    else av_dict_set(&options, "movflags", "write_colr", 0);
    if (m4vBrand) av_dict_set(&options, "brand", "M4V ", 0);
    const int header = avformat_write_header(out, &options);
    av_dict_free(&options);
    if (header < 0) return false;
    AVPacket* packet = av_packet_alloc();
    if (!packet) return false;
    bool ok = true;
    while (av_read_frame(in.context, packet) >= 0) {
        const int target = map[packet->stream_index];
        if (target >= 0) {
            av_packet_rescale_ts(packet, in.context->streams[packet->stream_index]->time_base,
                                 out->streams[target]->time_base);
            packet->stream_index = target;
            packet->pos = -1;
            if (av_interleaved_write_frame(out, packet) < 0) {
                ok = false;
                break;
            }
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (av_write_trailer(out) < 0) ok = false;
    return ok;
}

}  // namespace

bool remuxToRegularMovie(const std::string& path, const char* muxer, bool m4vBrand, bool faststart, ino_t& inode,
                         dev_t& device) {
    const std::string temporary = temporaryNameBeside(path);
    const int fd = ffmpeg::createExclusive(temporary);
    if (fd < 0) return false;
    bool ok = false;
    {
        ffmpeg::FileSink sink(fd);
        OutputCloser out;
        if (sink.context() && avformat_alloc_output_context2(&out.context, nullptr, muxer, temporary.c_str()) >= 0) {
            out.context->pb = sink.context();
            out.context->flags |= AVFMT_FLAG_CUSTOM_IO;
            ok = copyPackets(path, out.context, m4vBrand, faststart);
        }
        if (sink.close() < 0) ok = false;
    }
    struct stat st {
    }, made{};
    if (ok && ::stat(temporary.c_str(), &made) == 0 && ::stat(path.c_str(), &st) == 0 && st.st_ino == inode &&
        st.st_dev == device && ::rename(temporary.c_str(), path.c_str()) == 0) {
        inode = made.st_ino;
        device = made.st_dev;
        return true;
    }
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace qtr::platform
