// Trimming speed: a 1920x1080 30 fps H.264 movie with sound (made once with the ffmpeg
// program) trimmed whole into HEVC (libx265 preset "superfast", CRF 18, the exporter's
// setting) and AAC. "fps" is source frames written per second of wall time (goal: at
// least 30 on a desktop machine).
//
//   build/bench/trim
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/media/TrimExporter.h"

namespace {

const std::string& fixture() {
    static const std::string path = [] {
        const auto p = std::filesystem::temp_directory_path() / "qtr-bench-trim-1080p30.mov";
        if (!std::filesystem::exists(p)) {
            const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=30 -f lavfi -i "
                                     "sine=frequency=440 -t 6 -c:v libx264 -g 60 -bf 2 -pix_fmt yuv420p -c:a aac "
                                     "-shortest '" + p.string() + "'";
            if (std::system(make.c_str()) != 0) return std::string();
        }
        return p.string();
    }();
    return path;
}

void Trim1080p30(benchmark::State& state) {
    if (fixture().empty()) {
        state.SkipWithError("the ffmpeg program could not make the fixture");
        return;
    }
    const auto out = std::filesystem::temp_directory_path() / "qtr-bench-trim-out.mov";
    double frames = 0, seconds = 0;
    for (auto _ : state) {
        std::filesystem::remove(out);
        qtr::platform::TrimExporter exporter({fixture(), out.string(), 0, 6, true});
        const auto start = std::chrono::steady_clock::now();
        const auto status = exporter.run();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(took);
        if (status != qtr::platform::TrimStatus::completed) {
            state.SkipWithError(exporter.error().c_str());
            return;
        }
        frames += double(exporter.framesWritten());
        seconds += took;
    }
    std::filesystem::remove(out);
    state.counters["fps"] = frames / seconds;
}
BENCHMARK(Trim1080p30)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace
