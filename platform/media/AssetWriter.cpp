#include "platform/media/AssetWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
}

#include "platform/media/FfmpegFile.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/HevcEncoder.h"
#include "platform/media/PictureUpdate.h"
#include "platform/media/VideoEncoderSetup.h"
#include "platform/media/MovieRemux.h"

namespace qtr::platform {

using ffmpeg::errorText;

namespace {

// A killed recorder loses at most one fragment: half a second.
constexpr std::int64_t kMaxFragmentMicroseconds = 500'000;
constexpr std::int64_t kMaxSilenceSeconds = 30;
// How far the sound may lie from its buffers' times before the writer moves it a frame,
// and past which it is a gap (silence) or an overlap (left out) instead.
constexpr std::int64_t kFollowToleranceMilliseconds = 5;
constexpr std::int64_t kFollowLimitMilliseconds = 10;

bool containerAccepts(MovieFileType type, const AssetWriterInput& input) {
    if (input.mediaType() == AssetWriterInput::MediaType::audio) return true;
    if (type == MovieFileType::appleM4A) return false;
    if (type == MovieFileType::quickTimeMovie) return true;
    return findCodec(input.videoSettings().codec)->proResProfile < 0;  // MPEG-4 carries no ProRes
}

const char* muxerName(MovieFileType type) {
    switch (type) {
        case MovieFileType::quickTimeMovie: return "mov";
        case MovieFileType::mpeg4:
        case MovieFileType::appleM4V: return "mp4";
        case MovieFileType::appleM4A: return "ipod";
    }
    return "mov";
}

int evenSize(double value) {
    if (!std::isfinite(value) || value < 2) return 0;
    if (value > 16384) return 0;
    return static_cast<int>(value) & ~1;
}

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

}  // namespace

std::string_view appendResultDescription(AppendResult result) {
    switch (result) {
        case AppendResult::appended: return "appended";
        case AppendResult::notReady: return "the input is not ready for more media data";
        case AppendResult::notWriting: return "the writer is not writing";
        case AppendResult::sessionNotStarted: return "no session has been started";
        case AppendResult::beforeSessionStart: return "the presentation time lies before the session start";
        case AppendResult::timestampNotIncreasing: return "the presentation time is not later than the previous one";
        case AppendResult::invalidBuffer: return "the buffer holds no media or has no valid time";
        case AppendResult::formatMismatch: return "the buffer's format differs from the input's";
    }
    return "unknown";
}

// ---------------------------------------------------------------------------------------

struct Track {
    std::shared_ptr<AssetWriterInput> input;
    const CodecChoice* codec = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    std::size_t capacity = 8;

    // Guarded by Impl::mutex.
    std::deque<std::variant<VideoSampleBuffer, AudioSampleBuffer>> queue;
    bool finished = false;
    bool workerDone = false;
    std::int64_t lastTicks = INT64_MIN;  // the previous append, in the track's time base

    // Worker-thread state.
    std::thread worker;
    std::unique_ptr<FrameConverter> converter;
    std::optional<PictureUpdatePlanner> planner;  // which rows of `picture` each frame converts
    std::vector<std::uint8_t> scaled;  // an output-size BGRA picture for fitted sources
    std::optional<VideoSampleBuffer> pending;
    std::int64_t pendingTicks = 0;
    std::int64_t lastDuration = 0;
    std::map<std::int64_t, std::int64_t> durations;  // pts -> duration of frames in the encoder
    FramePtr picture;  // the encoder's input picture, reused frame after frame
    AVAudioFifo* fifo = nullptr;
    // The sound's time line counts frames from the session start. Its first
    // `primingLeft` frames are never fed to the encoder: the decoder plays its priming in
    // their place, so every later frame is heard at its own time (see openAudioEncoder).
    std::int64_t samplesQueued = 0;  // the time line's next frame
    std::int64_t samplesEncoded = 0;  // the time line's frame at the head of the fifo
    std::int64_t primingLeft = 0;
    bool soundStarted = false;

    ~Track() {
        if (fifo) av_audio_fifo_free(fifo);
        avcodec_free_context(&encoder);
    }
};

struct AssetWriter::Impl {
    std::string path;
    MovieFileType type = MovieFileType::mpeg4;
    int fd = -1;
    ino_t inode = 0;
    dev_t device = 0;

    mutable std::mutex mutex;
    std::condition_variable queueChanged;
    AssetWriterStatus status = AssetWriterStatus::unknown;
    std::optional<WriterError> error;
    std::optional<MediaTime> sessionStart;
    bool optimizeForNetworkUse = false;
    std::int64_t fragmentMicroseconds = kMaxFragmentMicroseconds;
    std::int64_t failWritesAfter = -1;
    bool aborting = false;
    bool anythingWritten = false;
    std::vector<std::unique_ptr<Track>> tracks;

