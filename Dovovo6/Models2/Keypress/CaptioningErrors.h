// What writing the caption files of a recording can report: a caption layer whose keypress
// constructor is missing, and a file that could not be written (its cues are kept).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

struct DOVOVO6_EXPORT CaptioningFailure {
    enum class Kind { couldNotFindKeypressConstructor, couldNotWriteSubtitleFile };
    Kind kind;
    QUuid layerID;
    std::string layerName;
    std::string recordingURL;  // couldNotWriteSubtitleFile
    std::string captionsPostfix;
    std::string error;
    std::string description() const;
};

class DOVOVO6_EXPORT CaptioningErrors : public std::runtime_error {
public:
    CaptioningErrors(std::vector<CaptioningFailure> failures, std::vector<std::string> written);
    const std::vector<CaptioningFailure>& failures() const { return failures_; }
    // The files that were written all the same.
    const std::vector<std::string>& written() const { return written_; }

private:
    std::vector<CaptioningFailure> failures_;
    std::vector<std::string> written_;
};

}  // namespace dovovo
