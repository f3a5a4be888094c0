// Whether the recorder has the memory a take needs. Under a limit of the address space
// (ulimit -v) a take that starts without the room fails deep in a library (an encoder that
// cannot open, a thread that cannot be made) or leaves too little for the alert that would
// say so; it is refused before anything is made instead, with an alert that names memory.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "platform/media/AssetWriter.h"

namespace dovovo {

// About what a take of a small canvas adds to the recorder's address space (encoder
// threads and their buffers, the writer's queues), on top of the reserve it holds.
inline constexpr std::size_t kRoomToRecordBytes = std::size_t{128} << 20;
// Below this much free address space a library's failure that gives no reason of its own
// (the H.264 encoder's "Generic error in an external library") is taken to be a failed
// allocation in it.
inline constexpr std::size_t kRoomBelowWhichStartsFailForMemory = std::size_t{512} << 20;

// The reason of a start that lacks the room to record (none when it has it).
DOVOVO6_EXPORT std::optional<std::string> lackOfRoomToRecord();

// True for an error that says it is a shortage: memory that could not be had, a thread that
// could not be made (std::bad_alloc, ENOMEM, EAGAIN), also as the movie writer's error that
// an exception carries (see isShortage).
DOVOVO6_EXPORT bool isShortageError(const std::exception_ptr& error);
// True for a movie writer's error that says it is a shortage (ENOMEM, EAGAIN), or that gives
// no reason of its own while less than kRoomBelowWhichStartsFailForMemory is left. A file's
// own reason (no room, the size limit, the file removed) never is, however little is left.
DOVOVO6_EXPORT bool isShortage(const qtr::platform::WriterError& error);

// The start failure's text for a take that could not start for want of memory; `detail`
// is the failure as met (may be empty).
DOVOVO6_EXPORT std::string notEnoughMemoryToRecordText(const std::string& detail);
// The alert's text for a take whose movie failed for want of memory.
DOVOVO6_EXPORT std::string ranOutOfMemoryText();

}  // namespace dovovo
