// Writes a synthetic moving picture (and optionally a tone) through the movie writer, paced
// in real time like a recording unless --fast is given.
//
//   write-movie --codec h264|hevc|prores422|prores4444|mjpeg --container mov|mp4|m4v|m4a
//               --size WxH --fps N --seconds S [--audio-tone HZ] [--fast] --out FILE
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "QTRVideo2/Writing/AudioRecordingSettings.h"
#include "QTRVideo2/Writing/VideoRenderSettings.h"
#include "QTRVideo2/Writing/VideoWriterAsActor.h"
#include "platform/media/PixelBuffer.h"

using namespace qtr;
using platform::MediaTime;

namespace {

struct Options {
    std::string codec = "h264";
    std::string container = "mp4";
    int width = 1280, height = 720;
    double fps = 30;
    double seconds = 3;
    double toneHz = 0;
    bool fast = false;
    std::string out;
};

int usage(const char* why) {
    std::fprintf(stderr,
                 "write-movie: %s\nusage: write-movie --codec h264|hevc|prores422|prores4444|mjpeg "
                 "--container mov|mp4|m4v|m4a --size WxH --fps N --seconds S [--audio-tone HZ] [--fast] --out FILE\n",
                 why);
    return 2;
}

bool parse(int argc, char** argv, Options& o, std::string& why) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--fast") {
            o.fast = true;
            continue;
        }
        if (!(v = value())) return why = "missing value for " + arg, false;
        if (arg == "--codec") o.codec = v;
        else if (arg == "--container") o.container = v;
        else if (arg == "--size") {
            if (std::sscanf(v, "%dx%d", &o.width, &o.height) != 2) return why = "bad --size", false;
        } else if (arg == "--fps") o.fps = std::atof(v);
        else if (arg == "--seconds") o.seconds = std::atof(v);
        else if (arg == "--audio-tone") o.toneHz = std::atof(v);
        else if (arg == "--out") o.out = v;
        else return why = "unknown option " + arg, false;
    }
    if (o.out.empty()) return why = "--out is required", false;
    if (!(o.fps > 0 && o.fps <= 240) || !(o.seconds > 0) || o.width <= 0 || o.height <= 0)
        return why = "size, fps and seconds must be positive", false;
    return true;
}