    std::mutex muxMutex;
    AVFormatContext* format = nullptr;
    std::unique_ptr<ffmpeg::FileSink> sink;
    std::int64_t lastLinkCheck = 0;
    std::thread finisher;

    ~Impl() {
        if (format) avformat_free_context(format);
    }

    void fail(WriterError e) {
        {
            std::lock_guard lock(mutex);
            if (status == AssetWriterStatus::writing || status == AssetWriterStatus::unknown) {
                status = AssetWriterStatus::failed;
                if (!error) error = std::move(e);
            }
        }
        queueChanged.notify_all();
    }

    bool failed() const {
        std::lock_guard lock(mutex);
        return status == AssetWriterStatus::failed || aborting;
    }

    // Writes one packet; the mov muxer keeps each track's samples apart within a fragment,
    // so tracks need no interleaving here. Once the writer has failed nothing more is
    // written: the file keeps what it had.
    bool mux(AVPacket* packet, Track& track) {
        packet->stream_index = track.stream->index;
        av_packet_rescale_ts(packet, track.encoder->time_base, track.stream->time_base);
        std::lock_guard lock(muxMutex);
        if (failed()) return false;
        const int result = av_write_frame(format, packet);
        if (result < 0) {
            // Cut back before the failure is told: whoever sees the writer failed may read
            // the file at once (a failed writer's finish does not wait for the workers).
            keepWholeFragments();
            // The file's path says which disk it is when that disk is full.
            fail({result, "Could not write to the movie file " + path + ": " + errorText(result)});
            return false;
        }
        // A file whose last name is gone cannot be finished; say so now, not at stop.
        const std::int64_t now = hostTimeNanoseconds();
        if (now - lastLinkCheck > 500'000'000) {
            lastLinkCheck = now;
            struct stat st {};
            if (fstat(sink->fd(), &st) == 0 && st.st_nlink == 0) {
                fail({WriterError::kFileRemoved, "The movie file was removed while recording"});
                return false;
            }
        }
        return true;
    }

    bool drainEncoder(Track& track) {
        PacketPtr packet(av_packet_alloc());
        if (!packet) {
            fail({AVERROR(ENOMEM), "Out of memory for an encoded packet"});
            return false;
        }
        for (;;) {
            const int r = avcodec_receive_packet(track.encoder, packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) {
                fail({r, "The encoder failed: " + errorText(r)});
                return false;
            }
            if (track.input->mediaType() == AssetWriterInput::MediaType::video) {
                const auto it = track.durations.find(packet->pts);
                if (it != track.durations.end()) {
                    packet->duration = it->second;
                    track.durations.erase(it);
                }
            }
            if (!mux(packet.get(), track)) return false;
            av_packet_unref(packet.get());
        }
    }

    bool send(Track& track, AVFrame* frame) {
        const int r = avcodec_send_frame(track.encoder, frame);
        if (r < 0 && r != AVERROR_EOF) {
            fail({r, "The encoder refused a frame: " + errorText(r)});
            return false;
        }
        return drainEncoder(track);
    }

    // ---- video ----

    bool encodePendingFrame(Track& track, std::int64_t duration) {
        const VideoSampleBuffer& sample = *track.pending;
        const PixelBuffer& pixels = *sample.pixels;
        const int width = track.input->outputWidth(), height = track.input->outputHeight();
        // One picture serves every frame of the track: the encoder copies it or keeps a
        // reference, and then av_frame_make_writable gives it a buffer of its own (a copy of
        // the picture, so the rows a frame does not convert again still hold the frame
        // before). A new buffer per frame (megabytes, mapped afresh) faults in every page of it.
        bool kept = true;
        if (!track.picture) {
            kept = false;
            track.picture.reset(av_frame_alloc());
            if (track.picture) {
                track.picture->format = track.codec->pixelFormat;
                track.picture->width = width;
                track.picture->height = height;
            }
            if (!track.picture || av_frame_get_buffer(track.picture.get(), 0) < 0) {
                track.picture.reset();
                fail({AVERROR(ENOMEM), "Out of memory for a video frame"});
                return false;
            }
        } else if (av_frame_make_writable(track.picture.get()) < 0) {
            fail({AVERROR(ENOMEM), "Out of memory for a video frame"});
            return false;
        }
        AVFrame* frame = track.picture.get();
        const std::uint8_t* source = pixels.data();
        std::size_t stride = pixels.stride();
        const bool fits = pixels.width() >= width && pixels.width() <= width + 1 && pixels.height() >= height &&
                          pixels.height() <= height + 1;
        if (!fits) {
            // Another size than announced: fit it into the written picture.
            const std::size_t scaledStride = static_cast<std::size_t>(width) * 4;
            track.scaled.resize(scaledStride * static_cast<std::size_t>(height));
            track.converter->scaleAspectFit(pixels.data(), pixels.stride(), pixels.width(), pixels.height(),
                                            track.scaled.data(), scaledStride, width, height);
            source = track.scaled.data();
            stride = scaledStride;
        }
        PlanarImage image;
        for (int i = 0; i < 4; ++i) {
            image.planes[i] = frame->data[i];
            image.strides[i] = frame->linesize[i];
        }
        image.width = width;
        image.height = height;
        // A fitted source is another picture than the one its changed area describes.
        const auto bands = track.planner->plan(sample, width, height, track.codec->layout, kept && fits);
        if (bands) {
            track.converter->convertRows(source, stride, track.codec->layout, image, *bands);
            track.input->convertedInPart_.fetch_add(1, std::memory_order_relaxed);
        } else
            track.converter->convert(source, stride, track.codec->layout, image);
        frame->pts = track.pendingTicks;
        frame->color_range = track.encoder->color_range;
        frame->color_primaries = track.encoder->color_primaries;
        frame->color_trc = track.encoder->color_trc;
        frame->colorspace = track.encoder->colorspace;
        track.durations[frame->pts] = duration;
        track.lastDuration = duration;
        track.pending.reset();
        return send(track, frame);
    }

