// The list of finished recordings and its store. Coded as {"recordings": [{"url": <the
// bookmarked location>, "date": <seconds since 2001-01-01>, "isAudioOnly": false}, ...]}.
//
//   auto history = std::make_shared<RecordingHistoryStore>();
//   history->dispatch(RecordingHistoryAction(RecordingHistoryAction::AddRecording{recording}));
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Dovovo6/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models2/store/AnyThreadStore.h"
#include "QTRShared2/Utils/BookmarkedURL.h"

namespace dovovo {

struct DOVOVO6_EXPORT Recording {
    qtr::BookmarkedURL url{QUrl()};
    std::chrono::system_clock::time_point date;
    // The audio-only flag is still to be worked out (not saved; set on every loaded entry).
    bool requiresResoultion = false;
    bool isAudioOnly = false;

    friend bool operator==(const Recording& a, const Recording& b) {
        return a.url.url() == b.url.url() && a.date == b.date && a.isAudioOnly == b.isAudioOnly &&
               a.requiresResoultion == b.requiresResoultion;
    }
    Json toJSON() const;
    static Recording fromJSON(const Json& value);  // throws ModelDecodingError
};

struct DOVOVO6_EXPORT RecordingHistory {
    std::vector<Recording> recordings;

    friend bool operator==(const RecordingHistory&, const RecordingHistory&) = default;
    Json toJSON() const;
    static RecordingHistory fromJSON(const Json& value);  // throws ModelDecodingError
};

struct DOVOVO6_EXPORT RecordingHistoryAction final : ActionOf<RecordingHistoryAction> {
    struct ReplaceWith { RecordingHistory state; };
    struct AddRecording { Recording recording; };
    struct RemoveRecording { Recording recording; };
    using Case = std::variant<ReplaceWith, AddRecording, RemoveRecording>;
    Case action;
    explicit RecordingHistoryAction(Case c) : action(std::move(c)) {}
    std::string description() const override;
};

RecordingHistory recordingHistoryReducer(const Action& action, const RecordingHistory& state);

class DOVOVO6_EXPORT RecordingHistoryStore final : public AnyThreadStore<RecordingHistory> {
public:
    explicit RecordingHistoryStore(RecordingHistory state = {})
        : AnyThreadStore<RecordingHistory>(recordingHistoryReducer, std::move(state)) {}
};

// Whether the movie at a path has no video stream (ffprobe); false when it cannot be read.
bool movieIsAudioOnly(const std::string& path);

}  // namespace dovovo