// Bars that scroll and a box that travels, so every frame differs.
void drawFrame(platform::PixelBuffer& buffer, int index) {
    const int w = buffer.width(), h = buffer.height();
    const int box = std::max(8, h / 6);
    const int boxX = (index * 7) % std::max(1, w - box), boxY = (index * 3) % std::max(1, h - box);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(buffer.data() + buffer.stride() * static_cast<std::size_t>(y));
        for (int x = 0; x < w; ++x) {
            const int bar = ((x + index * 4) / std::max(1, w / 8)) % 8;
            std::uint32_t r = (bar & 1) ? 220 : 30, g = (bar & 2) ? 220 : 30, b = (bar & 4) ? 220 : 30;
            if (x >= boxX && x < boxX + box && y >= boxY && y < boxY + box) r = g = b = 255;
            row[x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    }
    buffer.markModified();
}

// Appends, retrying while the input is full when writing as fast as possible; gives up
// once the writer no longer writes (a full disk, say).
bool append(AVideoWriter& writer, const std::function<Task<void>()>& call, bool fast, int& dropped) {
    for (;;) {
        try {
            syncWait(call());
            return true;
        } catch (const VideoWriterError& e) {
            if (e.kind() != VideoWriterError::Kind::writerIsntReadyForInput) {
                std::fprintf(stderr, "write-movie: append refused: %s\n", e.what());
                return false;
            }
            if (syncWait(writer.getStatus()) != platform::AssetWriterStatus::writing) {
                std::fprintf(stderr, "write-movie: the writer stopped writing\n");
                return false;
            }
            if (!fast) {
                ++dropped;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string why;
    if (!parse(argc, argv, o, why)) return usage(why.c_str());
    const std::map<std::string, VideoCodecType> codecs{{"h264", VideoCodecType::h264()},
                                                        {"hevc", VideoCodecType::hevc()},
                                                        {"prores422", VideoCodecType::proRes422()},
                                                        {"prores4444", VideoCodecType::proRes4444()},
                                                        {"mjpeg", VideoCodecType::jpeg()}};
    if (!codecs.count(o.codec)) return usage("unknown codec");
    if (o.container != "mov" && o.container != "mp4" && o.container != "m4v" && o.container != "m4a")
        return usage("unknown container");

    VideoRenderSettings video("write-movie", {static_cast<double>(o.width), static_cast<double>(o.height)}, o.fps);
    video.setRecordingUseMp4(o.container != "mov");
    video.setVideoCodec(codecs.at(o.codec));
    const bool audioOnly = o.container == "m4a";
    video.setRecordVideo(!audioOnly);
    if (audioOnly && o.toneHz <= 0) o.toneHz = 440;
    if (video.recordVideo() && video.recordingUseMp4() && video.videoCodec().isProRes())
        return usage("ProRes needs --container mov");
    const auto fileType = o.container == "m4v" ? platform::MovieFileType::appleM4V : video.finalCodecType();
    const AudioSettingsImpl audio(o.toneHz > 0);

    std::shared_ptr<VideoWriterAsActor> writer;
    try {
        writer = VideoWriterAsActor::create(o.out, fileType, audio, video, false, std::nullopt);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "write-movie: cannot write %s: %s\n", o.out.c_str(), e.what());
        return 1;
    }
    const MediaTime start = MediaTime::hostNow();
    syncWait(writer->startWriter(start));

    const int frames = static_cast<int>(std::llround(o.seconds * o.fps));
    const std::int64_t sampleRate = 48000, block = 480;
    const std::int64_t samples = static_cast<std::int64_t>(std::llround(o.seconds * sampleRate));
    auto pool = platform::PixelBufferPool::create(o.width, o.height, platform::PixelFormat::bgra8, 12);
    const auto t0 = std::chrono::steady_clock::now();
    int frame = 0, dropped = 0;
    std::int64_t sample = 0;
    bool ok = true;
    while (ok && ((video.recordVideo() && frame < frames) || (o.toneHz > 0 && sample < samples))) {
        const double videoTime = video.recordVideo() && frame < frames ? frame / o.fps : 1e300;
        const double audioTime = o.toneHz > 0 && sample < samples ? static_cast<double>(sample) / sampleRate : 1e300;
        const double next = std::min(videoTime, audioTime);
        if (!o.fast) std::this_thread::sleep_until(t0 + std::chrono::duration<double>(next));
        if (videoTime <= audioTime) {
            auto buffer = pool->acquire();
            while (!buffer) {  // all buffers still in the writer's queue
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                buffer = pool->acquire();
            }
            drawFrame(*buffer, frame);
            platform::VideoSampleBuffer v{buffer, start + MediaTime::fromSeconds(videoTime), MediaTime{1000, static_cast<std::int32_t>(std::llround(o.fps * 1000))}};
            ok = append(*writer, [&] { return writer->appendVideoSampleBuffer(v); }, o.fast, dropped);
            ++frame;
        } else {
            const std::int64_t n = std::min(block, samples - sample);
            platform::AudioSampleBuffer a(2, static_cast<int>(sampleRate), n,
                                          start + MediaTime{sample, static_cast<std::int32_t>(sampleRate)});
            for (std::int64_t i = 0; i < n; ++i) {
                const float s = 0.5f * static_cast<float>(std::sin(2 * M_PI * o.toneHz * static_cast<double>(sample + i) / sampleRate));
                a.mutableChannelData(0)[i] = a.mutableChannelData(1)[i] = s;
            }
            ok = append(*writer, [&] { return writer->appendMixerSampleBuffer(a); }, o.fast, dropped);
            sample += n;
        }
    }
    syncWait(writer->finishAsync());
    const auto status = syncWait(writer->getStatus());
    const auto error = syncWait(writer->getError());
    std::printf("write-movie: %s, %d frames, %d dropped, status %s%s%s\n", o.out.c_str(), frame, dropped,
                syncWait(writer->statusDescription()).c_str(), error ? ", error: " : "",
                error ? error->description.c_str() : "");
    return ok && status == platform::AssetWriterStatus::completed ? 0 : 1;
}