    bool processVideo(Track& track, VideoSampleBuffer sample, std::int64_t ticks) {
        if (track.pending && !encodePendingFrame(track, ticks - track.pendingTicks)) return false;
        track.pending = std::move(sample);
        track.pendingTicks = ticks;
        return true;
    }

    bool finishVideo(Track& track) {
        if (track.pending) {
            std::int64_t duration = 0;
            if (track.pending->duration.isValid() && track.pending->duration.value > 0)
                duration = av_rescale_q(track.pending->duration.nanoseconds(), {1, 1'000'000'000}, kVideoTimeBase);
            if (duration <= 0) duration = track.lastDuration;
            if (duration <= 0)
                duration = static_cast<std::int64_t>(90000 / std::max(1.0, track.input->videoSettings().expectedFrameRate));
            if (!encodePendingFrame(track, duration)) return false;
        }
        return true;
    }

    // ---- audio ----

    bool encodeAudioFrames(Track& track, bool flushing) {
        const int frameSize = track.encoder->frame_size > 0 ? track.encoder->frame_size : 1024;
        while (av_audio_fifo_size(track.fifo) >= frameSize || (flushing && av_audio_fifo_size(track.fifo) > 0)) {
            const int n = std::min(frameSize, av_audio_fifo_size(track.fifo));
            FramePtr frame(av_frame_alloc());
            if (!frame) {
                fail({AVERROR(ENOMEM), "Out of memory for an audio frame"});
                return false;
            }
            frame->format = track.encoder->sample_fmt;
            frame->nb_samples = n;
            frame->sample_rate = track.encoder->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &track.encoder->ch_layout);
            if (av_frame_get_buffer(frame.get(), 0) < 0) {
                fail({AVERROR(ENOMEM), "Out of memory for an audio frame"});
                return false;
            }
            av_audio_fifo_read(track.fifo, reinterpret_cast<void**>(frame->data), n);
            frame->pts = track.samplesEncoded;
            track.samplesEncoded += n;
            if (!send(track, frame.get())) return false;
        }
        return true;
    }

    // Puts `frames` frames of the planes (or silence when `planes` is null) on the sound's
    // time line: into the fifo, less what is still left of the priming.
    bool writeSamples(Track& track, const float* const* planes, std::int64_t frames, int channels) {
        const std::int64_t primed = std::min(track.primingLeft, frames);
        track.primingLeft -= primed;
        track.samplesQueued += primed;
        frames -= primed;
        if (frames <= 0) return true;
        std::vector<std::vector<float>> silence;
        std::vector<void*> pointers(static_cast<std::size_t>(channels));
        for (int c = 0; c < channels; ++c) {
            if (planes) {
                pointers[c] = const_cast<float*>(planes[c] + primed);
            } else {
                silence.emplace_back(static_cast<std::size_t>(frames), 0.0f);
                pointers[c] = silence.back().data();
            }
        }
        if (av_audio_fifo_write(track.fifo, pointers.data(), static_cast<int>(frames)) < frames) {
            fail({AVERROR(ENOMEM), "Out of memory for audio"});
            return false;
        }
        track.samplesQueued += frames;
        return encodeAudioFrames(track, false);
    }

    // Places a buffer whose first frame belongs at `position` (frames from the session
    // start). The first sound goes exactly there: silence before it (however long), or the
    // part before the session start left out. After that the buffers follow each other; a buffer that
    // lies between 5 and 10 ms off the end of the sound so far brings it one frame closer
    // (its first frame written twice, or left out), so the sound follows a device clock
    // that drifts against the host clock without audible steps (and times that wander by
    // less than 5 ms, as measured capture times do, change nothing); further off is a gap
    // (silence) or an overlap (left out).
    bool processAudio(Track& track, const AudioSampleBuffer& sample, std::int64_t position) {
        const int channels = sample.channels();
        const std::int64_t rate = track.encoder->sample_rate;
        const std::int64_t maxSilence = kMaxSilenceSeconds * rate;
        std::int64_t skip = 0;
        bool repeatFirst = false;
        const std::int64_t offset = position - track.samplesQueued;  // > 0: later than the sound so far
        const std::int64_t limit = rate * kFollowLimitMilliseconds / 1000;
        const std::int64_t tolerance = rate * kFollowToleranceMilliseconds / 1000;
        if (!track.soundStarted) {
            track.soundStarted = true;
            // A sound that joins late (a microphone whose stream started seconds into the
            // take) starts at its own time, however late: silence before it, a second at a
            // time so that a long wait takes no more memory than a short one.
            for (std::int64_t left = offset; left > 0; left -= rate)
                if (!writeSamples(track, nullptr, std::min(left, rate), channels)) return false;
            if (offset < 0) skip = std::min<std::int64_t>(-offset, sample.frameCount());
        } else if (offset > limit) {
            if (!writeSamples(track, nullptr, std::min(offset, maxSilence), channels)) return false;
        } else if (offset < -limit) {
            skip = std::min<std::int64_t>(-offset, sample.frameCount());
        } else if (offset > tolerance) {
            repeatFirst = true;
        } else if (offset < -tolerance) {
            skip = 1;
        }
        const std::int64_t frames = sample.frameCount() - skip;
        if (frames <= 0) return true;
        std::vector<const float*> planes(static_cast<std::size_t>(channels));
        for (int c = 0; c < channels; ++c) planes[c] = sample.channelData(c) + skip;
        if (repeatFirst && !writeSamples(track, planes.data(), 1, channels)) return false;
        return writeSamples(track, planes.data(), frames, channels);
    }

    // ---- threads ----

    void workerLoop(Track& track) {
        const bool video = track.input->mediaType() == AssetWriterInput::MediaType::video;
        bool ok = true;
        for (;;) {
            std::variant<VideoSampleBuffer, AudioSampleBuffer> item;
            {
                std::unique_lock lock(mutex);
                queueChanged.wait(lock, [&] { return aborting || !track.queue.empty() || track.finished; });
                if (aborting || (track.queue.empty() && track.finished)) break;
                item = std::move(track.queue.front());
                track.queue.pop_front();
            }
            queueChanged.notify_all();
            if (!ok) continue;  // after a failure, drain without work
            if (video) {
                auto& sample = std::get<VideoSampleBuffer>(item);
                const std::int64_t ticks = ticksOf(track, sample.presentationTime);
                ok = processVideo(track, std::move(sample), ticks);
            } else {
                const auto& sample = std::get<AudioSampleBuffer>(item);
                ok = processAudio(track, sample, ticksOf(track, sample.presentationTime()));
            }
        }
        if (ok && !failed()) {
            ok = video ? finishVideo(track) : encodeAudioFrames(track, true);
            if (ok) send(track, nullptr);  // flush the encoder
        }
        std::lock_guard lock(mutex);
        track.workerDone = true;
        queueChanged.notify_all();
    }

    std::int64_t ticksOf(const Track& track, MediaTime time) const {
        const MediaTime relative = time - *sessionStart;
        return av_rescale_q(relative.nanoseconds(), {1, 1'000'000'000}, track.encoder->time_base);
    }

    void finishOnThread(std::function<void()> completion) {
        for (auto& t : tracks)
            if (t->worker.joinable()) t->worker.join();
        bool ok = !failed();
        int result = 0;
        {
            std::lock_guard lock(muxMutex);
            result = av_write_trailer(format);
            // The trailer's last bytes may still sit in FFmpeg's buffer: a disk that fills
            // up on that flush leaves a cut box at the end just as a failed packet does.
            if (result >= 0) {
                avio_flush(sink->context());
                if (sink->context()->error < 0) result = sink->context()->error;
            }
            if (result < 0) keepWholeFragments();  // the last fragment did not reach the disk whole
            const int closed = sink->close();
            if (result >= 0) result = closed;
        }
        if (ok && result < 0) {
            fail({result, "Could not finish the movie file: " + errorText(result)});
            ok = false;
        }
        if (ok && !stillOurFile()) {
            fail({WriterError::kFileRemoved, "The movie file was removed or replaced while recording"});
            ok = false;
        }
        if (ok) {
            // The fragmented file plays everywhere FFmpeg does; some editors want a regular
            // one. When the rewrite fails the fragmented file stays and still counts.
            // The regular movie is then the file that is ours.
            ino_t finishedInode = inode;
            dev_t finishedDevice = device;
            remuxToRegularMovie(path, muxerName(type), type == MovieFileType::appleM4V, optimizeForNetworkUse,
                                finishedInode, finishedDevice);
            std::lock_guard lock(mutex);
            inode = finishedInode;
            device = finishedDevice;
            if (status == AssetWriterStatus::writing) status = AssetWriterStatus::completed;
        }
        if (completion) completion();
    }

    // A write failed (a full disk, say) and may have left part of a fragment at the end of
    // the file, whose frames do not decode: the file is cut back to its last whole
    // fragment. Called with muxMutex held, after which nothing more is written.
    void keepWholeFragments() {
        if (!sink) return;
        const std::int64_t kept = sink->cutToWholeFragments();
        if (kept < 0)
            std::fprintf(stderr, "qtr: could not cut %s back to its last whole fragment: %s\n", path.c_str(),
                         errorText(static_cast<int>(kept)).c_str());
    }

    bool stillOurFile() const {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && st.st_ino == inode && st.st_dev == device;
    }

    std::optional<bool> holdsMedia() const {
        ino_t ours = 0;
        dev_t on = 0;
        {
            std::lock_guard lock(mutex);
            ours = inode;
            on = device;
        }
        // Read through a descriptor of the file itself: whatever else may lie under its name
        // now (a link, a pipe, a device) is neither opened nor looked into.
        const auto isOurs = [&](const struct stat& st) {
            return S_ISREG(st.st_mode) && st.st_ino == ours && st.st_dev == on;
        };
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !isOurs(st)) return std::nullopt;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        std::optional<bool> holds;
        if (::fstat(fd, &st) == 0 && isOurs(st)) holds = ffmpeg::holdsWholeMedia(ffmpeg::readerOf(fd), st.st_size);
        ::close(fd);
        return holds;
    }

    bool openEncoder(Track& track);
    bool openAudioEncoder(Track& track);
};

bool AssetWriter::Impl::openEncoder(Track& track) {
    const auto& s = track.input->videoSettings();
    const AVCodec* codec = avcodec_find_encoder_by_name(track.codec->encoder);
    if (!codec) {
        error = WriterError{AVERROR_ENCODER_NOT_FOUND, std::string("No encoder ") + track.codec->encoder};
        return false;
    }
    track.encoder = avcodec_alloc_context3(codec);
    if (!track.encoder) {
        error = WriterError{AVERROR(ENOMEM), std::string("Out of memory for the ") + track.codec->encoder + " encoder"};
        return false;
    }
    AVCodecContext* c = track.encoder;
    c->width = track.input->outputWidth();
    c->height = track.input->outputHeight();
    const HevcThreads hevcThreads = hevcThreadsFor(std::max(1, s.encoderThreads), c->height);
    AVDictionary* options = setUpVideoEncoder(*c, s, *track.codec, hevcThreads);
    // A take is refused rather than recorded on fewer threads than it was asked for: it
    // would not keep up with its pictures.
    const int r = s.codec == "hvc1" ? openHevcEncoder(c, codec, &options, hevcThreads, kTakeHevcPreset)
                               : avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (r < 0) {
        error = WriterError{r, std::string("Could not open the ") + track.codec->encoder + " encoder: " + errorText(r)};
        return false;
    }
    track.converter = std::make_unique<FrameConverter>(std::clamp(s.encoderThreads, 1, 8));
    // A whole conversion at least once per key-frame interval (the encoder's default when
    // none was asked for; every two seconds of frames when the encoder names none either, as
    // the HEVC encoder does, which then picks its own).
    const int everyTwoSeconds = static_cast<int>(std::clamp(std::lround(2 * s.expectedFrameRate), 1l, 600l));
    track.planner.emplace(s.maxKeyFrameInterval ? *s.maxKeyFrameInterval : c->gop_size > 0 ? c->gop_size : everyTwoSeconds);
    return true;
}

bool AssetWriter::Impl::openAudioEncoder(Track& track) {
    const auto& s = track.input->audioSettings();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        error = WriterError{AVERROR_ENCODER_NOT_FOUND, "No AAC encoder"};
        return false;
    }
    track.encoder = avcodec_alloc_context3(codec);
    if (!track.encoder) {
        error = WriterError{AVERROR(ENOMEM), "Out of memory for the AAC encoder"};
        return false;
    }
    AVCodecContext* c = track.encoder;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = static_cast<int>(s.sampleRate);
    av_channel_layout_default(&c->ch_layout, s.channels);
    c->time_base = {1, c->sample_rate};
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int r = avcodec_open2(c, codec, nullptr);
    if (r < 0) {
        error = WriterError{r, "Could not open the AAC encoder: " + errorText(r)};
        return false;
    }
    // The decoder's first output is the encoder's priming (initial_padding frames), and a
    // fragmented movie has no edit list to cut it: played as written, every sound would
    // come that much late. So the first frames of the time line are left out and the first
    // frame fed is stamped with its own time: the first packet then starts at zero and the
    // priming the decoder plays stands in for the frames left out.
    track.primingLeft = std::max(0, c->initial_padding);
    track.samplesEncoded = track.primingLeft;
    track.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, s.channels, 4096);
    if (!track.fifo) {
        error = WriterError{AVERROR(ENOMEM), "Out of memory for the sound waiting to be encoded"};
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------

std::shared_ptr<AssetWriterInput> AssetWriterInput::makeVideo(const VideoOutputSettings& settings) {
    if (!findCodec(settings.codec)) return nullptr;
    const int w = evenSize(settings.width), h = evenSize(settings.height);
    if (w == 0 || h == 0) return nullptr;
    std::shared_ptr<AssetWriterInput> input(new AssetWriterInput());
    input->type_ = MediaType::video;
    input->video_ = settings;
    input->width_ = w;
    input->height_ = h;
    return input;
}

std::shared_ptr<AssetWriterInput> AssetWriterInput::makeAudio(const AudioOutputSettings& settings) {
    if (!std::isfinite(settings.sampleRate) || settings.sampleRate < 8000 || settings.sampleRate > 96000 ||
        settings.channels < 1 || settings.channels > 8)
        return nullptr;
    std::shared_ptr<AssetWriterInput> input(new AssetWriterInput());
    input->type_ = MediaType::audio;
    input->audio_ = settings;
    return input;
}

bool AssetWriterInput::isReadyForMoreMediaData() const {
    const auto writer = writer_.lock();
    if (!writer) return false;
    auto& impl = *writer->impl_;
    std::lock_guard lock(impl.mutex);
    const Track& track = *impl.tracks[trackIndex_];
    return impl.status == AssetWriterStatus::writing && !track.finished && track.queue.size() < track.capacity;
}

namespace {

MediaTime presentationTimeOf(const VideoSampleBuffer& sample) { return sample.presentationTime; }
MediaTime presentationTimeOf(const AudioSampleBuffer& sample) { return sample.presentationTime(); }
MediaTime endOf(const VideoSampleBuffer&) { return MediaTime::invalid(); }
MediaTime endOf(const AudioSampleBuffer& sample) { return sample.presentationTime() + sample.duration(); }

// Common checks of an append, under the writer's lock; sets `ticks` on success.
template <class Sample>
AppendResult admit(AssetWriter::Impl& impl, Track& track, const Sample& sample, std::int64_t& ticks) {
    if (impl.status != AssetWriterStatus::writing) return AppendResult::notWriting;
    if (track.finished || track.queue.size() >= track.capacity) return AppendResult::notReady;
    if (!impl.sessionStart) return AppendResult::sessionNotStarted;
    const MediaTime time = presentationTimeOf(sample);
    if (!time.isValid()) return AppendResult::invalidBuffer;
    // A sound buffer that reaches into the session is written from the session start on.
    if (time < *impl.sessionStart && !(endOf(sample).isValid() && endOf(sample) > *impl.sessionStart))
        return AppendResult::beforeSessionStart;
    ticks = impl.ticksOf(track, time);
    if (ticks <= track.lastTicks) return AppendResult::timestampNotIncreasing;
    return AppendResult::appended;
}

}  // namespace

namespace {

template <class Sample>
AppendResult enqueue(AssetWriter::Impl& impl, int trackIndex, const Sample& sample) {
    {
        std::lock_guard lock(impl.mutex);
        Track& track = *impl.tracks[trackIndex];
        std::int64_t ticks = 0;
        const AppendResult result = admit(impl, track, sample, ticks);
        if (result != AppendResult::appended) return result;
        track.lastTicks = ticks;
        track.queue.emplace_back(sample);
    }
    impl.queueChanged.notify_all();
    return AppendResult::appended;
}

}  // namespace

AppendResult AssetWriterInput::append(const VideoSampleBuffer& sample) {
    const auto writer = writer_.lock();
    if (!writer || type_ != MediaType::video) return AppendResult::notWriting;
    if (!sample.pixels) return AppendResult::invalidBuffer;
    if (sample.pixels->format() != PixelFormat::bgra8) return AppendResult::formatMismatch;
    return enqueue(*writer->impl_, trackIndex_, sample);
}

AppendResult AssetWriterInput::append(const AudioSampleBuffer& sample) {
    const auto writer = writer_.lock();
    if (!writer || type_ != MediaType::audio) return AppendResult::notWriting;
    if (sample.channels() <= 0 || sample.frameCount() <= 0)
        return AppendResult::invalidBuffer;
    if (sample.channels() != audio_.channels || sample.sampleRate() != static_cast<int>(audio_.sampleRate))
        return AppendResult::formatMismatch;
    return enqueue(*writer->impl_, trackIndex_, sample);
}

void AssetWriterInput::markAsFinished() {
    const auto writer = writer_.lock();
    if (!writer) return;
    auto& impl = *writer->impl_;
    {
        std::lock_guard lock(impl.mutex);
        impl.tracks[trackIndex_]->finished = true;
    }
    impl.queueChanged.notify_all();
}

// ---------------------------------------------------------------------------------------

AssetWriter::AssetWriter() : impl_(std::make_unique<Impl>()) {}

std::shared_ptr<AssetWriter> AssetWriter::create(const std::string& path, MovieFileType type) {
    // Our own errors say what failed; FFmpeg's chatter stays out of the recorder's output.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    const int fd = ffmpeg::createExclusive(path);
    if (fd < 0) {
        const int code = fd;
        std::string text = code == -EEXIST ? "A file already exists at " + path
                                           : "Cannot create the movie file " + path + ": " + std::strerror(-code);
        throw WriterException({code, text});
    }
    std::shared_ptr<AssetWriter> writer(new AssetWriter());
    auto& impl = *writer->impl_;
    impl.path = path;
    impl.type = type;
    impl.fd = fd;
    struct stat st {};
    fstat(fd, &st);
    impl.inode = st.st_ino;
    impl.device = st.st_dev;
    return writer;
}

AssetWriter::~AssetWriter() {
    auto& impl = *impl_;
    {
        std::lock_guard lock(impl.mutex);
        if (!impl.finisher.joinable()) {
            // Released unfinished (writing, or after a failure): the workers stop and the
            // fragmented file stays as written.
            impl.aborting = true;
            if (impl.status == AssetWriterStatus::writing) impl.status = AssetWriterStatus::cancelled;
        }
    }
    impl.queueChanged.notify_all();
    for (auto& t : impl.tracks)
        if (t->worker.joinable()) t->worker.join();
    if (impl.finisher.joinable()) {
        if (impl.finisher.get_id() == std::this_thread::get_id())
            impl.finisher.detach();  // the completion let go of the last reference
        else
            impl.finisher.join();
    }
    if (impl.sink) {
        std::lock_guard lock(impl.muxMutex);
        impl.sink->close();
    }
    if (impl.fd >= 0) {
        // Never started: remove the empty file this writer created, if it is still ours.
        if (!impl.anythingWritten && impl.stillOurFile()) ::unlink(impl.path.c_str());
        ::close(impl.fd);
    }
}

const std::string& AssetWriter::path() const { return impl_->path; }
MovieFileType AssetWriter::fileType() const { return impl_->type; }

void AssetWriter::setShouldOptimizeForNetworkUse(bool value) {
    std::lock_guard lock(impl_->mutex);
    impl_->optimizeForNetworkUse = value;
}

void AssetWriter::setMovieFragmentInterval(MediaTime interval) {
    std::lock_guard lock(impl_->mutex);
    if (!interval.isValid() || interval.seconds() <= 0) {
        impl_->fragmentMicroseconds = kMaxFragmentMicroseconds;
        return;
    }
    impl_->fragmentMicroseconds =
        std::clamp<std::int64_t>(interval.nanoseconds() / 1000, 100'000, kMaxFragmentMicroseconds);
}

void AssetWriter::setFailWritesAfterBytes(std::int64_t bytes) {
    std::lock_guard lock(impl_->mutex);
    impl_->failWritesAfter = bytes;
    if (impl_->sink) impl_->sink->failWritesAfter(bytes);
}

bool AssetWriter::canAdd(const AssetWriterInput& input) const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->status != AssetWriterStatus::unknown || !input.writer_.expired()) return false;
    for (const auto& t : impl_->tracks)
        if (t->input->mediaType() == input.mediaType()) return false;  // one of each
    return containerAccepts(impl_->type, input);
}

void AssetWriter::add(const std::shared_ptr<AssetWriterInput>& input) {
    if (!input || !canAdd(*input)) return;
    auto& impl = *impl_;
    std::lock_guard lock(impl.mutex);
    auto track = std::make_unique<Track>();
    track->input = input;
    const bool video = input->mediaType() == AssetWriterInput::MediaType::video;
    // Pictures wait up to about a quarter of a second at 60 fps (the encoder's first frames
    // are slow, more so on a busy machine), as long as they take no more than 256 MB.
    if (video) {
        const double frameBytes = std::max(1.0, 4.0 * input->outputWidth() * input->outputHeight());
        track->capacity = static_cast<std::size_t>(std::clamp(256.0 * 1024 * 1024 / frameBytes, 8.0, 16.0));
    } else {
        track->capacity = 32;
    }
    if (video) track->codec = findCodec(input->videoSettings().codec);
    if (!(video ? impl.openEncoder(*track) : impl.openAudioEncoder(*track))) return;
    input->writer_ = weak_from_this();
    input->trackIndex_ = static_cast<int>(impl.tracks.size());
    impl.tracks.push_back(std::move(track));
}

bool AssetWriter::startWriting() {
    auto& impl = *impl_;
    std::lock_guard lock(impl.mutex);
    if (impl.status != AssetWriterStatus::unknown) return false;
    auto refuse = [&](WriterError e) {
        impl.error = std::move(e);
        impl.status = AssetWriterStatus::failed;
        return false;
    };
    if (impl.tracks.empty()) return refuse({AVERROR(EINVAL), "The writer has no inputs"});
    if (const int r = avformat_alloc_output_context2(&impl.format, nullptr, muxerName(impl.type), impl.path.c_str());
        r < 0)
        return refuse(r == AVERROR(ENOMEM) ? WriterError{r, "Out of memory for writing the movie file"}
                                           : WriterError{AVERROR_MUXER_NOT_FOUND, "No muxer for the movie file type"});
    for (auto& t : impl.tracks) {
        t->stream = avformat_new_stream(impl.format, nullptr);
        if (!t->stream || avcodec_parameters_from_context(t->stream->codecpar, t->encoder) < 0)
            return refuse({AVERROR(ENOMEM), "Out of memory for the movie file's tracks"});
        t->stream->time_base = t->encoder->time_base;
        if (t->input->mediaType() == AssetWriterInput::MediaType::video) {
            t->stream->avg_frame_rate = t->encoder->framerate;
            t->stream->sample_aspect_ratio = t->encoder->sample_aspect_ratio;
        }
    }
    impl.sink = std::make_unique<ffmpeg::FileSink>(impl.fd);
    impl.fd = -1;  // the sink owns it now
    if (!impl.sink->context()) return refuse({AVERROR(ENOMEM), "Out of memory for writing the movie file"});
    impl.sink->failWritesAfter(impl.failWritesAfter);
    impl.format->pb = impl.sink->context();
    impl.format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_FLUSH_PACKETS;
    impl.format->flush_packets = 1;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof+write_colr", 0);
    av_dict_set_int(&options, "frag_duration", impl.fragmentMicroseconds, 0);
    if (impl.type == MovieFileType::appleM4V) av_dict_set(&options, "brand", "M4V ", 0);
    impl.anythingWritten = true;
    const int r = avformat_write_header(impl.format, &options);
    av_dict_free(&options);
    if (r < 0) return refuse({r, "Could not start the movie file: " + errorText(r)});
    impl.status = AssetWriterStatus::writing;
    for (auto& t : impl.tracks) {
        Track* track = t.get();
        try {
            track->worker = std::thread([&impl, track] { impl.workerLoop(*track); });
        } catch (const std::system_error& e) {
            // Without a thread for every input nothing is written: the workers already
            // started end as soon as they have the lock (this writer is let go or finished).
            impl.aborting = true;
            return refuse({AVERROR(EAGAIN), std::string("Could not start the encoder threads: ") + e.what()});
        }
    }
    return true;
}

void AssetWriter::startSession(MediaTime sourceTime) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->sessionStart && sourceTime.isValid()) impl_->sessionStart = sourceTime;
}

