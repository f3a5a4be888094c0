#include "QTRVideo2/Writing/TrimModel.h"

#include <cstdio>
#include <filesystem>
#include <memory>


#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRVideo2/Extensions/MediaExtensions.h"

namespace qtr {

namespace {
std::string label(platform::MediaTime t) { return MediaTimeExtensions::hhmmssLabel(t); }
}  // namespace

void TrimModel::setSettingTrim(bool on) {
    settingTrim_ = on;
    announce();
}

void TrimModel::setInPoint(platform::MediaTime t) {
    inPoint_ = t;
    haveSetTrimAtAll_ = true;
    announce();
}

void TrimModel::setOutPoint(platform::MediaTime t) {
    outPoint_ = t;
    haveSetTrimAtAll_ = true;
    announce();
}

bool TrimModel::haveValidStartAndEnd() const {
    return inPoint_.isValid() && outPoint_.isValid() && inPoint_.seconds() < outPoint_.seconds();
}

std::string TrimModel::exportButtonLabel() const {
    if (!haveValidStartAndEnd()) return "Export Trimmed Video";
    return "Export Trimmed Video - " + label(inPoint_) + " to " + label(outPoint_);
}

bool TrimModel::exportEnabled() const { return haveSetTrimAtAll_ && !settingTrim_ && haveValidStartAndEnd(); }

std::string TrimModel::newURL(const std::string& source, platform::MediaTime in, platform::MediaTime out) {
    std::string tag = label(in) + "-" + label(out);
    for (char& c : tag)
        if (c == ':') c = '_';
    const std::filesystem::path path(source);
    const std::string base = path.stem().string() + "_" + tag;
    const std::string ext = path.extension().string();
    const std::filesystem::path folder = path.parent_path();
    std::filesystem::path candidate = folder / (base + ext);
    // A name the system cannot look up (too long for it, in a folder it may not read) ends
    // the search: every numbered name would fail the same way. The export then fails on it
    // with the system's own reason, which the trim window shows.
    for (int n = 1;; ++n) {
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(candidate, ec);
        if (ec || status.type() == std::filesystem::file_type::not_found) break;
        candidate = folder / (base + "_" + std::to_string(n) + ext);
    }
    return candidate.string();
}

std::string TrimModel::failureText(const VideoTrimmer::TrimError& error) {
    using Kind = VideoTrimmer::ErrorKind;
    if (error.kind() == Kind::cancelled) return "The trim was stopped; nothing was written.";
    std::string why = error.cause();
    if (error.kind() == Kind::destURLAlreadyExists) why = "something is already at " + error.url();
    return "The movie could not be trimmed" + (why.empty() ? std::string() : ": " + why) + ".";
}

void TrimModel::trimVideo(const std::string& source, const std::string& saveTo, std::function<void(Result)> done) {
    if (source.empty()) {
        if (done) done(Result{Outcome::noAsset, saveTo, std::nullopt, {}});
        return;
    }
    if (performingTrim_) {
        // Refused: a success here would name a file that this press never writes.
        if (done) done(Result{Outcome::busy, saveTo, std::nullopt, {}});
        return;
    }
    performingTrim_ = true;
    announce();
    const double in = inPoint_.seconds(), out = outPoint_.seconds();
    std::weak_ptr<bool> alive = alive_;
    TrimModel* model = this;
    // The model is touched on the main queue only, and only while it lives; `done` is
    // called whether or not it still does (its owner may have gone with the window while the
    // file was being written), so it must not reach the model's owner through a raw pointer.
    globalQueue().post([alive, model, source, saveTo, in, out, done] {
        Result result{Outcome::succeeded, saveTo, std::nullopt, {}};
        try {
            VideoTrimmer trimmer(source, in, out, saveTo, [alive, model](double p) {
                std::printf("progress: %g\n", p);
                std::fflush(stdout);
                mainQueue().post([alive, model, p] {
                    if (!alive.lock()) return;
                    model->progress_ = p;
                    model->announce();
                });
            });
        } catch (const VideoTrimmer::TrimError& e) {
            result.outcome = Outcome::failed;
            result.trimError = e.kind();
            result.failure = failureText(e);
        }
        mainQueue().post([alive, model, result, done] {
            if (alive.lock()) {
                model->performingTrim_ = false;
                if (result.outcome == Outcome::failed) model->failure_ = result.failure;
                model->announce();
            }
            if (done) done(result);
        });
    });
}

}  // namespace qtr
