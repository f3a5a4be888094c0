#include "platform/media/TrimExporter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/media/FfmpegFile.h"
#include "platform/media/HevcEncoder.h"

namespace qtr::platform {

namespace {

using ffmpeg::errorText;

std::string describe(const char* what, int code) { return std::string(what) + ": " + trimErrorReason(code); }

// Decoded sound waiting for the cut point: planar float samples starting at `first`.
struct PendingSound {
    std::int64_t first = 0;
    int samples = 0;
    std::vector<std::vector<float>> planes;
};

}  // namespace

std::string trimErrorReason(int code) {
    switch (code) {
    case AVERROR(ENOMEM): return "there is not enough memory free";
    // What a thread that cannot be started answers (its stack finds no room).
    case AVERROR(EAGAIN):
        return "the system had no room to start it (too little memory is free, or too many programs are running)";
    case AVERROR(ENOSPC): return "the disk is full";
    case AVERROR(EDQUOT): return "the disk quota is used up";
    case AVERROR(ENOENT): return "it is no longer there";
    case AVERROR(EEXIST): return "something else is there";
    case AVERROR(EACCES):
    case AVERROR(EPERM): return "permission was refused";
    case AVERROR(EROFS): return "the disk is read-only";
    case AVERROR(EIO): return "the disk reported an error";
    case AVERROR_INVALIDDATA: return "it is damaged or is not a movie";
    default: return errorText(code);
    }
}

std::optional<MovieInfo> probeMovie(const std::string& path, std::string* error) {
    AVFormatContext* in = nullptr;
    int rc = avformat_open_input(&in, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
        if (error) *error = describe("cannot open the movie", rc);
        return std::nullopt;
    }
    rc = avformat_find_stream_info(in, nullptr);
    if (rc < 0) {
        if (error) *error = describe("cannot read the movie's streams", rc);
        avformat_close_input(&in);
        return std::nullopt;
    }
    MovieInfo info;
    const int v = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int a = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    info.hasVideo = v >= 0;
    info.hasAudio = a >= 0;
    if (v >= 0) {
        info.width = in->streams[v]->codecpar->width;
        info.height = in->streams[v]->codecpar->height;
    }
    if (in->duration != AV_NOPTS_VALUE) info.duration = double(in->duration) / AV_TIME_BASE;
    else if (v >= 0 && in->streams[v]->duration != AV_NOPTS_VALUE)
        info.duration = in->streams[v]->duration * av_q2d(in->streams[v]->time_base);
    avformat_close_input(&in);
    return info;
}

struct TrimExporter::Run {
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr;
    AVCodecContext* vdec = nullptr;
    AVCodecContext* venc = nullptr;
    AVCodecContext* adec = nullptr;
    AVCodecContext* aenc = nullptr;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVFrame* converted = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    AVPacket* encoded = av_packet_alloc();
    int vin = -1, ain = -1;
    AVStream* vout = nullptr;
    AVStream* aout = nullptr;
    std::string tempPath;
    bool opened = false;

