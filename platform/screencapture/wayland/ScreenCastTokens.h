// What the recorder keeps of the sources shared through the portal, one entry per source
// (a display, a window): the portal's restore token, so that the person is asked once per
// source (each session started with a token gives a new one, which replaces it), and for a
// window chosen in the portal's chooser its title and size. Kept in the user's settings and
// read as the other data files are: what is no regular file, larger than its bound or no
// JSON object is set aside ("<name>.unreadable-<time>", a line in the log) and taken as
// empty (the person is asked again), nothing else is lost with it.
//
// Threads: any; `mutex_` guards the file's reads and writes.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/screencapture/PlatformScreencaptureExport.h"

namespace qtr::platform {

struct QTR_PLATFORM_SCREENCAPTURE_EXPORT ScreenCastSourceRecord {
    std::string key;  // "display:<id>", "window:<id>"
    std::optional<std::string> token;
    std::string title;
    int width = 0, height = 0;
};

class QTR_PLATFORM_SCREENCAPTURE_EXPORT ScreenCastTokens {
public:
    // Where the file's problems are told (the application's log); none: the error output.
    using ProblemLog = std::function<void(const std::string& line)>;
    static void setProblemLog(ProblemLog log);

    // `path` empty: $XDG_CONFIG_HOME/Dovovo6/screen-cast-tokens.json ("-testing.json" under tests).
    explicit ScreenCastTokens(std::string path = {});
    std::optional<std::string> token(const std::string& source) const;
    // Keeps the source's other fields.
    void setToken(const std::string& source, const std::optional<std::string>& token);
    void setRecord(const ScreenCastSourceRecord& record);
    // The records whose keys start with `prefix`, in key order.
    std::vector<ScreenCastSourceRecord> records(const std::string& prefix) const;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    mutable std::mutex mutex_;
};

}  // namespace qtr::platform
