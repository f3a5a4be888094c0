// Text helpers: uniquely numbered file names, word matching, initials, drawn width, labelled
// log fragments, home-folder expansion and the decimal form of a type code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QTRShared2/QTRShared2Export.h"

class QFont;

namespace qtr {

// The path in `folderPath` for `nameWithExtension`, numbered past the files already there:
// the first copy is "<base> 2.<ext>", the unnumbered name counting as 1. The returned path
// keeps the folder as given (a leading "~" stays). Base and extension enter the pattern
// literally, and the number steps on until no file has the name, so the path is free when
// this returns.
// Throws qtr::Error when the folder exists but cannot be read, or when the name is not a
// single path component (empty, ".", "..", or holding "/").
QTR_SHARED2_EXPORT std::string uniquelyNumbered(const std::string& folderPath, const std::string& nameWithExtension);

// One more than the highest number that a name of `content` carries for `filename` (the
// unnumbered name counts as 1); absent when no name carries one. Case is ignored, and the
// form may occur inside a longer name ("Copy of Clip 3.mov", "Clip 7.mov.srt").
QTR_SHARED2_EXPORT std::optional<std::int64_t> nextHighestNumberFor(const std::string& filename, const std::vector<std::string>& content);

enum class StringCompareOptions : unsigned { none = 0, caseInsensitive = 1 };

// Whether the first `mustMatch` words of both texts agree (false for a count of 0 or less,
// or when either text has fewer words).
QTR_SHARED2_EXPORT bool matchesWordsOf(const std::string& text, const std::string& other, int mustMatch,
                    StringCompareOptions options = StringCompareOptions::none);

// The words of letters, marks and digits, joined by single spaces ("a-b" gives "a b").
QTR_SHARED2_EXPORT std::string removeNonAlphaNumerics(const std::string& text);

// The first character of the first word and of the last word, upper-cased ("JS").
QTR_SHARED2_EXPORT std::string initials(const std::string& text);

// The width in points of the text drawn in the font.
QTR_SHARED2_EXPORT double widthOfString(const std::string& text, const QFont& font);

// "" when the text is absent or empty, else "[label: text]".
QTR_SHARED2_EXPORT std::string optionalText(const std::string& label, const std::optional<std::string>& text);

// A leading "~" (alone or before "/") replaced by the home folder; any other "~" is kept.
QTR_SHARED2_EXPORT std::string expandingTildeInPath(const std::string& path);

// The value's decimal digits (not its four characters).
QTR_SHARED2_EXPORT std::string osTypeToString(std::uint32_t value);

}  // namespace qtr