    ~Run() {
        if (out) {
            if (opened) avio_closep(&out->pb);
            avformat_free_context(out);
        }
        avformat_close_input(&in);
        avcodec_free_context(&vdec);
        avcodec_free_context(&venc);
        avcodec_free_context(&adec);
        avcodec_free_context(&aenc);
        sws_freeContext(sws);
        swr_free(&swr);
        if (fifo) av_audio_fifo_free(fifo);
        av_frame_free(&frame);
        av_frame_free(&converted);
        av_packet_free(&packet);
        av_packet_free(&encoded);
        if (!tempPath.empty()) ::unlink(tempPath.c_str());
    }
};

TrimExporter::TrimExporter(TrimRequest request) : request_(std::move(request)) {}
TrimExporter::~TrimExporter() = default;

std::string TrimExporter::error() const {
    std::lock_guard lock(errorMutex_);
    return error_;
}

TrimStatus TrimExporter::finish(TrimStatus status, std::string error) {
    {
        std::lock_guard lock(errorMutex_);
        error_ = std::move(error);
    }
    if (status == TrimStatus::completed) progress_.store(1.0);
    status_.store(status);
    return status;
}

TrimStatus TrimExporter::run() {
    status_.store(TrimStatus::exporting);
    // The encoders' closing statistics are not ours to print.
    if (av_log_get_level() == AV_LOG_INFO) av_log_set_level(AV_LOG_WARNING);
    const TrimRequest& rq = request_;
    if (!std::isfinite(rq.start) || !std::isfinite(rq.end) || rq.start < 0 || rq.start >= rq.end)
        return finish(TrimStatus::cannotExport, "the part to keep is not a range of the movie");

    Run r;
    int rc = avformat_open_input(&r.in, rq.source.c_str(), nullptr, nullptr);
    if (rc < 0) return finish(TrimStatus::cannotExport, describe("the movie cannot be opened", rc));
    rc = avformat_find_stream_info(r.in, nullptr);
    if (rc < 0) return finish(TrimStatus::cannotExport, describe("the movie cannot be read", rc));
    r.vin = av_find_best_stream(r.in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (r.vin < 0) return finish(TrimStatus::cannotExport, "the movie has no video");
    r.ain = av_find_best_stream(r.in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVStream* vs = r.in->streams[r.vin];
    double duration = r.in->duration != AV_NOPTS_VALUE ? double(r.in->duration) / AV_TIME_BASE : 0;
    if (duration <= 0 && vs->duration != AV_NOPTS_VALUE) duration = vs->duration * av_q2d(vs->time_base);
    double end = rq.end;
    if (duration > 0 && end > duration) end = duration;  // past the end: to the end
    if (duration > 0 && rq.start >= end)
        return finish(TrimStatus::cannotExport, "the range starts at or after the end of the movie");

    // Video decoder and HEVC encoder.
    const AVCodec* vdecCodec = avcodec_find_decoder(vs->codecpar->codec_id);
    if (!vdecCodec) return finish(TrimStatus::cannotExport, "the movie's video is in a format this system cannot read");
    r.vdec = avcodec_alloc_context3(vdecCodec);
    avcodec_parameters_to_context(r.vdec, vs->codecpar);
    r.vdec->pkt_timebase = vs->time_base;
    r.vdec->thread_count = 0;
    if ((rc = avcodec_open2(r.vdec, vdecCodec, nullptr)) < 0)
        return finish(TrimStatus::cannotExport, describe("the movie's video cannot be read", rc));
    const AVCodec* hevc = avcodec_find_encoder_by_name("libx265");
    if (!hevc)
        return finish(TrimStatus::failed, "this system has no HEVC encoder (libx265) to write the trimmed movie with");

    // Output under a temporary name beside the destination.
    const std::filesystem::path dest(rq.destination);
    const std::filesystem::path folder = dest.has_parent_path() ? dest.parent_path() : std::filesystem::path(".");
    std::string pattern = (folder / ("." + dest.filename().string() + ".trimming-XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        const int error = AVERROR(errno);
        return finish(TrimStatus::failed,
                      "nothing can be written in " + folder.string() + ": " + trimErrorReason(error));
    }
    // mkstemp makes the file private; the finished movie gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    r.tempPath = pattern;
    rc = avformat_alloc_output_context2(&r.out, nullptr, rq.quickTime ? "mov" : "mp4", r.tempPath.c_str());
    if (rc < 0 || !r.out) return finish(TrimStatus::failed, describe("the trimmed movie cannot be made", rc));

    r.venc = avcodec_alloc_context3(hevc);
    r.venc->width = r.vdec->width;
    r.venc->height = r.vdec->height;
    r.venc->pix_fmt = AV_PIX_FMT_YUV420P;
    r.venc->sample_aspect_ratio = r.vdec->sample_aspect_ratio;
    r.venc->time_base = vs->time_base;
    r.venc->framerate = av_guess_frame_rate(r.in, vs, nullptr);
    r.venc->color_primaries = r.vdec->color_primaries;
    r.venc->color_trc = r.vdec->color_trc;
    r.venc->colorspace = r.vdec->colorspace;
    r.venc->color_range = r.vdec->color_range;
    r.venc->codec_tag = MKTAG('h', 'v', 'c', '1');
    if (r.out->oformat->flags & AVFMT_GLOBALHEADER) r.venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // A worker for each processor, as the encoder would start, or as many as there is room
    // for: a trim on fewer threads is slower, not worse. Beside the encoder's room, the
    // decoder's threads take their arenas once they decode, and hold a picture or two each;
    // and the sound's.
    const std::size_t pictureBytes = static_cast<std::size_t>(std::max(1, r.vdec->width)) *
                                     static_cast<std::size_t>(std::max(1, r.vdec->height)) * 4;
    const std::size_t decoders = static_cast<std::size_t>(std::max(1, r.vdec->thread_count));
    const std::size_t besides = (std::size_t{32} << 20) + decoders * (kThreadArenaBytes + 2 * pictureBytes);
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    HevcThreads threads = hevcThreadsFor(processors, r.venc->height);
    const auto fits = [&](const HevcThreads& t) {
        return haveAddressSpace(hevcRoomNeeded(r.venc->width, r.venc->height, t, rq.x265Preset) + besides);
    };
    while (threads.pool > 1 && !fits(threads)) threads = hevcThreadsFor(threads.pool - 1, r.venc->height);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", rq.x265Preset.c_str(), 0);
    av_dict_set(&options, "crf", std::to_string(rq.x265Crf).c_str(), 0);
    av_dict_set(&options, "x265-params", ("log-level=error:" + hevcThreadParams(threads)).c_str(), 0);
    rc = openHevcEncoder(r.venc, hevc, &options, threads, rq.x265Preset, besides);
    av_dict_free(&options);
    if (rc < 0) return finish(TrimStatus::failed, describe("the HEVC encoder cannot start", rc));
    r.vout = avformat_new_stream(r.out, nullptr);
    avcodec_parameters_from_context(r.vout->codecpar, r.venc);
    r.vout->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    r.vout->time_base = r.venc->time_base;
    r.vout->avg_frame_rate = r.venc->framerate;

    // Sound: decoded, converted to planar float at the same rate, re-encoded as AAC.
    int rate = 0, channels = 0;
    if (r.ain >= 0) {
        AVStream* as = r.in->streams[r.ain];
        const AVCodec* adecCodec = avcodec_find_decoder(as->codecpar->codec_id);
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!adecCodec || !aac)
            return finish(TrimStatus::failed,
                          "the movie's sound is in a format this system cannot read, or it has no AAC encoder");
        r.adec = avcodec_alloc_context3(adecCodec);
        avcodec_parameters_to_context(r.adec, as->codecpar);
        r.adec->pkt_timebase = as->time_base;
        if ((rc = avcodec_open2(r.adec, adecCodec, nullptr)) < 0)
            return finish(TrimStatus::failed, describe("the movie's sound cannot be read", rc));
        if (r.adec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&r.adec->ch_layout, r.adec->ch_layout.nb_channels);
        rate = r.adec->sample_rate;
        channels = std::min(2, r.adec->ch_layout.nb_channels);
        r.aenc = avcodec_alloc_context3(aac);
        r.aenc->sample_fmt = AV_SAMPLE_FMT_FLTP;
        r.aenc->sample_rate = rate;
        av_channel_layout_default(&r.aenc->ch_layout, channels);
        r.aenc->bit_rate = 192000;
        r.aenc->time_base = AVRational{1, rate};
        if (r.out->oformat->flags & AVFMT_GLOBALHEADER) r.aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((rc = avcodec_open2(r.aenc, aac, nullptr)) < 0)
            return finish(TrimStatus::failed, describe("the AAC encoder cannot start", rc));
        rc = swr_alloc_set_opts2(&r.swr, &r.aenc->ch_layout, AV_SAMPLE_FMT_FLTP, rate, &r.adec->ch_layout,
                                 r.adec->sample_fmt, rate, 0, nullptr);
        if (rc < 0 || swr_init(r.swr) < 0) return finish(TrimStatus::failed, "the movie's sound cannot be converted");
        r.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, 4096);
        r.aout = avformat_new_stream(r.out, nullptr);
        avcodec_parameters_from_context(r.aout->codecpar, r.aenc);
        r.aout->time_base = r.aenc->time_base;
    }

    if ((rc = avio_open(&r.out->pb, r.tempPath.c_str(), AVIO_FLAG_WRITE)) < 0)
        return finish(TrimStatus::failed, describe("the trimmed movie cannot be written", rc));
    r.opened = true;
    if ((rc = avformat_write_header(r.out, nullptr)) < 0)
        return finish(TrimStatus::failed, describe("the trimmed movie cannot be written", rc));

    if (rq.start > 0) {
        const std::int64_t target = av_rescale_q(std::llround(rq.start * AV_TIME_BASE), AV_TIME_BASE_Q, vs->time_base);
        av_seek_frame(r.in, r.vin, target, AVSEEK_FLAG_BACKWARD);  // on failure: from the beginning
    }

    const double eps = 1e-6;
    std::int64_t t0 = AV_NOPTS_VALUE;  // the first kept frame, in the video stream's time base
    double t0Seconds = 0, lastVideoTime = -1;
    bool videoDone = false, soundDone = r.ain < 0;
    std::int64_t soundOut = 0, endSample = 0, firstSample = 0, soundEndSample = 0;
    std::deque<PendingSound> pending;
    std::string failure;

    auto writePackets = [&](AVCodecContext* enc, AVStream* stream) -> bool {
        while (true) {
            const int got = avcodec_receive_packet(enc, r.encoded);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) {
                failure = describe("the trimmed movie cannot be encoded", got);
                return false;
            }
            av_packet_rescale_ts(r.encoded, enc->time_base, stream->time_base);
            r.encoded->stream_index = stream->index;
            const int written = av_interleaved_write_frame(r.out, r.encoded);
            if (written < 0) {
                failure = describe("the trimmed movie cannot be written", written);
                return false;
            }
        }
    };
    auto encodeSound = [&](bool flush) -> bool {
        const int size = r.aenc->frame_size > 0 ? r.aenc->frame_size : 1024;
        while (av_audio_fifo_size(r.fifo) >= size || (flush && av_audio_fifo_size(r.fifo) > 0)) {
            const int n = std::min(size, av_audio_fifo_size(r.fifo));
            av_frame_unref(r.converted);
            r.converted->nb_samples = n;
            r.converted->format = AV_SAMPLE_FMT_FLTP;
            r.converted->sample_rate = rate;
            av_channel_layout_copy(&r.converted->ch_layout, &r.aenc->ch_layout);
            av_frame_get_buffer(r.converted, 0);
            av_audio_fifo_read(r.fifo, reinterpret_cast<void**>(r.converted->data), n);
            r.converted->pts = soundOut;
            soundOut += n;
            if (avcodec_send_frame(r.aenc, r.converted) < 0 || !writePackets(r.aenc, r.aout)) return false;
        }
        return true;
    };
    // Keeps the samples of `s` inside [first, end) once the cut point is known.
    auto keepSound = [&](const PendingSound& s) {
        const std::int64_t from = std::max<std::int64_t>(s.first, firstSample);
        const std::int64_t to = std::min<std::int64_t>(s.first + s.samples, endSample);
        soundEndSample = std::max<std::int64_t>(soundEndSample, s.first + s.samples);
        if (s.first + s.samples >= endSample) soundDone = true;
        if (to <= from) return;
        std::vector<void*> planes;
        for (const auto& p : s.planes) planes.push_back(const_cast<float*>(p.data() + (from - s.first)));
        av_audio_fifo_write(r.fifo, planes.data(), int(to - from));
    };
    auto takeVideoFrame = [&]() -> bool {
        std::int64_t ts = r.frame->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = r.frame->pts;
        if (ts == AV_NOPTS_VALUE) return true;
        const double t = ts * av_q2d(vs->time_base);
        if (t < rq.start - eps) return true;
        if (t >= end - eps) {
            videoDone = true;
            return true;
        }
        if (t0 == AV_NOPTS_VALUE) {
            t0 = ts;
            t0Seconds = t;
            if (rate > 0) {
                firstSample = std::llround(t0Seconds * rate);
                endSample = std::llround(end * rate);
                for (const auto& s : pending) keepSound(s);
                pending.clear();
            }
        }
        lastVideoTime = t;
        AVFrame* picture = r.frame;
        if (r.frame->format != AV_PIX_FMT_YUV420P || r.frame->width != r.venc->width ||
            r.frame->height != r.venc->height) {
            r.sws = sws_getCachedContext(r.sws, r.frame->width, r.frame->height, AVPixelFormat(r.frame->format),
                                         r.venc->width, r.venc->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                         nullptr, nullptr);
            av_frame_unref(r.converted);
            r.converted->format = AV_PIX_FMT_YUV420P;
            r.converted->width = r.venc->width;
            r.converted->height = r.venc->height;
            av_frame_get_buffer(r.converted, 0);
            sws_scale(r.sws, r.frame->data, r.frame->linesize, 0, r.frame->height, r.converted->data,
                      r.converted->linesize);
            picture = r.converted;
        }
        picture->pts = ts - t0;
        picture->pict_type = AV_PICTURE_TYPE_NONE;
        if (avcodec_send_frame(r.venc, picture) < 0 || !writePackets(r.venc, r.vout)) {
            if (failure.empty()) failure = "the HEVC encoder refused a picture";
            return false;
        }
        frames_.fetch_add(1);
        progress_.store(std::clamp((t - t0Seconds) / std::max(1e-9, end - t0Seconds), 0.0, 0.999));
        return true;
    };
    auto takeSoundFrame = [&]() -> bool {
        if (r.frame->pts == AV_NOPTS_VALUE) return true;
        PendingSound s;
        s.first = av_rescale_q(r.frame->pts, r.in->streams[r.ain]->time_base, AVRational{1, rate});
        s.samples = r.frame->nb_samples;
        s.planes.assign(channels, std::vector<float>(s.samples));
        std::vector<std::uint8_t*> outPlanes;
        for (auto& p : s.planes) outPlanes.push_back(reinterpret_cast<std::uint8_t*>(p.data()));
        const int got = swr_convert(r.swr, outPlanes.data(), s.samples, const_cast<const std::uint8_t**>(r.frame->extended_data),
                                    r.frame->nb_samples);
        if (got < 0) {
            failure = describe("the movie's sound cannot be converted", got);
            return false;
        }
        s.samples = got;
        if (t0 == AV_NOPTS_VALUE) {
            pending.push_back(std::move(s));
            return true;
        }
        keepSound(s);
        return encodeSound(false);
    };
    auto drain = [&](AVCodecContext* dec, bool video) -> bool {
        while (true) {
            const int got = avcodec_receive_frame(dec, r.frame);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) {
                failure =
                    describe(video ? "the movie's video cannot be read" : "the movie's sound cannot be read", got);
                return false;
            }
            const bool ok = video ? (videoDone || takeVideoFrame()) : (soundDone || takeSoundFrame());
            av_frame_unref(r.frame);
            if (!ok) return false;
        }
    };