std::optional<MediaTime> AssetWriter::sessionStart() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sessionStart;
}

AssetWriterStatus AssetWriter::status() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->status;
}

std::optional<WriterError> AssetWriter::error() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->error;
}

void AssetWriter::finishWriting(std::function<void()> completion) {
    auto& impl = *impl_;
    auto done = std::make_shared<std::function<void()>>(std::move(completion));
    bool started = false;
    {
        std::lock_guard lock(impl.mutex);
        if (impl.status == AssetWriterStatus::writing && !impl.finisher.joinable()) {
            for (auto& t : impl.tracks) t->finished = true;
            try {
                // The finisher holds the writer alive until the file is done.
                impl.finisher =
                    std::thread([self = shared_from_this(), done] { self->impl_->finishOnThread(std::move(*done)); });
                started = true;
            } catch (const std::system_error& e) {
                // No thread to finish the file on: it stays as written so far (fragmented,
                // it plays), and the writer has failed.
                impl.aborting = true;
                impl.status = AssetWriterStatus::failed;
                if (!impl.error)
                    impl.error = WriterError{
                        AVERROR(EAGAIN),
                        std::string("Could not start the thread that finishes the movie file: ") + e.what()};
            }
        }
    }
    if (!started) {
        // Outside the lock: the completion may call straight back into the writer.
        if (*done) (*done)();
        return;
    }
    impl.queueChanged.notify_all();
}

std::optional<bool> AssetWriter::holdsMedia() const { return impl_->holdsMedia(); }

bool WriterError::isShortage() const { return code == AVERROR(ENOMEM) || code == AVERROR(EAGAIN); }

bool WriterError::givesNoReason() const { return code == AVERROR_EXTERNAL || code == AVERROR_UNKNOWN; }

void AssetWriter::cancelWriting() {
    auto& impl = *impl_;
    {
        std::lock_guard lock(impl.mutex);
        if (impl.status != AssetWriterStatus::writing || impl.finisher.joinable()) return;
        impl.aborting = true;
        impl.status = AssetWriterStatus::cancelled;
    }
    impl.queueChanged.notify_all();
    for (auto& t : impl.tracks)
        if (t->worker.joinable()) t->worker.join();
}

}  // namespace qtr::platform
