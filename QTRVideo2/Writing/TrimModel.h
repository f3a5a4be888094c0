// The state of one trimming view: the in and out points the user set on the player's
// trim bar, and the export of the part between them beside the source movie.
//
//   qtr::TrimModel model;
//   model.setInPoint(MediaTime::fromSeconds(5)); model.setOutPoint(MediaTime::fromSeconds(90));
//   auto dest = qtr::TrimModel::newURL("/v/Recording.mov", model.inPoint(), model.outPoint());
//   model.trimVideo(player.hasMovie() ? "/v/Recording.mov" : "", dest,
//                   [](qtr::TrimModel::Result r) { ... });       // main thread; ends later
//
// Main thread only; the export itself runs on the global queue and reports back on the
// main queue. A second export while one runs is refused as busy: no export, no success.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <memory>

#include "QTRVideo2/QTRVideo2Export.h"
#include "QTRVideo2/Writing/VideoTrimmer.h"
#include "platform/media/MediaTime.h"

namespace qtr {

class QTR_VIDEO2_EXPORT TrimModel {
public:
    enum class Outcome { succeeded, failed, noAsset, busy };
    struct Result {
        Outcome outcome = Outcome::failed;
        std::string destination;                         // where the movie was written
        std::optional<VideoTrimmer::ErrorKind> trimError;  // the trimmer's, when it failed
        std::string failure;                               // failureText(...) when it failed
    };

    bool haveSetTrimAtAll() const { return haveSetTrimAtAll_; }
    bool settingTrim() const { return settingTrim_; }
    bool performingTrim() const { return performingTrim_; }
    double trimProgress0to1() const { return progress_; }
    const std::string& failure() const { return failure_; }
    platform::MediaTime inPoint() const { return inPoint_; }
    platform::MediaTime outPoint() const { return outPoint_; }

    void setSettingTrim(bool on);
    void setInPoint(platform::MediaTime t);
    void setOutPoint(platform::MediaTime t);
    // Both valid and in < out.
    bool haveValidStartAndEnd() const;

    // "Export Trimmed Video - 00:05 to 01:30", or "Export Trimmed Video" without a valid range.
    std::string exportButtonLabel() const;
    // Whether the export button takes a press now.
    bool exportEnabled() const;

    // The file to export `source` to: "<base>_<in>-<out>.<ext>" beside it (":" in the
    // labels become "_"), then "<base>_<in>-<out>_1.<ext>", "_2", ... while taken.
    static std::string newURL(const std::string& source, platform::MediaTime in, platform::MediaTime out);

    // Exports [in, out) of the movie at `source` (empty: no movie loaded) into `saveTo`;
    // `done` gets the result on the main queue (at once for noAsset and busy).
    void trimVideo(const std::string& source, const std::string& saveTo, std::function<void(Result)> done);

    // What a failed export says to the person: "The movie could not be trimmed: the movie's
    // video cannot be read: there is not enough memory free."
    static std::string failureText(const VideoTrimmer::TrimError& error);

    // Called on the main thread after every change of the state above.
    std::function<void()> changed;

private:
    void announce() {
        if (changed) changed();
    }
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool haveSetTrimAtAll_ = false;
    bool settingTrim_ = false;
    bool performingTrim_ = false;
    double progress_ = 0;
    std::string failure_;
    platform::MediaTime inPoint_ = platform::MediaTime::invalid();
    platform::MediaTime outPoint_ = platform::MediaTime::invalid();
};

}  // namespace qtr
