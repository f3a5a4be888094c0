// Reading the JSON data files the application keeps (presets, recording history, user
// defaults) without trusting what lies at their path: another program may have put a pipe,
// a device or a link to one there, a file too large to hold, or JSON nested so deep that
// working through it would exhaust the stack.
//
//   auto read = qtr::readDataFile(path);           // never blocks, never reads past the bound
//   if (read.status == qtr::DataFileRead::Status::refused) keepAside(read.problem);
//   auto json = qtr::parseDataJSON(read.bytes);    // throws DataFileDepthError or parse_error
//   if (auto why = qtr::writeDataFile(path, text)) report(*why);  // the old file kept whole
//
// The problems are phrased to follow "the file ... ": "is not a regular file". The reads and
// whole writes themselves are platform/desktop/DataFileIO.h's, for the platform's files too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "QTRShared2/QTRShared2Export.h"
#include "platform/desktop/DataFileIO.h"

namespace qtr {

// The guarded reads and whole writes, under the names the data files' users know.
using platform::DataFileRead;
using platform::kDataFileMaxBytes;
using platform::readDataFile;
using platform::WholeFileProblem;
using platform::WholeFileWrite;
using platform::writeDataFile;
using platform::writeWholeFile;

// The deepest nesting of arrays and objects accepted; the application's own files stay
// far below it.
inline constexpr int kDataFileMaxDepth = 256;

// JSON nested deeper than allowed; what() follows "the file ": "is nested deeper than 256 levels".
class QTR_SHARED2_EXPORT DataFileDepthError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The deepest nesting of arrays and objects in JSON text, counted without recursion and
// without parsing (the text need not be valid); stops counting once past `limit`.
QTR_SHARED2_EXPORT int jsonNestingDepth(std::string_view text, int limit = kDataFileMaxDepth);

// Throws DataFileDepthError when `text` nests deeper than `maxDepth`.
QTR_SHARED2_EXPORT void checkJSONNesting(std::string_view text, int maxDepth = kDataFileMaxDepth);

// Parses `text` as JSON (nlohmann::json or ordered_json) after checking its nesting; throws
// DataFileDepthError or nlohmann's parse_error.
template <class JSON = nlohmann::json>
JSON parseDataJSON(std::string_view text, int maxDepth = kDataFileMaxDepth) {
    checkJSONNesting(text, maxDepth);
    return JSON::parse(text);
}

}  // namespace qtr
