#include "Dovovo6/Recording/RecordingMemory.h"

#include <cerrno>
#include <new>
#include <system_error>

#include "QTRVideo2/Writing/VideoWriterErrors.h"
#include "platform/media/HevcEncoder.h"

namespace dovovo {

using qtr::platform::haveAddressSpace;

std::optional<std::string> lackOfRoomToRecord() {
    if (haveAddressSpace(kRoomToRecordBytes)) return std::nullopt;
    return "less than " + std::to_string(kRoomToRecordBytes >> 20) + " MB of memory is left to the recorder";
}

bool isShortage(const qtr::platform::WriterError& error) {
    return error.isShortage() || (error.givesNoReason() && !haveAddressSpace(kRoomBelowWhichStartsFailForMemory));
}

bool isShortageError(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return true;
    } catch (const std::system_error& e) {
        return e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::not_enough_memory;
    } catch (const qtr::platform::WriterException& e) {
        return isShortage(e.error());
    } catch (const qtr::VideoWriterError& e) {
        return e.error() && isShortage(*e.error());
    } catch (...) {
    }
    return false;
}

std::string notEnoughMemoryToRecordText(const std::string& detail) {
    return "There is not enough memory to record" + (detail.empty() ? std::string() : " (" + detail + ")") +
           ". Close other programs or raise the memory limit of this session (ulimit -v), then record again.";
}

std::string ranOutOfMemoryText() {
    return "The recorder ran out of memory while recording. Close other programs or raise the memory limit of this "
           "session (ulimit -v) before you record again.";
}

}  // namespace dovovo
