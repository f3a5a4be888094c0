// Internal to the writer: rewrites a finished fragmented movie as a regular one, beside
// it, and puts it in its place with one rename. The original stays when anything fails.
#pragma once

#include <string>
#include <sys/types.h>

namespace qtr::platform {

// `inode`/`device` identify the file we wrote: the rename happens only while the path
// still names it, and they then identify the regular movie in its place. Returns true when
// the regular movie replaced the fragmented one.
bool remuxToRegularMovie(const std::string& path, const char* muxer, bool m4vBrand, bool faststart, ino_t& inode,
                         dev_t& device);

}  // namespace qtr::platform
