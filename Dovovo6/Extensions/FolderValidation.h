// Proving that the recording folder exists (or can be made) and really takes a file, before
// a movie is written into it, and the texts of the alert that shows such a failure.
//
// The probe is a new hidden file with a unique name, created exclusively (it can never be
// a file of the user's), filled with "Hello" and removed again; only that file is removed.
//
// Threads: runs on the caller's task, holds no state.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/Task.h"

namespace dovovo {

class DOVOVO6_EXPORT ValidationError : public std::runtime_error {
public:
    enum class Kind { cannotCreateFolder, cannotWriteToFolder };
    // `reason` is the underlying error's description (for a wrapped ValidationError, its
    // whole description).
    ValidationError(Kind kind, std::string reason, std::shared_ptr<const ValidationError> wrapped = nullptr);

    Kind kind() const { return kind_; }
    const std::string& reason() const { return reason_; }
    // The ValidationError this one wraps, when it wraps one.
    const std::shared_ptr<const ValidationError>& wrapped() const { return wrapped_; }
    // "Cannot create folder: <reason>" or "Cannot write to folder: <reason>".
    std::string errorDescription() const { return what(); }

private:
    Kind kind_;
    std::string reason_;
    std::shared_ptr<const ValidationError> wrapped_;
};

// What the check does to the file system; errors are returned as their descriptions.
class DOVOVO6_EXPORT FolderFileSystem {
public:
    virtual ~FolderFileSystem() = default;
    virtual bool exists(const std::string& path) = 0;
    virtual std::optional<std::string> createDirectories(const std::string& path) = 0;
    // Creates a new file exclusively under a unique hidden name in `folder` and writes the
    // bytes into it; answers its path (also when the write failed after creation) and the
    // error, if any.
    struct Probe {
        std::optional<std::string> path;
        std::optional<std::string> error;
    };
    virtual Probe writeProbe(const std::string& folder, const std::string& bytes) = 0;
    virtual std::optional<std::string> remove(const std::string& path) = 0;

    // POSIX calls on the real file system.
    static FolderFileSystem& real();
};

// Throws ValidationError:
//   existing path, probe fails        -> cannotWriteToFolder(probe error)
//   missing, cannot be created         -> cannotCreateFolder(creation error)
//   created, probe fails               -> cannotCreateFolder(cannotWriteToFolder(probe error))
DOVOVO6_EXPORT qtr::Task<void> validateCanWriteToFolder(std::string folder, FolderFileSystem& fs = FolderFileSystem::real());
// The same, synchronously (tools, tests).
DOVOVO6_EXPORT void checkCanWriteToFolder(const std::string& folder, FolderFileSystem& fs = FolderFileSystem::real());

// The texts of the error alert: the error's failure reason when it has one, else the title;
// the informative text is the error's description.
struct DOVOVO6_EXPORT ErrorAlertText {
    std::string message;
    std::string informative;
};
DOVOVO6_EXPORT ErrorAlertText errorAlertText(const std::string& title, const std::exception& error);

}  // namespace dovovo
