// The processor's brand text as the kernel reports it (procfs cpuinfo on Linux).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qtr {

struct BSDProcUtils {
    // The brand text of the first processor ("model name" on x86; "Model", "Hardware"
    // or "Processor" on ARM) read from `procRoot`/cpuinfo. The empty text when the file
    // cannot be read, names no brand or the answer does not fit 255 bytes; no text at
    // all when the bytes are not valid UTF-8. Stateless; any thread.
    static std::optional<std::string> machineBrandString(const std::filesystem::path& procRoot = "/proc");
};

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUTF8(std::string_view bytes);

}  // namespace qtr
