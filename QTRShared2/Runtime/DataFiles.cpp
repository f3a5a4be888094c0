#include "QTRShared2/Runtime/DataFiles.h"

#include <cstring>

namespace qtr {

int jsonNestingDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        switch (*p++) {
        case '"':
            // Skip the string (brackets inside it do not nest): its end is the next quote
            // not escaped, that is not after an odd run of backslashes.
            for (;;) {
                const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                if (!quote) return deepest;
                const char* back = quote;
                while (back > p && back[-1] == '\\') --back;
                p = quote + 1;
                if ((quote - back) % 2 == 0) break;
            }
            break;
        case '[':
        case '{':
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > limit) return deepest;
            }
            break;
        case ']':
        case '}':
            if (depth > 0) --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

void checkJSONNesting(std::string_view text, int maxDepth) {
    if (jsonNestingDepth(text, maxDepth) > maxDepth)
        throw DataFileDepthError("is nested deeper than " + std::to_string(maxDepth) + " levels");
}

}  // namespace qtr
