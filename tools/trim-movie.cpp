// Trims a movie frame-exactly into a new file beside it (or at --out).
//   trim-movie --in SRC --start S --end E [--out DEST]
// Prints "progress=<0..1>" about twice a second, then "out=<path> frames=<n> duration=<s>".
// Exit 0 done; 1 failed ("error=<text>", nothing left behind); 2 usage; 3 DEST exists
// (left untouched). Without --out the name is SRC's base name with the range added
// (Recording_00_05-01_30.mov, then Recording_00_05-01_30_1.mov, ...).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <QCoreApplication>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Writing/TrimModel.h"
#include "QTRVideo2/Writing/VideoTrimmer.h"
#include "platform/media/TrimExporter.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: trim-movie --in SRC --start S --end E [--out DEST]\n");
    return 2;
}

std::optional<double> number(const char* text) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0') return std::nullopt;
    return v;  // NaN and negatives reach the trimmer, which refuses them
}

}  // namespace

int main(int argc, char** argv) {
    std::string in, out;
    std::optional<double> start, end;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        const char* v = argv[++i];
        if (a == "--in") in = v;
        else if (a == "--out") out = v;
        else if (a == "--start") start = number(v);
        else if (a == "--end") end = number(v);
        else return usage();
        if ((a == "--start" && !start) || (a == "--end" && !end)) return usage();
    }
    if (in.empty() || !start || !end) return usage();
    if (out.empty())
        out = qtr::TrimModel::newURL(in, qtr::platform::MediaTime::fromSeconds(*start),
                                     qtr::platform::MediaTime::fromSeconds(*end));

    QCoreApplication app(argc, argv);
    int code = 0;
    std::thread worker;
    try {
        worker = std::thread([&] {
            try {
                qtr::VideoTrimmer trimmer(in, *start, *end, out, [](double p) {
                    std::printf("progress=%.3f\n", p);
                    std::fflush(stdout);
                });
                std::string error;
                const auto info = qtr::platform::probeMovie(out, &error);
                qtr::mainQueue().post([=, frames = trimmer.framesWritten()] {
                    std::printf("out=%s frames=%lld duration=%.3f\n", out.c_str(), static_cast<long long>(frames),
                                info ? info->duration : 0.0);
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                });
            } catch (const qtr::VideoTrimmer::TrimError& e) {
                code = e.kind() == qtr::VideoTrimmer::ErrorKind::destURLAlreadyExists ? 3 : 1;
                const std::string text = qtr::TrimModel::failureText(e);
                qtr::mainQueue().post([text, c = code] {
                    std::printf("error=%s\n", text.c_str());
                    std::fflush(stdout);
                    QCoreApplication::exit(c);
                });
            }
        });
    } catch (const std::system_error& e) {
        // No room for the trim's own thread under a tight limit of memory.
        const qtr::VideoTrimmer::TrimError shortage(
            qtr::VideoTrimmer::ErrorKind::failed, out,
            "the trim cannot start: " + qtr::platform::trimErrorReason(-e.code().value()));
        std::printf("error=%s\n", qtr::TrimModel::failureText(shortage).c_str());
        return 1;
    }
    const int result = app.exec();
    worker.join();
    return result;
}