    bool sourceEnded = false;
    while (!(videoDone && soundDone)) {
        if (cancelled_.load()) return finish(TrimStatus::cancelled, "the export was cancelled");
        rc = av_read_frame(r.in, r.packet);
        if (rc == AVERROR_EOF) {
            sourceEnded = true;
            break;
        }
        if (rc < 0) return finish(TrimStatus::failed, describe("the movie cannot be read", rc));
        bool ok = true;
        if (r.packet->stream_index == r.vin && !videoDone) {
            rc = avcodec_send_packet(r.vdec, r.packet);
            if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA)
                ok = false, failure = describe("cannot decode the video", rc);
            if (ok) ok = drain(r.vdec, true);
        } else if (r.packet->stream_index == r.ain && !soundDone) {
            rc = avcodec_send_packet(r.adec, r.packet);
            if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA)
                ok = false, failure = describe("cannot decode the sound", rc);
            if (ok) ok = drain(r.adec, false);
        }
        av_packet_unref(r.packet);
        if (!ok) return finish(TrimStatus::failed, failure);
    }
    if (sourceEnded) {
        avcodec_send_packet(r.vdec, nullptr);
        if (!drain(r.vdec, true)) return finish(TrimStatus::failed, failure);
        if (r.adec) {
            avcodec_send_packet(r.adec, nullptr);
            if (!drain(r.adec, false)) return finish(TrimStatus::failed, failure);
        }
    }
    if (frames_.load() == 0 || t0 == AV_NOPTS_VALUE)
        return finish(TrimStatus::failed, "the movie has no picture in that part (is it damaged or cut short?)");
    // The picture stopped before the range's end: normal when the sound went on to it (a
    // recording's sound ends a little after its last picture, and a range up to the movie's
    // end reaches the sound's end); otherwise only a missing last frame is.
    // (A movie's duration is rounded up, to the millisecond: the sound may end just short of it.)
    const double frameTime = r.venc->framerate.num > 0 ? av_q2d(av_inv_q(r.venc->framerate)) : 0.1;
    const bool soundReachedEnd =
        r.ain >= 0 && rate > 0 && (soundDone || double(soundEndSample) / rate + frameTime >= end - eps);
    if (!videoDone && !soundReachedEnd) {
        if (lastVideoTime + 1.5 * frameTime < end - eps)
            return finish(TrimStatus::failed, "the movie's picture ends at " + std::to_string(lastVideoTime) +
                                                  " s, before the part to keep does (is it cut short?)");
    }
    if (r.aenc && !encodeSound(true)) return finish(TrimStatus::failed, failure);
    avcodec_send_frame(r.venc, nullptr);
    if (!writePackets(r.venc, r.vout)) return finish(TrimStatus::failed, failure);
    if (r.aenc) {
        avcodec_send_frame(r.aenc, nullptr);
        if (!writePackets(r.aenc, r.aout)) return finish(TrimStatus::failed, failure);
    }
    if ((rc = av_write_trailer(r.out)) < 0)
        return finish(TrimStatus::failed, describe("the trimmed movie cannot be finished", rc));
    r.opened = false;
    if ((rc = avio_closep(&r.out->pb)) < 0)
        return finish(TrimStatus::failed, describe("the trimmed movie cannot be finished", rc));
    if (cancelled_.load()) return finish(TrimStatus::cancelled, "the export was cancelled");
    if (::renameat2(AT_FDCWD, r.tempPath.c_str(), AT_FDCWD, rq.destination.c_str(), RENAME_NOREPLACE) != 0) {
        const int error = AVERROR(errno);
        return finish(TrimStatus::failed,
                      "the trimmed movie cannot be put at " + rq.destination + ": " + trimErrorReason(error));
    }
    r.tempPath.clear();  // now the destination: kept
    return finish(TrimStatus::completed, {});
}

}  // namespace qtr::platform
